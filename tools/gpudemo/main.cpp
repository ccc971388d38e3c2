// gpudemo: opens the main window windowed at 640 x 480 and draws a lit, textured, turning box,
// a colour-keyed sprite and Japanese text through the graphics service, as a frame of the
// game would. Usage: gpudemo [frames]  (0 or none: until the window is closed or Esc).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/graphics/Graphics.h"
#include "engine/graphics/Texture.h"
#include "engine/log/LogSystem.h"
#include "platform/system/Clock.h"
#include "platform/ui/Message.h"

namespace {

bool g_quit = false;

intptr_t DemoProc(platform::Window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == platform::kWmDestroy) {
    // The device goes as soon as the window does, and g_quit tells main to use it no more.
    g_Graphics.Release();
    g_quit = true;
    platform::PostQuitMessage(0);
    return 0;
  }
  if (msg == platform::kWmKeyDown && wp == platform::kVkEscape) {
    // Esc asks for a close through the queue, so it takes the same way out as closing the window
    // by hand.
    platform::PostMessage(w, platform::kWmClose, 0, 0);
    return 0;
  }
  return platform::DefWindowProc(w, msg, wp, lp);
}

// A 24-bit BMP in memory, pixels from f(x, y) as 0xRRGGBB, top row first.
template <class F>
std::vector<uint8_t> MakeBmp(int w, int h, F f) {
  // Rows are padded to a multiple of 4 bytes, as BMP requires: 5 pixels take 15 bytes and fill 16.
  int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> b(54 + stride * h, 0);
  auto put32 = [&](int at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  // The pixels start after the 14-byte file header and the 40-byte info header.
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = f(x, y);
      // A positive height means the bottom row comes first in the file, so row 0 of f goes last;
      // the bytes of a pixel run blue, green, red.
      uint8_t* p = &b[54 + (h - 1 - y) * stride + x * 3];
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
    }
  return b;
}

struct MeshVertex {
  float x, y, z, nx, ny, nz;
  uint32_t colour;
  float u, v;
};

