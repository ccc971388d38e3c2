#pragma once
// The dedicated server as a player meets it: the real program started in a run folder on a port
// of its own, in the terminal form, with the sample network mission; ended with SIGTERM.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/session/SessionProtocol.h"
#include "platform/net/Socket.h"

namespace benchserver {

class ServerProcess {
 public:
  // The program is runFolder/VKovantServer; its output goes to logPath. A shell command before
  // it (such as "ulimit -n 256") sets what the program starts with.
  ServerProcess(const std::string& runFolder, int port, const std::string& extraArgs, const std::string& logPath,
                const std::string& shellFirst = "") {
    pid_ = ::fork();
    if (pid_ == 0) {
      int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      if (::chdir(runFolder.c_str()) != 0) ::_exit(127);
      std::string portText = std::to_string(port);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      std::string command = (shellFirst.empty() ? "" : shellFirst + " && ") + "exec ./VKovantServer --console --port " +
                            portText + " " + extraArgs + " --package sample.vkp --mission mission/n01.vke --create";
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    port_ = port;
  }
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits until the server takes a player; false when it never does.
  bool WaitReady() {
    for (int i = 0; i < 200; ++i) {
      int s = platform::NetCreateTcpSocket();
      uint32_t addr = 0;
      platform::NetResolve("127.0.0.1", &addr);
      bool ok = platform::NetConnect(s, addr, static_cast<uint16_t>(port_), 200);
      platform::NetClose(s);
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // A field of the server's /proc status ("VmRSS", "VmHWM", "Threads"), in its own unit.
  long Status(const std::string& field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The bytes of the server's log files for the port, which are removed.
inline long TakeLogFiles(const std::string& folder, int port) {
  long bytes = 0;
  const std::string prefix = "vkslog_" + std::to_string(port) + "_";
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name.rfind(prefix, 0) != 0) continue;
      struct stat st {};
      std::string path = folder + "/" + name;
      if (::stat(path.c_str(), &st) == 0) bytes += static_cast<long>(st.st_size);
      ::unlink(path.c_str());
    }
    ::closedir(dir);
  }
  return bytes;
}

// Runs each case once, as a benchmark of its own named prefix/index, with the console report.
inline void RunCases(const char* prefix, const std::vector<size_t>& cases, void (*run)(benchmark::State&, size_t)) {
  for (size_t i : cases)
    benchmark::RegisterBenchmark((std::string(prefix) + "/" + std::to_string(i)).c_str(), run, i)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
  char name[] = "bench";
  char* argv[] = {name, nullptr};
  int argc = 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

}  // namespace benchserver
