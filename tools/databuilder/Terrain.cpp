/*
 * One height function decides the whole landscape: FieldHeight gives a height, GroundFrom turns it
 * into a ground type, and both the tile textures and the object placement follow from that, so
 * hills and woods land on matching ground. Kind numbers tie FieldObjects, KindMesh and KindTexture
 * together and are written as they stand by EncodeMapFile. Sky and field pictures share one colour
 * table. Seeds are fixed, so a rebuild repeats the same layout.
 */
#include "tools/databuilder/Terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace databuilder {
namespace {

// Other noise uses add a small offset to this seed, so that their patterns differ from the height
// field.
constexpr uint32_t kSeed = 20260;
constexpr float kPi = 3.14159265f;

uint32_t GroundColour(Ground g) {
  switch (g) {
    case Ground::Sea: return Rgb(22, 58, 104);
    case Ground::Shallows: return Rgb(40, 110, 140);
    case Ground::Beach: return Rgb(200, 186, 140);
    case Ground::Grass: return Rgb(86, 128, 58);
    case Ground::Field: return Rgb(128, 136, 70);
    case Ground::Forest: return Rgb(44, 84, 40);
    case Ground::Rock: return Rgb(112, 100, 88);
    case Ground::Snow: return Rgb(232, 236, 240);
  }
  return 0;
}

// A small deterministic generator for object placement.
struct Rng {
  uint32_t s;
  uint32_t Next() {
    s = s * 214013u + 2531011u;
    return (s >> 16) & 0x7FFF;
  }
  // Both ends are included: 0 gives 0 and 32767 gives 1.
  float Unit() { return static_cast<float>(Next()) / 32767.0f; }
};

}  // namespace

float FieldHeight(float x, float z) {
  // Sea to the west and south-west, a coast running north-south, mountains to the east.
  float n = Fractal(x / 1600.0f, -z / 1600.0f, kSeed, 5, 0);
  // Going 5200 units east raises the ramp by 1, which adds 0.55 to the height; going 9000 south
  // lowers it by 0.3, or 0.165 of height. The noise then breaks the resulting coast into bays.
  float ramp = (x - 2400.0f) / 5200.0f + (z + 4000.0f) / 30000.0f;
  return n * 0.7f + ramp * 0.55f;
}

namespace {

// The bands are tested from low to high, so each test relies on the ones before it. Field and
// grass share a height band and are split by the patch noise alone. TileTexture and FieldObjects
// repeat some of these limits, so they must change together.
Ground GroundFrom(float h, float fieldNoise) {
  if (h < 0.36f) return Ground::Sea;
  if (h < 0.40f) return Ground::Shallows;
  if (h < 0.42f) return Ground::Beach;
  if (h < 0.62f) return fieldNoise > 0.62f ? Ground::Field : Ground::Grass;
  if (h < 0.72f) return Ground::Forest;
  if (h < 0.86f) return Ground::Rock;
  return Ground::Snow;
}

float FieldPatches(float x, float z) { return Noise2(x / 180.0f, z / 180.0f, kSeed + 7, 0); }

// A tileable detail table, computed once and looked up per pixel: large tiles have millions
// of pixels, and evaluating noise for each of them made the build slow.
class DetailTable {
 public:
  // The period of kSize / 8 = 32 lattice cells is exactly the table's width, so the last column
  // runs on into the first.
  DetailTable() : values_(kSize * kSize) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        values_[y * kSize + x] =
            Fractal(static_cast<float>(x) / 8.0f, static_cast<float>(y) / 8.0f, kSeed + 3, 3, kSize / 8);
  }
  // Bilinear lookup; one table unit is `scale` world units.
  float At(float x, float z, float scale) const {
    float fx = x / scale, fy = -z / scale;
    float ix = std::floor(fx), iy = std::floor(fy);
    float tx = fx - ix, ty = fy - iy;
    // The mask wraps negative cells too, but only because kSize is a power of two. At x = -0.6 and
    // scale 1.2, fx is -0.5, the cells are 255 and 0, and tx is 0.5. Floor, not truncation, keeps
    // tx in 0..1 there.
    int x0 = static_cast<int>(ix) & (kSize - 1), y0 = static_cast<int>(iy) & (kSize - 1);
    int x1 = (x0 + 1) & (kSize - 1), y1 = (y0 + 1) & (kSize - 1);
    float a = values_[y0 * kSize + x0], b = values_[y0 * kSize + x1];
    float c = values_[y1 * kSize + x0], d = values_[y1 * kSize + x1];
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
  }