// Appends 24 vertices and 36 indices: the faces share no vertices, so that each keeps its own
// normal.
void BuildBox(std::vector<MeshVertex>& v, std::vector<uint16_t>& idx) {
  const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    float nx = n[f][0], ny = n[f][1], nz = n[f][2];
    // Two axes across the face; the indices below run clockwise seen from outside.
    float ux = nz != 0 ? -nz : 0, uy = 0, uz = nx != 0 ? nx : 0;
    if (ny != 0) ux = 1, uz = 0;
    // The second axis is the cross product of the normal and the first axis, which gives all six
    // faces the same handedness and lets one index pattern serve them.
    float vx = ny * uz - nz * uy, vy = nz * ux - nx * uz, vz = nx * uy - ny * ux;
    const float cs[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    uint16_t base = static_cast<uint16_t>(v.size());
    for (auto& c : cs) {
      MeshVertex m{};
      m.x = nx + c[0] * ux + c[1] * vx;
      m.y = ny + c[0] * uy + c[1] * vy;
      m.z = nz + c[0] * uz + c[1] * vz;
      m.nx = nx, m.ny = ny, m.nz = nz;
      m.colour = 0xFFFFFFFF;
      m.u = (c[0] + 1) / 2;
      m.v = (1 - c[1]) / 2;
      v.push_back(m);
    }
    for (uint16_t k : {0, 2, 1, 0, 3, 2}) idx.push_back(static_cast<uint16_t>(base + k));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number gives 0 and so runs without limit; a negative count draws no frame.
  int frames = argc > 1 ? std::atoi(argv[1]) : 0;
  platform::Window* window = g_Graphics.CreateMainWindow(nullptr, DemoProc, 640, 480);
  if (!window) {
    std::fprintf(stderr, "gpudemo: the window cannot be created\n");
    return 1;
  }
  if (!g_Graphics.InitDirect3D(0)) {
    std::fprintf(stderr, "gpudemo: the graphics device cannot be initialised\n");
    return 1;
  }

  CTexture boxTexture, spriteTexture;
  auto checker = MakeBmp(64, 64, [](int x, int y) { return ((x / 8 + y / 8) % 2) ? 0xE0A040u : 0x3060C0u; });
  boxTexture.CreateFromMemory(checker.data(), static_cast<int32_t>(checker.size()), 0x2 | kTexMipChain);
  // A ring on opaque green, which the colour key makes transparent.
  auto ring = MakeBmp(64, 64, [](int x, int y) {
    float d = std::hypot(x - 31.5f, y - 31.5f);
    // Each column takes 2 off the red, from 255 down to 133 at column 61, the ring's last, so it
    // never runs below zero.
    return d > 20 && d < 30 ? 0xFFFFFFu - static_cast<uint32_t>(x) * 0x020000u : 0x00FF00u;
  });
  spriteTexture.CreateFromMemory(ring.data(), static_cast<int32_t>(ring.size()), kTexKeyGreen);

  std::vector<MeshVertex> box;
  std::vector<uint16_t> indices;
  BuildBox(box, indices);
  SpriteVertex quad[4] = {{0, 0, 0, 0xFFFFFFFF, 0, 0},
                          {128, 0, 0, 0xFFFFFFFF, 1, 0},
                          {128, 128, 0, 0xFFFFFFFF, 1, 1},
                          {0, 128, 0, 0xFFFFFFFF, 0, 1}};

  float angle = 0.6f;
  for (int frame = 0; !g_quit && (frames == 0 || frame < frames); ++frame) {
    platform::Msg msg;
    while (platform::PeekMessage(&msg, window, true)) {
      platform::TranslateMessage(&msg);
      platform::DispatchMessage(&msg);
    }
    // Dispatching may have destroyed the window and released the graphics, so the rest of the
    // frame must not run.
    if (g_quit) break;
    platform::GpuDevice* device = g_Graphics.GetDevice();
    g_Graphics.SetInScene(1);

    g_Graphics.SetLight(-0.5f, -1.0f, 0.8f, 0xFFFFFF, 0x404040);
    g_Graphics.SetRenderMode(0);
    // The direction is the eye position negated, which aims the camera at the origin, where the
    // box turns.
    g_Graphics.SetCamera(0, 2.5f, -6, 0, -2.5f, 6, 0, 1, 0, 0.8f);
    platform::Matrix ry, rx, world;
    platform::MatrixRotationY(&ry, angle);
    platform::MatrixRotationX(&rx, -0.35f);
    // The turn about y comes first and the tilt about x after it, so the box spins about an axis
    // that keeps a fixed slant.
    platform::MatrixMultiply(&world, &ry, &rx);
    device->SetTransform(platform::kTsWorld, world);
    boxTexture.Bind();
    g_Graphics.SetBlendMode(boxTexture.GetFlags());
    device->DrawIndexedPrimitiveUp(platform::kPrimTriangleList, 0, static_cast<uint32_t>(box.size()),
                                   static_cast<uint32_t>(indices.size() / 3), indices.data(), box.data(),
                                   sizeof(MeshVertex));

    g_Graphics.SetRenderMode(2);
    platform::Matrix at;
    // The quad's corners start at 0, so this puts it at x 480 to 608 and y 40 to 168.
    platform::MatrixTranslation(&at, 480, 40, 0);
    spriteTexture.DrawVertices(device, &at, quad, 0);

    g_Graphics.SetFont("ＭＳ ゴシック", 28, 0xFFFFFF40);
    g_Graphics.DrawText(24, 392, "日本語の文字表示テスト");
    g_Graphics.SetFont("ＭＳ 明朝", 16, 0xFFFFFFFF);
    char fps[64];
    std::snprintf(fps, sizeof fps, "%dframe/s\n照明付きのテクスチャ立方体", g_Graphics.GetFps());
    g_Graphics.DrawText(24, 24, fps);

    g_Graphics.SetInScene(0);
    g_Graphics.Present();
    // A fixed step a frame ties the turning speed to the frame rate, which the 15 ms pause holds
    // to about 66 a second at most.
    angle += 0.01f;
    platform::Sleep(15);
  }
  boxTexture.Release();
  spriteTexture.Release();
  // After a frame limit the window is still open; once closed by hand it is already destroyed.
  if (window->IsAlive()) window->Destroy();
  return 0;
}
