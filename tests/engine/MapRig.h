#pragma once
// Fixtures for the map tests: an archive with box meshes for the object kinds, the four ground
// quarter meshes, small pictures for every texture the map asks for, and a "map.dat" entry.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/DataLink.h"
#include "engine/graphics/Graphics.h"
#include "engine/map/Map.h"
#include "platform/gpu/RecordingDevice.h"
#include "tests/engine/DataLinkTestArchive.h"

namespace maptest {

using platform::Vector3;

// A 2 x 2 24-bit BMP whose first pixel (the bottom-left one) has the colour given.
inline std::vector<uint8_t> Bmp(uint32_t rgb = 0x808080) {
  std::vector<uint8_t> b(54 + 16, 0);
  b[0] = 'B';
  b[1] = 'M';
  platform::PutU32(&b[2], static_cast<uint32_t>(b.size()));
  platform::PutU32(&b[10], 54);
  platform::PutU32(&b[14], 40);
  platform::PutI32(&b[18], 2);
  platform::PutI32(&b[22], 2);
  platform::PutU16(&b[26], 1);
  platform::PutU16(&b[28], 24);
  platform::PutU32(&b[34], 16);
  for (int px = 0; px < 4; ++px) {
    size_t at = 54 + (px / 2) * 8 + (px % 2) * 3;
    b[at] = static_cast<uint8_t>(rgb);
    b[at + 1] = static_cast<uint8_t>(rgb >> 8);
    b[at + 2] = static_cast<uint8_t>(rgb >> 16);
  }
  return b;
}

// A text .x mesh of triangles, each turned so that its plane normal points away from `inside`.
inline std::vector<uint8_t> XMesh(const std::vector<Vector3>& v, std::vector<int> tri, Vector3 inside) {
  std::string s = "xof 0303txt 0032\nMesh {\n " + std::to_string(v.size()) + ";\n";
  auto num = [](float f) { return std::to_string(f); };
  for (size_t i = 0; i < v.size(); ++i)
    s += " " + num(v[i].x) + ";" + num(v[i].y) + ";" + num(v[i].z) + ";" + (i + 1 < v.size() ? ",\n" : ";\n");
  s += " " + std::to_string(tri.size() / 3) + ";\n";
  for (size_t f = 0; f < tri.size(); f += 3) {
    Vector3 a = v[tri[f]], b = v[tri[f + 1]], c = v[tri[f + 2]], ab, ac, n, out;
    platform::Vec3Subtract(&ab, &b, &a);
    platform::Vec3Subtract(&ac, &c, &a);
    platform::Vec3Cross(&n, &ab, &ac);
    Vector3 centre{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
    platform::Vec3Subtract(&out, &centre, &inside);
    if (platform::Vec3Dot(&n, &out) < 0) std::swap(tri[f + 1], tri[f + 2]);
    s += " 3;" + std::to_string(tri[f]) + "," + std::to_string(tri[f + 1]) + "," + std::to_string(tri[f + 2]) + ";" +
         (f + 3 < tri.size() ? ",\n" : ";\n");
  }
  s += "}\n";
  return {s.begin(), s.end()};
}

// A box from (-half, 0, -half) to (half, height, half): the kind's mesh stands on y = 0.
inline std::vector<uint8_t> BoxMesh(float half, float height) {
  std::vector<Vector3> v;
  for (int i = 0; i < 8; ++i) v.push_back({i & 1 ? half : -half, i & 2 ? height : 0.0f, i & 4 ? half : -half});
  std::vector<int> tri = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                          2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 3, 7, 1, 7, 5};
  return XMesh(v, tri, {0, height / 2, 0});
}

// Ground quarter q of a tile centred on the origin: x from -500 to 0 for even q, else 0 to 500;
// z from 0 to 500 for q 0 and 1, else -500 to 0; facing up.
inline std::vector<uint8_t> QuarterMesh(int q) {
  float x0 = q % 2 == 0 ? -500.0f : 0.0f, z0 = q < 2 ? 0.0f : -500.0f;
  std::vector<Vector3> v = {{x0, 0, z0}, {x0 + 500, 0, z0}, {x0 + 500, 0, z0 + 500}, {x0, 0, z0 + 500}};
  return XMesh(v, {0, 1, 2, 0, 2, 3}, {x0 + 250, -1, z0 + 250});
}

inline MapFileRecord Record(int32_t kind, Vector3 pos, Vector3 rot = {0, 0, 0}, Vector3 scale = {1, 1, 1}) {
  return {kind, pos, scale, rot};
}

class MapArchive {
 public:
  MapArchive() {
    for (int q = 0; q < 4; ++q) Add(1000 + q, "q" + std::to_string(q) + ".x", QuarterMesh(q));
    for (int base : {1700, 2700, 3700}) Add(base, "t" + std::to_string(base) + ".bmp", Bmp());
    Add(2050, "sky0.bmp", Bmp());
    Add(2051, "sky1.bmp", Bmp());
    Add(1050, "info0.bmp", Bmp(0x336699));
    Add(90, "env.bmp", Bmp());
    Add(91, "flat.bmp", Bmp());
  }
  ~MapArchive() {
    for (int32_t i = 0; i < g_DataLink.EntryCount(); ++i) {
      const datalink::Record* r = g_DataLink.RecordAt(i);
      int32_t size = 0;
      // Freeing an entry nobody read only logs; read it first so every buffer goes.
      g_DataLink.Read(r->id, &size);
      g_DataLink.Free(r->id);
    }
  }
  void Add(int64_t id, const std::string& name, std::vector<uint8_t> data) {
    for (auto& e : entries_)
      if (e.id == id) {
        e.data = std::move(data);
        return;
      }
    entries_.push_back({id, 2, name, std::move(data)});
  }
  void Remove(int64_t id) {
    std::erase_if(entries_, [&](const dpdpack::Entry& e) { return e.id == id; });
  }
  // A box kind: mesh 100 + k and texture 400 + k.
  void Kind(int k, float half, float height) {
    Add(100 + k, "k" + std::to_string(k) + ".x", BoxMesh(half, height));
    Add(400 + k, "k" + std::to_string(k) + ".bmp", Bmp());
  }
  void MapDat(const std::vector<MapFileRecord>& records) { Add(9000, "../map.dat", EncodeMapFile(records)); }
  void Open() {
    dltest::Pack("map.dpd", entries_);
    ASSERT_EQ(g_DataLink.Open("map.dpd"), 1);
  }

 private:
  std::vector<dpdpack::Entry> entries_;
};

// A graphics object over the recording device, for as long as the fixture lives.
class RecordingGraphics {
 public:
  RecordingGraphics() {
    platform::SetGpuSystemFactory([] { return std::make_unique<platform::RecordingSystem>(); });
    g_Graphics.Release();
    g_Graphics.GetDisplayModes().Clear();
    EXPECT_EQ(g_Graphics.InitDirect3D(0), 1);
  }
  ~RecordingGraphics() {
    g_Graphics.Release();
    platform::SetGpuSystemFactory(nullptr);
  }
  platform::RecordingDevice* Device() { return static_cast<platform::RecordingDevice*>(g_Graphics.GetDevice()); }
};

// A working folder, a log to read back, a recording device, a fresh map and its archive.
class MapTest : public ::testing::Test {
 protected:
  void SetUp() override { map_ = std::make_unique<CMap>(); }
  void TearDown() override { map_->Unload(); }
  std::string Log() { return log_.Text(); }

  vketest::ScopedTempDir dir_;
  dltest::LogCapture log_;
  RecordingGraphics graphics_;
  MapArchive archive_;
  std::unique_ptr<CMap> map_;
};

}  // namespace maptest
