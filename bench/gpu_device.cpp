// One frame of 2000 textured sprites and 50 meshes of 2000 triangles, drawn through the graphics
// service (CGraphics and CTexture over the OpenGL device) and drawn with the same OpenGL calls
// made by hand, in one run. Prints the ratio of CPU time per frame. Headless: set
// SDL_VIDEODRIVER=offscreen.
#include <SDL2/SDL_opengl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/graphics/Graphics.h"
#include "engine/graphics/Texture.h"

namespace {

// RawFrame hard-codes this layout: normal at byte 12, colour at 24, texture coordinates at 28, 36
// bytes in all. Changing a field means changing those offsets.
struct MeshVertex {
  float x, y, z, nx, ny, nz;
  uint32_t colour;
  float u, v;
};

constexpr int kSprites = 2000;
constexpr int kMeshes = 50;
constexpr int kGrid = 32;  // 32 x 32 quads of 2 triangles = 2048, cut to 2000 triangles

struct Scene {
  CTexture meshTexture, spriteTexture;
  std::vector<MeshVertex> mesh;
  std::vector<uint16_t> indices;
  SpriteVertex quad[4];
  std::vector<platform::Matrix> meshWorld, spriteWorld;
  GLuint rawTexture = 0;
} g_scene;

// Builds a bottom-up 24-bit BMP in memory: 54 bytes of headers, then the rows. Header fields not
// written here stay zero, which for the compression field means plain pixels.
std::vector<uint8_t> Bmp(int w, int h) {
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 takes 15 bytes and gets 16, while
  // 64 takes 192 and needs no padding.
  int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> b(54 + stride * h, 0);
  // The header offsets used here aren't multiples of 4, so the value is copied bytewise rather
  // than stored through a pointer.
  auto put32 = [&](int at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 24;
  for (size_t i = 54; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37);
  return b;
}

bool Setup() {
  if (!g_Graphics.CreateMainWindow(nullptr, nullptr, 640, 480) || !g_Graphics.InitDirect3D(0)) return false;
  auto bmp = Bmp(64, 64);
  g_scene.meshTexture.CreateFromMemory(bmp.data(), static_cast<int32_t>(bmp.size()), 0x2 | kTexMipChain);
  g_scene.spriteTexture.CreateFromMemory(bmp.data(), static_cast<int32_t>(bmp.size()), 0);
  // 32 quads a side need 33 vertices a side, 1089 in all, which 16-bit indices can address.
  for (int y = 0; y <= kGrid; ++y)
    for (int x = 0; x <= kGrid; ++x) {
      float fx = x / float(kGrid) - 0.5f, fy = y / float(kGrid) - 0.5f;
      g_scene.mesh.push_back({fx, fy, 0.1f * std::sin(fx * 9), 0, 0, -1, 0xFFFFFFFF, fx + 0.5f, fy + 0.5f});
    }
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      // Corners of one quad, with c and d a row further on: the first quad has a = 0, b = 1, c =
      // 33, d = 34, and the last ends at d = 1088.
      uint16_t a = static_cast<uint16_t>(y * (kGrid + 1) + x), b = a + 1, c = a + kGrid + 1, d = c + 1;
      for (uint16_t i : {a, b, d, a, d, c}) g_scene.indices.push_back(i);
    }
  // Cuts 6144 indices to 6000, dropping the last 48 triangles, which are 24 quads of the final
  // row. The vertices all stay.
  g_scene.indices.resize(2000 * 3);
  SpriteVertex q[4] = {{0, 0, 0, 0xFFFFFFFF, 0, 0},
                       {8, 0, 0, 0xFFFFFFFF, 1, 0},
                       {8, 8, 0, 0xFFFFFFFF, 1, 1},
                       {0, 8, 0, 0xFFFFFFFF, 0, 1}};
  std::memcpy(g_scene.quad, q, sizeof q);
  for (int i = 0; i < kMeshes; ++i) {
    platform::Matrix m;
    // Ten columns and five rows, 8 units ahead of the eye. The integer division picks the row: i =
    // 23 lands at x = -1.5, y = 0.
    platform::MatrixTranslation(&m, (i % 10) - 4.5f, (i / 10) - 2.0f, 8);
    g_scene.meshWorld.push_back(m);
  }
  for (int i = 0; i < kSprites; ++i) {
    platform::Matrix m;
    // The moduli keep an 8 x 8 sprite inside the 640 x 480 window: the largest x is 631 and the
    // largest y 471. Sprite 100 lands at (68, 356).
    platform::MatrixTranslation(&m, static_cast<float>((i * 7) % 632), static_cast<float>((i * 13) % 472), 0);
    g_scene.spriteWorld.push_back(m);
  }
  // RawFrame builds its view and projection from the same eye, target, up vector and field of
  // view; change both together.
  g_Graphics.SetCamera(0, 0, 0, 0, 0, 1, 0, 1, 0, 1.0f);

  // The same picture as a plain OpenGL texture for the hand-made frame.
  std::vector<uint32_t> px(64 * 64);
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  GLint previous = 0;
  // The binding is remembered and put back below, so this upload leaves the device's texture
  // binding as it was.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glGenTextures(1, &g_scene.rawTexture);
  glBindTexture(GL_TEXTURE_2D, g_scene.rawTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
  // Only level 0 is uploaded, and OpenGL's default minifying filter expects mipmaps; without this
  // filter the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return true;
}

void DeviceFrame() {
  platform::GpuDevice* device = g_Graphics.GetDevice();
  g_Graphics.SetInScene(1);
  g_Graphics.SetRenderMode(0);
  // Texture and blend mode are set again for each mesh, though they don't change, so the service's
  // cost per draw is in the figure. RawFrame binds its texture once.
  for (const platform::Matrix& world : g_scene.meshWorld) {
    device->SetTransform(platform::kTsWorld, world);
    g_scene.meshTexture.Bind();
    g_Graphics.SetBlendMode(g_scene.meshTexture.GetFlags());
    device->DrawIndexedPrimitiveUp(platform::kPrimTriangleList, 0, static_cast<uint32_t>(g_scene.mesh.size()), 2000,
                                   g_scene.indices.data(), g_scene.mesh.data(), sizeof(MeshVertex));
  }
  g_Graphics.SetRenderMode(2);
  for (const platform::Matrix& world : g_scene.spriteWorld)
    g_scene.spriteTexture.DrawVertices(device, &world, g_scene.quad, 0);
  g_Graphics.SetInScene(0);
  // Waits for the drawing to finish, so no work is left over for the next frame; RawFrame does the
  // same.
  glFinish();
}

void RawFrame() {
  // The device's own state is put back afterwards, so the two frames can alternate.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  // The attribute stack saves the matrix mode but not the matrices, so each of the two is pushed
  // on its own stack.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  platform::Matrix view, proj, mv;
  platform::Vector3 eye{0, 0, 0}, at{0, 0, 1}, up{0, 1, 0};
  platform::MatrixLookAtLH(&view, &eye, &at, &up);
  platform::MatrixPerspectiveFovLH(&proj, 1.0f, 640.0f / 480.0f, 1, 10000);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(&proj.m[0][0]);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_LIGHTING);
  glEnable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, g_scene.rawTexture);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  for (const platform::Matrix& world : g_scene.meshWorld) {
    // OpenGL keeps world and view in one matrix, so they are multiplied here for each mesh, world
    // first.
    platform::MatrixMultiply(&mv, &world, &view);
    glLoadMatrixf(&mv.m[0][0]);
    const auto* p = reinterpret_cast<const uint8_t*>(g_scene.mesh.data());
    glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), p);
    glNormalPointer(GL_FLOAT, sizeof(MeshVertex), p + 12);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(MeshVertex), p + 24);
    glTexCoordPointer(2, GL_FLOAT, sizeof(MeshVertex), p + 28);
    glDrawElements(GL_TRIANGLES, 6000, GL_UNSIGNED_SHORT, g_scene.indices.data());
  }
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  // SpriteVertex has no normal; left enabled, the array would still point into the mesh's
  // vertices.
  glDisableClientState(GL_NORMAL_ARRAY);
  platform::Matrix t, s;
  platform::MatrixTranslation(&t, -320, -240, 0);
  // Maps pixels to clip space with y turned over: after the shift, x is scaled by 1/320 and y by
  // -1/240, so (0, 0) becomes (-1, 1) and (640, 480) becomes (1, -1).
  platform::MatrixScaling(&s, 0.75f / 240, -1.0f / 240, 1);
  platform::MatrixMultiply(&proj, &t, &s);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(&proj.m[0][0]);
  glMatrixMode(GL_MODELVIEW);
  for (const platform::Matrix& world : g_scene.spriteWorld) {
    glLoadMatrixf(&world.m[0][0]);
    const auto* p = reinterpret_cast<const uint8_t*>(g_scene.quad);
    glVertexPointer(3, GL_FLOAT, sizeof(SpriteVertex), p);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(SpriteVertex), p + 12);
    glTexCoordPointer(2, GL_FLOAT, sizeof(SpriteVertex), p + 16);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  }
  glFinish();
  // The matrices are popped before the attributes, since glPopAttrib also restores the matrix mode
  // that was current on entry.
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopClientAttrib();
  glPopAttrib();
}

