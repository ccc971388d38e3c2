// VKovantServer: the dedicated server for network play.
#include <cstdio>

int main() {
  std::printf("VKovantServer: not yet: the session, the server dialog and its console form.\n");
  return 0;
}
