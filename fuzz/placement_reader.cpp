// Enemy placement text: reading, then writing back whatever was read.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "battle/data/EnemyPlacement.h"
#include "fuzz/driver/MemoryTemp.h"
#include "platform/system/File.h"

// The files the input stands in for go to the program's temporary folder, which goes at exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztemp::InMemory();
  if (platform::TempFolder().empty() || chdir(platform::TempFolder().c_str()) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_EnemyPlacement.LoadFromMemory(data, size, "fuzz", 1000, -2000);
  g_EnemyPlacement.Save("out.txt", 1000, -2000);
  PlacementRecord r;
  g_EnemyPlacement.GetRecord(&r, 0, 0);
  g_EnemyPlacement.AddRecord(r.unitId % 400, r);
  return 0;
}
