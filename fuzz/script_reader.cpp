// Mission scripts: the statement reader, the label table and up to 200 logic steps on an empty
// battle.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "battle/data/Mission.h"
#include "battle/script/Script.h"
#include "battle/world/BattlePart.h"
#include "fuzz/driver/MemoryTemp.h"
#include "platform/system/File.h"

namespace {

CScript g_FuzzScript;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The input and the mission's log are written for every run: in memory, removed at exit.
  fuzztemp::InMemory();
  const std::string& dir = platform::TempFolder();
  if (dir.empty() || chdir(dir.c_str()) != 0) abort();
  g_BattlePart.missionIndex = 40;
  std::strcpy(g_MissionSlots[40].logFile, "log.txt");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream f("s.txt", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  g_FuzzScript.Load("s.txt");
  // A loop that never waits spends a budget in every step: once budgets have cut turns in two
  // steps (the first cut reports, the second does not), later steps would only repeat them.
  for (int32_t frame = 1; frame <= 200; ++frame)
    if (g_FuzzScript.Run(frame) < 0 || g_FuzzScript.CutSteps() >= 2) break;
  // Each statement alone as well, outside any thread.
  ScriptCommentState comments;
  ScriptStatement st;
  for (size_t at = 0; at < size;) {
    ReadScriptStatement(reinterpret_cast<const char*>(data), size, at, &comments, &st);
    if (st.next <= at) abort();
    at = st.next;
  }
  return 0;
}
