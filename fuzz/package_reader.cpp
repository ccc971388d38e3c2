// Package text through the line reader and the whole package parser (includes, missions).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "battle/data/PackageDefs.h"
#include "engine/archive/PackageHash.h"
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
  CTextStream stream(data, size);
  CPackageLineReader reader(&stream);
  char line[kPackageLineSize];
  while (reader.Next(line)) {
  }
  // The same bytes under the names an input is likely to include or name as a mission.
  Write("p.vkp", data, size);
  Write("a.vkp", data, size);
  Write("m.vke", data, size);
  g_PackageDefs.Reset();
  g_PackageDefs.ParseFile("p.vkp", 0);
  return 0;
}