 private:
  static constexpr int kSize = 256;
  std::vector<float> values_;
};

// Built on the first call and shared by later ones.
const DetailTable& Detail() {
  static const DetailTable table;
  return table;
}

}  // namespace

// Evaluates the exact point, while TileTexture interpolates between grid points, so the two may
// differ slightly along a border between ground types.
Ground GroundAt(float x, float z) { return GroundFrom(FieldHeight(x, z), FieldPatches(x, z)); }

Picture TileTexture(int tileIndex, int size) {
  // Ten tiles to a row, with rows going south: tile 23 is column 3, row 2, covering x 3000..4000
  // and z -2000..-3000.
  const int tx = tileIndex % 10, tz = tileIndex / 10;
  // The terrain function is sampled on a 129 x 129 grid per tile (about 8 units apart) and
  // interpolated; only the fine grain is evaluated per pixel, which keeps large tiles cheap.
  constexpr int kGrid = 128;
  // One more point than cells each way: the last row and column fall on the neighbour's first, so
  // heights agree across tile edges.
  std::vector<float> heights((kGrid + 1) * (kGrid + 1)), patches(heights.size());
  for (int j = 0; j <= kGrid; ++j)
    for (int i = 0; i <= kGrid; ++i) {
      float wx = static_cast<float>(tx) * 1000.0f + static_cast<float>(i) * 1000.0f / kGrid;
      float wz = -static_cast<float>(tz) * 1000.0f - static_cast<float>(j) * 1000.0f / kGrid;
      heights[j * (kGrid + 1) + i] = FieldHeight(wx, wz);
      patches[j * (kGrid + 1) + i] = FieldPatches(wx, wz);
    }
  auto sample = [&](const std::vector<float>& g, float gx, float gy) {
    // The cell is held at 127 at most, so that r0[1] and r1 stay inside the grid even at its far
    // edge.
    int i = std::min(static_cast<int>(gx), kGrid - 1), j = std::min(static_cast<int>(gy), kGrid - 1);
    float fx = gx - static_cast<float>(i), fy = gy - static_cast<float>(j);
    const float* r0 = &g[j * (kGrid + 1) + i];
    const float* r1 = r0 + kGrid + 1;
    return (r0[0] * (1 - fx) + r0[1] * fx) * (1 - fy) + (r1[0] * (1 - fx) + r1[1] * fx) * fy;
  };
  Picture p(size, size);
  const float step = 1000.0f / static_cast<float>(size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Texture rows run from the tile's north edge southwards.
      float lx = (static_cast<float>(x) + 0.5f) * step, ly = (static_cast<float>(y) + 0.5f) * step;
      float gx = lx * kGrid / 1000.0f, gy = ly * kGrid / 1000.0f;
      float h = sample(heights, gx, gy);
      // The type is chosen after interpolation, so borders between grounds stay sharp instead of
      // blending.
      Ground g = GroundFrom(h, sample(patches, gx, gy));
      uint32_t c = GroundColour(g);
      float wx = static_cast<float>(tx) * 1000.0f + lx, wz = -static_cast<float>(tz) * 1000.0f - ly;
      // Looked up by world position, not pixel position, so the grain carries on across tiles and
      // does not depend on the texture size.
      float grain = Detail().At(wx, wz, 1.2f);
      if (g == Ground::Sea || g == Ground::Shallows) {
        // Water darkens with depth: no change at height 0.40, fully the deep colour from about
        // 0.23 down.
        c = Mix(c, Rgb(14, 40, 84), std::clamp((0.40f - h) * 6.0f, 0.0f, 1.0f));
        c = Mix(c, Rgb(70, 120, 170), grain * 0.12f);
      } else if (g == Ground::Beach) {
        c = Mix(c, Rgb(230, 220, 180), grain * 0.3f);
      } else {
        // The same table with its axes swapped, shifted and stretched, so the broad patches do not
        // line up with the fine grain.
        float patch = Detail().At(wz + 3000.0f, -wx, 7.5f);
        // Brightness runs from 0.85 with no patch to 1.15 when patch and grain are both 1.
        c = Scale(c, 0.85f + 0.3f * patch * (0.6f + 0.4f * grain));
        // Rock pales with height, from no change at 0.72 to a mix of 0.56 just under the snow.
        if (g == Ground::Rock) c = Mix(c, Rgb(150, 140, 128), std::clamp((h - 0.72f) * 4.0f, 0.0f, 0.6f));
      }
      p.Set(x, y, c);
    }
  }
  return p;
}

