#pragma once
// Pictures and an archive for the window manager's tests: 16 skins and the cursor picture.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/archive/DataLink.h"
#include "tools/dpdtool/DpdPack.h"

namespace msgwintest {

// A 24-bit bottom-up BMP whose pixels come from f(x, y) as RGB.
template <class F>
std::vector<uint8_t> Bmp(int w, int h, F f) {
  int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> b(54 + stride * h, 0);
  auto put32 = [&](int at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = f(x, y);
      uint8_t* p = &b[54 + (h - 1 - y) * stride + x * 3];
      p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
    }
  return b;
}

// A skin: the frame cells of the top-left 64 x 128 area drawn as light borders on dark blue.
inline uint32_t SkinPixel(int x, int y) {
  if (x < 64 && y < 128) {
    int cx = x % 16, cy = y % 16;
    bool border = cx < 2 || cx > 13 || cy < 2 || cy > 13;
    return border ? 0xA0B8FFu : 0x182850u;
  }
  return 0x203070u;
}

// window00.bmp to window15.bmp, 64 x 128 each, and
// fade.bmp, a white 16 x 16 picture.
inline bool WriteSkinArchive(const std::string& path, std::string& error) {
  std::vector<dpdpack::Entry> entries;
  for (int n = 0; n < 16; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "window%02d.bmp", n);
    entries.push_back({n + 1, 2, name, Bmp(64, 128, SkinPixel)});
  }
  entries.push_back({40, 2, "fade.bmp", Bmp(16, 16, [](int, int) { return 0xFFFFFFu; })});
  return dpdpack::WriteArchive(path, entries, error);
}

// The archive keeps what it read until it is told; the tests give the pictures back.
inline void FreeSkinEntries(CDataLink& link) {
  for (int n = 0; n < 16; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "window%02d.bmp", n);
    if (int32_t id = link.FindByName(name); id >= 0) link.Free(id);
  }
  if (int32_t id = link.FindByName("fade.bmp"); id >= 0) link.Free(id);
}

}  // namespace msgwintest
