// Process start to the title's first frame on screen, against the same program's bare start
// (window and device, one frame presented) in the same run. Each figure is a fresh process, in
// a copy of the run folder so that the settings the game saves stay out of the real one.
// Run in the run folder: bench_startup [ROUNDS]. Without a desktop the window is offscreen.
#include "game/startup/StartUp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/archive/SingleInstance.h"
#include "engine/graphics/Graphics.h"
#include "game/frame/FrameStep.h"
#include "game/title/TitlePart.h"
#include "platform/system/Clock.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogDriver.h"

namespace fs = std::filesystem;

namespace {

// The monotonic clock in microseconds: the same in the parent and its children.
int64_t NowUs() { return static_cast<int64_t>(platform::PerformanceCounter()); }

int64_t g_spawnedAt = 0;
const char* g_report = nullptr;

// The child's figure, milliseconds since the parent started it, into the report file.
[[noreturn]] void Report() {
  double ms = static_cast<double>(NowUs() - g_spawnedAt) / 1e3;
  if (FILE* f = std::fopen(g_report, "w")) {
    std::fprintf(f, "%.3f\n", ms);
    std::fclose(f);
  }
  // Leaving at once: what the programs release at exit is not part of the start.
  std::_Exit(0);
}

int BareChild() {
  if (!g_Graphics.EnumerateModes()) return 2;
  if (!g_Graphics.CreateMainWindow(nullptr, MainWndProc, 640, 480)) return 2;
  if (!g_Graphics.InitDirect3D(0)) return 2;
  g_Graphics.SetInScene(1);
  g_Graphics.SetInScene(0);
  g_Graphics.Present();
  Report();
}

// Stands in for the title's routine under a code the game does not register: the title's first
// frame, presented, and the figure taken.
int32_t FirstTitleFrame() {
  TitlePartFrame();
  g_Graphics.SetInScene(0);
  g_Graphics.Present();
  Report();
}

int TitleChild() {
  // The launcher is launched at once: the player's time in it is not the program's.
  platform::SetDialogBackend(platform::DialogBackend::Scripted);
  platform::ScriptDialog([](platform::DialogDriver& d) { d.Click(kIdLaunch); });
  SetPartRoutine(1, FirstTitleFrame);
  g_PartCode = 1;
  CSingleInstance guard;
  WinMain(guard);
  return 2;  // the title never drew
}

// One child run: its figure in milliseconds, or a negative value when it failed.
double Spawn(const std::string& self, const std::string& mode, const fs::path& folder) {
  fs::path report = folder / ("startup-" + mode + ".txt");
  fs::remove(report);
  // The single-instance lock in the copy, so that a game running elsewhere does not count.
  std::string env = "XDG_RUNTIME_DIR='" + folder.string() + "' ";
  if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) env += "SDL_VIDEODRIVER=offscreen ";
  if (!std::getenv("SDL_AUDIODRIVER")) env += "SDL_AUDIODRIVER=dummy ";
  std::string cmd = "cd '" + folder.string() + "' && " + env + "exec '" + self + "' --child " + mode + " " +
                    std::to_string(NowUs()) + " '" + report.string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return -1;
  FILE* f = std::fopen(report.c_str(), "r");
  if (!f) return -1;
  double ms = -1;
  if (std::fscanf(f, "%lf", &ms) != 1) ms = -1;
  std::fclose(f);
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
    g_spawnedAt = std::atoll(argv[3]);
    g_report = argv[4];
    return std::strcmp(argv[2], "bare") == 0 ? BareChild() : TitleChild();
  }
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::error_code ec;
  fs::path run = fs::current_path();
  if (!fs::exists(run / "vke3.dpd")) {
    std::fprintf(stderr, "run bench_startup in the run folder (vke3.dpd not found)\n");
    return 1;
  }
  fs::path copy = fs::temp_directory_path() / ("vke-startup-" + std::to_string(NowUs()));
  fs::create_directories(copy);
  for (const auto& e : fs::directory_iterator(run)) {
    if (e.path().filename() == "VKovantServer") continue;
    fs::copy(e.path(), copy / e.path().filename(), fs::copy_options::recursive, ec);
  }
  fs::remove(copy / "vke_300.dat", ec);
  std::string self = fs::canonical("/proc/self/exe").string();

  std::vector<double> bare, title;
  // The first round warms the file cache and the driver's shader cache and is not counted.
  for (int r = 0; r <= rounds; ++r) {
    double b = Spawn(self, "bare", copy), t = Spawn(self, "title", copy);
    if (b < 0 || t < 0) {
      std::fprintf(stderr, "a child run failed (bare %.1f, title %.1f); folder kept: %s\n", b, t, copy.c_str());
      return 1;
    }
    if (r == 0) continue;
    bare.push_back(b);
    title.push_back(t);
  }
  fs::remove_all(copy, ec);
  double b = Median(bare), t = Median(title);
  std::printf("bare window and device start: %.1f ms (median of %d)\n", b, rounds);
  std::printf("start to the title's first frame: %.1f ms\n", t);
  std::printf("the title's own loading: %.1f ms (target within 500 ms); start / bare start = %.2f\n", t - b, t / b);
  return 0;
}
