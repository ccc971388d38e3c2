#pragma once
// Fixtures for the mesh and scene-node tests: hand-written text .x files, small BMP pictures
// and a graphics object on the recording device.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/Graphics.h"
#include "engine/log/LogSystem.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/math/Math.h"
#include "tests/common/TestUtil.h"

namespace meshtest {

struct XMaterial {
  float r = 1, g = 1, b = 1, a = 1;
  std::string texture;  // empty for none
};

// A text .x file of one mesh: triangles by vertex index, one material index per face (the
// material list left out when there are no materials).
inline std::string TextX(const std::vector<platform::Vector3>& positions, const std::vector<std::vector<int>>& faces,
                         const std::vector<XMaterial>& materials = {}, const std::vector<int>& faceMaterials = {},
                         const std::vector<platform::Vector2>& uvs = {}) {
  std::string s = "xof 0303txt 0032\nMesh {\n";
  char line[256];
  s += std::to_string(positions.size()) + ";\n";
  for (size_t i = 0; i < positions.size(); ++i) {
    std::snprintf(line, sizeof line, "%.6f;%.6f;%.6f;%s\n", positions[i].x, positions[i].y, positions[i].z,
                  i + 1 < positions.size() ? "," : ";");
    s += line;
  }
  s += std::to_string(faces.size()) + ";\n";
  for (size_t f = 0; f < faces.size(); ++f) {
    s += std::to_string(faces[f].size()) + ";";
    for (size_t k = 0; k < faces[f].size(); ++k)
      s += std::to_string(faces[f][k]) + (k + 1 < faces[f].size() ? "," : "");
    s += f + 1 < faces.size() ? ";,\n" : ";;\n";
  }
  if (!materials.empty()) {
    s += "MeshMaterialList {\n" + std::to_string(materials.size()) + ";\n" + std::to_string(faces.size()) + ";\n";
    for (size_t f = 0; f < faces.size(); ++f) {
      int m = f < faceMaterials.size() ? faceMaterials[f] : 0;
      s += std::to_string(m) + (f + 1 < faces.size() ? ",\n" : ";;\n");
    }
    for (const XMaterial& m : materials) {
      std::snprintf(line, sizeof line, "Material {\n%.6f;%.6f;%.6f;%.6f;;\n0.0;\n0.0;0.0;0.0;;\n0.0;0.0;0.0;;\n", m.r,
                    m.g, m.b, m.a);
      s += line;
      if (!m.texture.empty()) s += "TextureFilename {\n\"" + m.texture + "\";\n}\n";
      s += "}\n";
    }
    s += "}\n";
  }
  if (!uvs.empty()) {
    s += "MeshTextureCoords {\n" + std::to_string(uvs.size()) + ";\n";
    for (size_t i = 0; i < uvs.size(); ++i) {
      std::snprintf(line, sizeof line, "%.6f;%.6f;%s\n", uvs[i].x, uvs[i].y, i + 1 < uvs.size() ? "," : ";");
      s += line;
    }
    s += "}\n";
  }
  s += "}\n";
  return s;
}

// The cube (lo..hi)^3 as 12 triangles, clockwise seen from outside.
inline std::string CubeX(float lo, float hi, const std::vector<XMaterial>& materials = {}) {
  std::vector<platform::Vector3> p;
  for (int i = 0; i < 8; ++i) p.push_back({i & 1 ? hi : lo, i & 2 ? hi : lo, i & 4 ? hi : lo});
  std::vector<std::vector<int>> quads = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<std::vector<int>> tris;
  for (auto& q : quads) {
    tris.push_back({q[0], q[1], q[2]});
    tris.push_back({q[0], q[2], q[3]});
  }
  return TextX(p, tris, materials);
}

// A 24-bit BMP of one colour.
inline std::vector<uint8_t> Bmp(int w, int h, uint32_t rgb) {
  int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> b(54 + static_cast<size_t>(stride) * h, 0);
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
      uint8_t* p = &b[54 + y * stride + x * 3];
      p[0] = rgb & 0xFF;
      p[1] = (rgb >> 8) & 0xFF;
      p[2] = (rgb >> 16) & 0xFF;
    }
  return b;
}

// The global graphics object on a fresh recording device, the log in the test's folder.
class Rec : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetGpuSystemFactory([] { return std::make_unique<platform::RecordingSystem>(); });
    g_Graphics.Release();
    g_Graphics.GetDisplayModes().Clear();
    ASSERT_EQ(g_Graphics.InitDirect3D(0), 1);
    dev_ = static_cast<platform::RecordingDevice*>(g_Graphics.GetDevice());
    g_Log.Open((tmp_.path() + "/test.log").c_str());
  }
  void TearDown() override {
    g_Log.Close();
    g_Graphics.Release();
    platform::SetGpuSystemFactory(nullptr);
  }
  std::string Log() { return vketest::ReadFile(tmp_.path() + "/test.log"); }
  std::string Write(const std::string& name, const std::string& bytes) {
    vketest::WriteFile(tmp_.path() + "/" + name, bytes);
    return name;
  }

  vketest::ScopedTempDir tmp_;
  platform::RecordingDevice* dev_ = nullptr;
};

}  // namespace meshtest
