// Replay files: header and full loads, then playing back what was loaded.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "battle/replay/Replay.h"
#include "fuzz/driver/MemoryTemp.h"
#include "platform/system/File.h"

namespace {

void Write(const char* name, const uint8_t* data, size_t size) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

// The files the input stands in for go to the program's temporary folder, which goes at exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztemp::InMemory();
  if (platform::TempFolder().empty() || chdir(platform::TempFolder().c_str()) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Write("r.rep", data, size);
  Write("r.txt", data, size);
  g_Replay.Load("r.rep", 0);
  if (g_Replay.Load("r.rep", 1) == 0) {
    g_Replay.Rewind(1);
    int32_t held[32] = {}, pressed[32] = {};
    int8_t analog[4];
    for (int i = 0; i < 64 && g_Replay.PlayFrame(held, pressed, analog) >= 0; ++i) {
      g_Replay.PeekPosition(i * 100);
      g_Replay.FindEvent(-i, i * 1000);
    }
  }
  char comment[kReplayCommentSize];
  g_Replay.LoadComment("r.rep", comment);
  return 0;
}
