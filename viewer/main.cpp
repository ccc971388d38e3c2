// pelsik: the model viewer.
#include <cstdio>

int main() {
  std::printf("pelsik: not yet: the viewer's window, mesh display, Transform dialog and saving.\n");
  return 0;
}
