/*
 * Sorts a command line into run, help or refusal by its argument count and first argument; help is
 * recognised just when it stands alone.
 */
#include "platform/system/CommandLine.h"

#include <cstdio>
#include <cstring>

namespace platform {

int CheckBareCommandLine(int argc, const char* const* argv, const char* program, const char* usage) {
  if (argc <= 1) return -1;
  const char* a = argv[1];
  if (argc == 2 && (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  std::fprintf(stderr, "%s: unknown option %s\n%s", program, a, usage);
  return 2;
}

}  // namespace platform