Picture FlatGround(int size) {
  Picture p(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // The period is the picture's width in noise cells, 8 for a size of 256, so it repeats
      // without a seam when size is a multiple of 32.
      float n = Fractal(static_cast<float>(x) / 32.0f, static_cast<float>(y) / 32.0f, kSeed + 21, 3, size / 32);
      p.Set(x, y, Scale(Rgb(96, 124, 70), 0.85f + 0.3f * n));
    }
  return p;
}

// Bit 0 of quarter picks east over west, and quarters 0 and 1 are the northern pair. The corner is
// split into 4 x 4 cells of 125 units, two triangles each.
Model QuarterMesh(int quarter) {
  // The quarter's object stands at the tile centre; the quarter covers one 500 x 500 corner.
  const float x0 = (quarter & 1) ? 0.0f : -500.0f;
  const float z1 = (quarter < 2) ? 500.0f : 0.0f;
  const int n = 4;
  const float cell = 500.0f / n;
  Model m;
  m.AddMaterial(0xFFFFFF);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      float xa = x0 + cell * static_cast<float>(i), xb = xa + cell;
      float za = z1 - cell * static_cast<float>(j), zb = za - cell;
      // Texture coordinates span the whole tile, so four quarters share one texture: quarter 0
      // uses u and v from 0 to 0.5. v is 0 at the north edge, matching the row order of
      // TileTexture.
      auto u = [](float x) { return (x + 500.0f) / 1000.0f; };
      auto v = [](float z) { return (500.0f - z) / 1000.0f; };
      // Clockwise seen from above: south-west, north-west, north-east.
      m.Triangle({xa, 0, zb}, {xa, 0, za}, {xb, 0, za}, u(xa), v(zb), u(xa), v(za), u(xb), v(za));
      m.Triangle({xa, 0, zb}, {xb, 0, za}, {xb, 0, zb}, u(xa), v(zb), u(xb), v(za), u(xb), v(zb));
    }
  return m;
}

