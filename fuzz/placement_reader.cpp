// Enemy placement text: reading, then writing back whatever was read.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "battle/data/EnemyPlacement.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/vke-fuzz-placement-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) abort();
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
