#include "tests/common/RunFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace vketest {
namespace {

namespace fs = std::filesystem;

std::string FromEnvironment(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::string SourceDir() { return FromEnvironment("VKE_SOURCE_DIR", VKE_SOURCE_DIR); }
std::string BinaryDir() { return FromEnvironment("VKE_BINARY_DIR", VKE_BINARY_DIR); }

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// What the programs and the player write into the run folder and the build never makes: the
// settings, the package's save file and the map the game leaves on closing (the .dat files at
// its top), the replays (laid out apart) and the logs.
bool IsThePlayers(const fs::path& rel) {
  const std::string name = rel.filename().string();
  if (rel.parent_path().empty() && (EndsWith(name, ".dat") || name == "replay")) return true;
  return EndsWith(name, "_log.txt") || EndsWith(name, ".log") || name.rfind("vkslog_", 0) == 0;
}

void LayOut(const fs::path& run, const fs::path& data, const fs::path& into, const fs::path& rel) {
  for (const fs::directory_entry& e : fs::directory_iterator(run / rel)) {
    const fs::path item = rel / e.path().filename();
    if (IsThePlayers(item)) continue;
    if (e.is_directory()) {
      fs::create_directory(into / item);
      LayOut(run, data, into, item);
    } else if (fs::is_regular_file(data / item)) {
      // The build copies these from the sources; in the run folder the player may have
      // changed them since (a placement the editor saved).
      fs::copy_file(data / item, into / item);
    } else {
      fs::create_symlink(fs::absolute(e.path()), into / item);
    }
  }
}

}  // namespace

std::string BuildRunDir() {
  const char* v = std::getenv("VKE_RUN_DIR");
  return v && *v ? v : BinaryDir() + "/run";
}

SampleReplay BuiltSampleReplay() {
  const std::string laid = BinaryDir() + "/sample-replay-laid";
  SampleReplay r{"000", laid + "/laid.rep", laid + "/laid.txt"};
  std::ifstream number(laid + "/number");
  std::string line;
  if (std::getline(number, line) && line.size() == 3) r.number = line;
  return r;
}

void LayOutRunFolder(const std::string& into, bool sampleReplay) {
  const fs::path run = BuildRunDir(), data = fs::path(SourceDir()) / "data";
  LayOut(run, data, into, "");
  const fs::path replay = fs::path(into) / "replay";
  fs::create_directory(replay);
  const SampleReplay sample = BuiltSampleReplay();
  if (sampleReplay && fs::is_regular_file(sample.rep)) {
    fs::copy_file(sample.rep, replay / ("vk_rep_" + sample.number + ".rep"));
    if (fs::is_regular_file(sample.txt)) fs::copy_file(sample.txt, replay / ("vk_rep_" + sample.number + ".txt"));
  }
}

}  // namespace vketest