// The numbers must agree with KindTexture and with the kinds FieldObjects places. An unknown kind
// still gets a box, so the mesh is not empty.
Model KindMesh(int kind) {
  Model m;
  m.AddMaterial(0xFFFFFF);
  switch (kind) {
    case 0: m.Hill(0, 0, 90, 28, 5, 10, 11); break;    // hill
    case 1: m.Hill(0, 0, 160, 70, 6, 12, 23); break;   // mountain
    case 2: m.Hill(0, 0, 220, 130, 7, 14, 37); break;  // peak
    case 3:                                            // wood: a cluster of cones
      for (int i = 0; i < 7; ++i) {
        // The first cone stands in the middle; the others turn 0.9 radians at a time at distances
        // of 6, 9 or 12, which keeps the cluster irregular without random numbers.
        float a = static_cast<float>(i) * 0.9f, r = i == 0 ? 0.0f : 6.0f + static_cast<float>(i % 3) * 3.0f;
        m.Column(r * std::cos(a), r * std::sin(a), 0, 9.0f + static_cast<float>(i % 2) * 3.0f, 3.2f, 0.0f, 6);
      }
      break;
    case 4: m.Hill(0, 0, 40, 12, 3, 8, 53); break;  // rocky islet
    case 10:
      m.Box({0, 1.2f, 0}, {1.5f, 1.2f, 2.0f});
      m.Box({0, 2.7f, 0}, {1.6f, 0.3f, 2.1f});
      break;                                                  // house
    case 11: m.Box({0, 4.0f, 0}, {3.0f, 4.0f, 1.5f}); break;  // flats
    case 12:
      m.Box({0, 9.0f, 0}, {2.2f, 9.0f, 2.2f});
      m.Box({0, 18.5f, 0}, {1.4f, 0.5f, 1.4f});
      break;                                                  // office tower
    case 13: m.Box({0, 1.8f, 0}, {5.0f, 1.8f, 3.0f}); break;  // warehouse
    case 14: m.Column(0, 0, 0, 3.0f, 2.5f, 2.5f, 12); break;  // fuel tank
    case 15:                                                  // hangar
      m.Box({0, 0.2f, 0}, {4.0f, 0.2f, 5.0f});
      m.Tube(0, 0.2f, -5.0f, 5.0f, 4.0f, 4.0f, 12, true);
      break;
    case 16:
      m.Column(0, 0, 0, 8.0f, 1.0f, 0.8f, 8);
      m.Box({0, 8.8f, 0}, {1.6f, 0.8f, 1.6f});
      break;  // tower
    case 17:
      m.Box({0, 1.0f, 0}, {1.5f, 1.0f, 1.5f});
      m.Hill(0, 0, 2.2f, 4.2f, 3, 10, 5);
      break;                                                     // radar dome
    case 18: m.Box({0, 0.05f, 0}, {3.0f, 0.05f, 60.0f}); break;  // runway
    case 19:
      m.Column(0, 0, 0, 6.0f, 0.9f, 0.6f, 10);
      m.Column(0, 0, 6.0f, 7.2f, 0.8f, 0.0f, 10);
      break;
    default: m.Box({0, 1, 0}, {1, 1, 1}); break;
  }
  return m;
}