void BM_DeviceFrame(benchmark::State& state) {
  for (auto _ : state) DeviceFrame();
}
void BM_RawGlFrame(benchmark::State& state) {
  for (auto _ : state) RawFrame();
}
// The minimum time becomes part of the benchmark's reported name, so main matches these names by
// their beginning.
BENCHMARK(BM_DeviceFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawGlFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> cpu;
};

}  // namespace

int main(int argc, char** argv) {
  if (!Setup()) {
    std::fprintf(stderr, "gpu_device: no OpenGL device (set SDL_VIDEODRIVER=offscreen)\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double device = 0, raw = 0;
  for (auto& [name, t] : reporter.cpu) {
    if (name.find("BM_DeviceFrame") == 0) device = t;
    if (name.find("BM_RawGlFrame") == 0) raw = t;
  }
  // A benchmark left out by a command-line filter leaves its time at 0, and then no ratio is
  // printed.
  if (device > 0 && raw > 0)
    std::printf("device / raw OpenGL CPU time per frame: %.3f (target at most 1.15)\n", device / raw);
  // g_scene is a global that outlives main, so its textures are released by hand here, before the
  // graphics service.
  g_scene.meshTexture.Release();
  g_scene.spriteTexture.Release();
  g_Graphics.Release();
  return 0;
}
