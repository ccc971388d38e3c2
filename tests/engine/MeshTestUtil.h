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
#include "tests/common/XFixtures.h"

namespace meshtest {

using vketest::CubeX;
using vketest::TextX;
using vketest::XMaterial;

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