// Works in layers: base colour with noise, then slopes, windows or runway marks, and the night
// tint last because it has to darken what the earlier steps drew.
Picture KindTexture(int kind, bool night) {
  Picture p(128, 128);
  uint32_t base = 0x808080;
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 4: base = kind == 4 ? Rgb(118, 110, 96) : Rgb(96, 108, 72); break;
    case 3: base = Rgb(40, 80, 38); break;
    case 10: base = Rgb(200, 190, 170); break;
    case 11: base = Rgb(170, 170, 176); break;
    case 12: base = Rgb(120, 140, 170); break;
    case 13: base = Rgb(150, 130, 100); break;
    case 14: base = Rgb(210, 210, 200); break;
    case 15: base = Rgb(110, 118, 104); break;
    case 16: base = Rgb(190, 190, 190); break;
    case 17: base = Rgb(230, 230, 230); break;
    case 18: base = Rgb(60, 60, 62); break;
    case 19: base = Rgb(230, 230, 230); break;
  }
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      float n = Fractal(static_cast<float>(x) / 16.0f, static_cast<float>(y) / 16.0f,
                        kSeed + static_cast<uint32_t>(kind), 3, 8);
      uint32_t c = Scale(base, 0.8f + 0.35f * n);
      if (kind <= 2) {
        // Mountains: grass low (v near 1), rock above, snow at the top (v near 0).
        float v = static_cast<float>(y) / 127.0f;
        // Rock starts at v = 0.55 and is complete at 0.3.
        if (v < 0.55f) c = Mix(c, Scale(Rgb(120, 108, 94), 0.8f + 0.3f * n), std::min(1.0f, (0.55f - v) * 4));
        // Kind 0 gets no snow; on the others it is complete from v = 0.075 up to the top.
        if (kind >= 1 && v < 0.2f) c = Mix(c, Rgb(236, 238, 242), std::min(1.0f, (0.2f - v) * 8));
      }
      p.Set(x, y, c);
    }
  if (kind >= 10 && kind <= 16 && kind != 14 && kind != 15) {
    // Window rows; lit at night.
    for (int y = 8; y < 120; y += 16)
      for (int x = 6; x < 122; x += 14) {
        // A fixed pattern instead of a random draw: at y = 8 the window at x = 6 gives 146 % 5 = 1
        // and is lit, the one at x = 20 gives 244 % 5 = 4 and is dark.
        bool lit = night && ((x * 7 + y * 13) % 5) < 2;
        p.FillRect(x, y, x + 8, y + 8, lit ? Rgb(255, 220, 120) : Rgb(40, 50, 64));
      }
  }
  if (kind == 18) {
    for (int y = 0; y < 128; y += 16) p.FillRect(60, y, 68, y + 8, Rgb(230, 230, 230));
    p.FillRect(4, 0, 8, 128, Rgb(220, 220, 220));
    p.FillRect(120, 0, 124, 128, Rgb(220, 220, 220));
  }
  if (night) {
    for (uint32_t& c : p.pixels) {
      // Lit windows are recognised by their red and green values, so this test must change along
      // with the lit colour above or they would be dimmed like the walls.
      bool window = ((c >> 16) & 255) == 255 && ((c >> 8) & 255) == 220;
      if (!window) c = Mix(Scale(c, 0.35f), Rgb(10, 16, 40), 0.3f);
    }
  }
  return p;
}

// The draws come from one generator in a fixed order, so adding, removing or moving one changes
// what is placed after it. Objects are put at y = 0 throughout.
std::vector<MapObject> FieldObjects() {
  std::vector<MapObject> out;
  Rng rng{424242};
  // The field used by the sample missions: tiles 0..6 east, 0..8 south.
  for (int i = 0; i < 900; ++i) {
    float x = rng.Unit() * 7000.0f, z = -rng.Unit() * 9000.0f;
    float yaw = rng.Unit() * 2 * kPi;
    Ground g = GroundAt(x, z);
    float h = FieldHeight(x, z);
    // Position, yaw and size are drawn before the ground is examined, so changing the rules below
    // does not disturb the other candidates.
    float s = 0.8f + rng.Unit() * 0.5f;
    if (g == Ground::Rock || g == Ground::Snow) {
      int kind = h > 0.84f ? 2 : (h > 0.76f ? 1 : 0);
      // The index thins the objects out: every second candidate on rock or snow is used. Sea,
      // beach, grass and field get nothing here.
      if (i % 2 == 0) out.push_back({kind, {x, 0, z}, {s, s, s}, {0, yaw, 0}});
    } else if (g == Ground::Forest) {
      if (i % 2 == 0)
        out.push_back({3, {x, 0, z}, {s, s, s}, {0, yaw, 0}});
      else if (i % 5 == 0)
        out.push_back({0, {x, 0, z}, {s, s * 0.7f, s}, {0, yaw, 0}});
    } else if (g == Ground::Shallows && i % 6 == 0) {
      out.push_back({4, {x, 0, z}, {s, s, s}, {0, yaw, 0}});
    }
  }
  // Two towns and a port on the coast side.
  struct Town {
    float x, z;
    // Number of attempts; those falling on water or beach are skipped, so a town may end up with
    // fewer buildings.
    int count;
  };
  const Town towns[] = {{2700, -1800, 40}, {3950, -5200, 50}, {2300, -2500, 24}};
  for (const Town& t : towns) {
    for (int i = 0; i < t.count; ++i) {
      float x = t.x + (rng.Unit() - 0.5f) * 420.0f, z = t.z + (rng.Unit() - 0.5f) * 420.0f;
      Ground g = GroundAt(x, z);
      if (g == Ground::Sea || g == Ground::Shallows || g == Ground::Beach) continue;
      int r = static_cast<int>(rng.Next() % 10);
      // Out of ten draws, five give kind 10, two kind 11, and one each kinds 12, 13 and 14.
      int kind = r < 5 ? 10 : r < 7 ? 11 : r < 8 ? 12 : r < 9 ? 13 : 14;
      // Quarter turns only, so buildings stay aligned with the axes.
      float yaw = static_cast<float>(rng.Next() % 4) * kPi * 0.5f;
      out.push_back({kind, {x, 0, z}, {1, 1, 1}, {0, yaw, 0}});
    }
  }
  // An airbase: runway north-south, hangars, tower and radar.
  const float bx = 4300, bz = -3300;
  // The base is placed at fixed offsets from the runway's centre, with no ground test, so moving
  // bx and bz means checking the terrain there.
  out.push_back({18, {bx, 0, bz}, {1, 1, 1}, {0, 0, 0}});
  for (int i = 0; i < 4; ++i)
    out.push_back({15, {bx + 30, 0, bz - 30 + static_cast<float>(i) * 14}, {1, 1, 1}, {0, kPi * 0.5f, 0}});
  out.push_back({16, {bx + 24, 0, bz + 40}, {1, 1, 1}, {0, 0, 0}});
  out.push_back({17, {bx + 40, 0, bz + 60}, {1, 1, 1}, {0, 0, 0}});
  for (int i = 0; i < 3; ++i)
    out.push_back({14, {bx + 50, 0, bz - 60 + static_cast<float>(i) * 8}, {1, 1, 1}, {0, 0, 0}});
  out.push_back({19, {2150, 0, -2500}, {1, 1, 1}, {0, 0, 0}});
  return out;
}

