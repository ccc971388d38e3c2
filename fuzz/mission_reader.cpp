// Mission main files: reading, the comment file and installation into a slot.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "battle/data/Mission.h"
#include "fuzz/driver/MemoryTemp.h"
#include "platform/system/File.h"

namespace {

void Write(const char* name, const uint8_t* data, size_t size) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

CMission g_Mission;

}  // namespace

// The files the input stands in for go to the program's temporary folder, which goes at exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztemp::InMemory();
  if (platform::TempFolder().empty() || chdir(platform::TempFolder().c_str()) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input also stands in for the comment and placement files it may name.
  Write("m.vke", data, size);
  Write("c.txt", data, size);
  Write("p.txt", data, size);
  g_Mission.Load("m.vke");
  char comment[64];
  g_Mission.ReadComment(comment, sizeof comment);
  g_Mission.Install(40);
  return 0;
}
