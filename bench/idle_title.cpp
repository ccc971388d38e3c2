// The processor time the game takes while its title screen waits for the player, at 30 and 60
// frames per second: the frame step's wait for the next frame against the busy wait that
// yields the processor until a frame is due (the baseline), in the same run. Each figure is a
// fresh process of the real game, launched through its launcher, in a copy of the run folder
// without replays (so the idle demo never starts) and without the settings.
// Run in the run folder: bench_idle_title [SECONDS]. Without a desktop the window is offscreen.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/archive/Records.h"
#include "engine/archive/SingleInstance.h"
#include "game/frame/FrameStep.h"
#include "game/startup/StartUp.h"
#include "game/title/TitlePart.h"
#include "platform/system/Clock.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogDriver.h"

namespace fs = std::filesystem;

namespace {

double Seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Sample {
  double wall, process, thread;
};
Sample Now() { return {Seconds(CLOCK_MONOTONIC), Seconds(CLOCK_PROCESS_CPUTIME_ID), Seconds(CLOCK_THREAD_CPUTIME_ID)}; }

const char* g_report = nullptr;
int32_t g_frameRateChoice = 1;
double g_measureSeconds = 4;
constexpr double kSettleSeconds = 1.5;  // the title's loading and fade-in are not idle
Sample g_first{}, g_from{};
bool g_measuring = false;
int g_frames = 0;

// The title's routine under a code the game does not register: the title runs as it does in
// the game, and the figure is taken after it settled.
int32_t IdleTitleFrame() {
  g_Settings.frameRate = g_frameRateChoice;
  const int32_t next = TitlePartFrame();
  const Sample now = Now();
  if (g_first.wall == 0) g_first = now;
  if (!g_measuring && now.wall - g_first.wall >= kSettleSeconds) {
    g_from = now;
    g_measuring = true;
    g_frames = 0;
  }
  if (g_measuring) ++g_frames;
  if (g_measuring && now.wall - g_from.wall >= g_measureSeconds) {
    const double wall = now.wall - g_from.wall;
    if (FILE* f = std::fopen(g_report, "w")) {
      std::fprintf(f, "%.4f %.4f %.2f\n", (now.process - g_from.process) / wall, (now.thread - g_from.thread) / wall,
                   g_frames / wall);
      std::fclose(f);
    }
    std::_Exit(0);
  }
  return next == kPartTitle ? 1 : next;
}

void BusyWait(uint32_t) { platform::Sleep(0); }

int Child(bool busy) {
  if (busy) SetFrameIdleWait(BusyWait);
  platform::SetDialogBackend(platform::DialogBackend::Scripted);
  platform::ScriptDialog([](platform::DialogDriver& d) { d.Click(kIdLaunch); });
  SetPartRoutine(1, IdleTitleFrame);
  g_PartCode = 1;
  CSingleInstance guard;
  WinMain(guard);
  return 2;  // the title left or never drew
}

struct Figure {
  double process = -1, thread = -1, fps = 0;
};

Figure Spawn(const std::string& self, const std::string& wait, int choice, double seconds, const fs::path& folder) {
  fs::path report = folder / "idle-report.txt";
  fs::remove(report);
  std::string env = "XDG_RUNTIME_DIR='" + folder.string() + "' ";
  if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) env += "SDL_VIDEODRIVER=offscreen ";
  if (!std::getenv("SDL_AUDIODRIVER")) env += "SDL_AUDIODRIVER=dummy ";
  std::string cmd = "cd '" + folder.string() + "' && " + env + "exec '" + self + "' --child " + wait + " " +
                    std::to_string(choice) + " " + std::to_string(seconds) + " '" + report.string() +
                    "' >/dev/null 2>&1";
  Figure f;
  if (std::system(cmd.c_str()) != 0) return f;
  if (FILE* in = std::fopen(report.c_str(), "r")) {
    if (std::fscanf(in, "%lf %lf %lf", &f.process, &f.thread, &f.fps) != 3) f.process = -1;
    std::fclose(in);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--child") == 0) {
    g_frameRateChoice = std::atoi(argv[3]);
    g_measureSeconds = std::atof(argv[4]);
    g_report = argv[5];
    return Child(std::strcmp(argv[2], "busy") == 0);
  }
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 4.0;
  std::error_code ec;
  const fs::path run = fs::current_path();
  if (!fs::exists(run / "vke3.dpd")) {
    std::fprintf(stderr, "run bench_idle_title in the run folder (vke3.dpd not found)\n");
    return 1;
  }
  const fs::path copy = fs::temp_directory_path() / ("vke-idle-" + std::to_string(platform::PerformanceCounter()));
  fs::create_directories(copy / "replay");
  for (const auto& e : fs::directory_iterator(run)) {
    const std::string name = e.path().filename().string();
    if (name == "VKovantServer" || name == "replay" || name == "vke_300.dat" || name == "bench") continue;
    fs::copy(e.path(), copy / name, fs::copy_options::recursive, ec);
  }
  const std::string self = fs::canonical("/proc/self/exe").string();

  // The main thread is the game's own work and its wait; the other threads are the driver's
  // (a software rasteriser draws every frame on threads of its own) and the audio device's.
  std::printf("idle title, %.0f s each, in percent of one core: main thread (the game) / whole process\n", seconds);
  for (int choice : {1, 0}) {
    const int fps = choice == 0 ? 60 : 30;
    Figure busy = Spawn(self, "busy", choice, seconds, copy), wait = Spawn(self, "wait", choice, seconds, copy);
    if (busy.process < 0 || wait.process < 0) {
      std::fprintf(stderr, "a child run failed at %d frames per second; folder kept: %s\n", fps, copy.c_str());
      return 1;
    }
    std::printf("%2d frames/s  busy wait (baseline):   %5.1f %% / %5.1f %% at %.1f frames/s\n", fps, 100 * busy.thread,
                100 * busy.process, busy.fps);
    std::printf("%2d frames/s  waiting for the frame: %5.1f %% / %5.1f %% at %.1f frames/s\n", fps, 100 * wait.thread,
                100 * wait.process, wait.fps);
    std::printf("%2d frames/s  main thread wait / busy = %.3f (target under 10 %% of a core: %s); process %.3f\n", fps,
                wait.thread / busy.thread, wait.thread < 0.10 ? "met" : "missed", wait.process / busy.process);
  }
  fs::remove_all(copy, ec);
  return 0;
}