// Layout: a 4-byte count, then 40 bytes per object holding the kind and nine floats, low byte
// first. The third object starts at 4 + 80 = 84, and an empty list gives just the zero count.
std::vector<uint8_t> EncodeMapFile(const std::vector<MapObject>& objects) {
  std::vector<uint8_t> out(4 + 40 * objects.size());
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto putf = [&](size_t at, float f) {
    uint32_t u;
    static_assert(sizeof u == sizeof f);
    // Copies the float's bits unchanged; a cast would convert the value to an integer.
    std::memcpy(&u, &f, 4);
    put(at, u);
  };
  put(0, static_cast<uint32_t>(objects.size()));
  for (size_t i = 0; i < objects.size(); ++i) {
    const MapObject& o = objects[i];
    size_t b = 4 + 40 * i;
    put(b, static_cast<uint32_t>(o.kind));
    putf(b + 4, o.position.x);
    putf(b + 8, o.position.y);
    putf(b + 12, o.position.z);
    putf(b + 16, o.scale.x);
    putf(b + 20, o.scale.y);
    putf(b + 24, o.scale.z);
    putf(b + 28, o.rotation.x);
    putf(b + 32, o.rotation.y);
    putf(b + 36, o.rotation.z);
  }
  return out;
}

namespace {
struct SkyColours {
  uint32_t zenith, horizon, below;
};
// Indices without a case get the same colours as index 0.
SkyColours SkyFor(int index) {
  switch (index) {
    case 0: return {Rgb(40, 90, 180), Rgb(170, 200, 230), Rgb(150, 170, 190)};
    case 1: return {Rgb(30, 80, 170), Rgb(150, 190, 230), Rgb(140, 160, 180)};
    case 2: return {Rgb(60, 110, 190), Rgb(200, 215, 230), Rgb(170, 180, 190)};
    case 3: return {Rgb(50, 100, 160), Rgb(190, 200, 210), Rgb(160, 165, 170)};
    case 4: return {Rgb(20, 70, 160), Rgb(130, 180, 230), Rgb(120, 150, 180)};
    case 5: return {Rgb(60, 70, 140), Rgb(250, 170, 100), Rgb(180, 120, 90)};
    case 6: return {Rgb(50, 50, 110), Rgb(255, 150, 90), Rgb(160, 100, 80)};
    case 7: return {Rgb(70, 90, 150), Rgb(240, 200, 160), Rgb(170, 150, 140)};
    case 8: return {Rgb(110, 110, 120), Rgb(190, 180, 170), Rgb(150, 145, 140)};
    case 9:
    case 14: return {Rgb(4, 6, 20), Rgb(20, 28, 60), Rgb(8, 10, 20)};
    case 10: return {Rgb(150, 150, 155), Rgb(200, 200, 200), Rgb(180, 180, 180)};
    case 11: return {Rgb(50, 55, 65), Rgb(100, 105, 110), Rgb(70, 72, 76)};
    case 12: return {Rgb(30, 30, 80), Rgb(180, 110, 120), Rgb(90, 70, 80)};
    case 13: return {Rgb(200, 205, 215), Rgb(235, 238, 242), Rgb(220, 222, 226)};
    case 15:
    case 16: return {Rgb(20, 60, 110), Rgb(60, 120, 160), Rgb(10, 30, 60)};
    case 17:
    case 18: return {Rgb(0, 0, 8), Rgb(20, 20, 50), Rgb(0, 0, 0)};
    case 23: return {Rgb(80, 130, 200), Rgb(210, 225, 240), Rgb(190, 200, 210)};
  }
  return {Rgb(40, 90, 180), Rgb(170, 200, 230), Rgb(150, 170, 190)};
}
}  // namespace

