// VKovantServer: the dedicated server for network play.
#include <cstdio>
#include <string>

#include "server/ServerConsole.h"

// The exit code is 2 for bad arguments, 0 after printing the help, and otherwise whatever
// RunServer returns.
int main(int argc, char** argv) {
  ServerOptions options;
  std::string error;
  if (!ParseServerOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "VKovantServer: %s\n%s", error.c_str(), ServerUsage());
    return 2;
  }
  if (options.help) {
    std::fputs(ServerUsage(), stdout);
    return 0;
  }
  return RunServer(options);
}