Picture SkyPicture(int index, int size) {
  SkyColours c = SkyFor(index);
  Picture p(size, size, c.below);
  const float half = static_cast<float>(size) / 2.0f;
  // These are the indices with the dark palettes in SkyFor; a new night sky has to be added in
  // both places.
  const bool night = index == 9 || index == 14 || index == 17 || index == 18;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float dx = (static_cast<float>(x) + 0.5f - half) / half, dy = (static_cast<float>(y) + 0.5f - half) / half;
      float r = std::sqrt(dx * dx + dy * dy);
      // The sky is a disc with the zenith at its centre and the horizon at its rim; pixels outside
      // keep the below colour.
      if (r > 1.0f) continue;
      // The power keeps the zenith colour wide: halfway out, only about 0.22 of the horizon is
      // mixed in.
      uint32_t col = Mix(c.zenith, c.horizon, std::pow(r, 2.2f));
      if (!night) {
        // Soft clouds, thicker towards the horizon.
        float cloud = Fractal(static_cast<float>(x) / 24.0f, static_cast<float>(y) / 24.0f,
                              kSeed + static_cast<uint32_t>(index), 4, 0);
        // Noise up to 0.55 leaves clear sky; full cloud covers 0.3 at the zenith and 0.8 at the
        // rim.
        float amount = std::clamp((cloud - 0.55f) * 3.0f, 0.0f, 1.0f) * (0.3f + 0.5f * r);
        col = Mix(col, Mix(Rgb(255, 255, 255), c.horizon, 0.3f), amount);
      } else if (((x * 131 + y * 71) % 97) == 0 && r < 0.9f) {
        // Stars follow a fixed pixel pattern and stop short of the rim.
        col = Rgb(230, 230, 255);
      }
      p.Set(x, y, col);
    }
  // The corner is what the lower half of a full dome shows.
  p.Set(0, 0, c.below);
  return p;
}

// Takes its colour from SkyFor, so it stays equal to the horizon of the sky with the same index.
Picture FieldInfoPicture(int index) {
  SkyColours c = SkyFor(index);
  // Only the first pixel of the file matters: the bottom-left one of a bottom-up bitmap.
  return Picture(8, 8, c.horizon);
}

}  // namespace databuilder
