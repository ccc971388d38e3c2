// Weapons over fuzzed definitions fired into a field of units: missiles, bombs and gun pods on
// their carriers' pylons, shells and lasers launched free, for as many steps as the input asks
// (at most kMaxSteps), with the unit index kept as in the world update. Every unit in use must
// keep a finite position and the run must end.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "battle/data/PackageDefs.h"
#include "battle/effects/Effects.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "battle/world/UnitIndex.h"
#include "engine/archive/Random.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Mesh.h"
#include "fuzz/driver/BattlePools.h"
#include "platform/gpu/RecordingDevice.h"

namespace {

constexpr int32_t kFirstWeapon = 20;
constexpr int32_t kWeapons = 6;
constexpr int32_t kField = 10;
// Bounds that keep one input to milliseconds: a longer fight or a fuller pool only repeats the
// same paths. Units launched beyond kMaxUnits (splits, gun bursts) never think and are let go
// after the step.
constexpr int32_t kMaxSteps = 150;
constexpr int32_t kMaxUnits = 160;
constexpr int32_t kTypes[] = {50, 51, 52, 53, 54, 55, 61, 62, 63, 64, 65, 70, 71, 122, 123};
// The attribute bits the weapon routines read.
constexpr uint32_t kWeaponBits = 0x1000 | 0x2000 | 0x4000 | 0x10000 | 0x20000 | 0x40000 | 0x800000 | 0x20;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return size_ ? data_[pos_++ % size_] : 0; }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  // Mostly small values, now and then a huge or negative one.
  int32_t Value() {
    const uint8_t pick = Byte();
    if (pick % 16 == 0) return Int();
    return static_cast<int8_t>(Byte()) * (pick % 3 == 0 ? 100 : 1);
  }
  float Float() { return static_cast<float>(static_cast<int16_t>(Int() & 0xFFFF)) / 64.0f; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

CMesh g_Cube;

const char kCubeX[] =
    "xof 0303txt 0032\nMesh {\n8;\n"
    "-2;-2;-2;,2;-2;-2;,-2;2;-2;,2;2;-2;,-2;-2;2;,2;-2;2;,-2;2;2;,2;2;2;;\n12;\n"
    "3;0,2,3;,3;0,3,1;,3;4,5,7;,3;4,7,6;,3;0,1,5;,3;0,5,4;,"
    "3;2,6,7;,3;2,7,3;,3;0,4,6;,3;0,6,2;,3;1,3,7;,3;1,7,5;;\n}\n";

// The field's slots are written here, the rest are the pool's.
void ClearAll() { fuzzpool::Reset(kField); }

void DefineWeapon(Reader& r, int32_t id) {
  UnitDefinition& d = g_UnitDefinitions[id];
  std::memset(&d, 0, sizeof d);
  d.typeCode = kTypes[r.Byte() % (sizeof kTypes / sizeof kTypes[0])];
  d.attributeBits = 0x8 | (static_cast<uint32_t>(r.Int()) & kWeaponBits);
  d.power = r.Value();
  d.mobility = r.Value();
  d.speed = r.Value();
  d.reload = r.Value();
  d.rangeAir = r.Value();
  d.rangeGround = r.Value();
  // A huge radius now and then: its bursts are capped, yet they fill the effect pool.
  d.rangeBlast = r.Byte() % 32 == 0 ? r.Int() : r.Value() % 16;
  d.strAir = r.Value();
  d.strGround = r.Value();
  d.multiHeadFirst = r.Value() % 4;  // splits of splits still fill the pool
  d.multiHeadSecond = r.Value();
  // Bullets and sub-munitions are mostly the other fuzzed weapons, sometimes any index at all.
  d.weapon1 = r.Byte() % 4 ? kFirstWeapon + r.Byte() % kWeapons : r.Int();
  d.weapon2 = r.Byte() % 4 ? kFirstWeapon + r.Byte() % kWeapons : r.Int();
  d.gunPower = r.Value();
  d.scale = {r.Float(), r.Float(), r.Float()};
}

void PlaceField(Reader& r) {
  UnitDefinition& air = g_UnitDefinitions[10];
  std::memset(&air, 0, sizeof air);
  air.attributeBits = 0x2 | 0x400000;
  air.gunPower = r.Value();
  UnitDefinition& surface = g_UnitDefinitions[11];
  std::memset(&surface, 0, sizeof surface);
  surface.attributeBits = 0x1 | 0x400000 | (r.Byte() & 1 ? 0x20 : 0);
  for (int32_t i = 0; i < kField; ++i) {
    CUnit& u = g_BattlePart.units[i];
    const int32_t def = i % 3 == 2 ? 11 : 10;
    u.userId = i;
    u.definitionId = def;
    u.definition = g_UnitDefinitions[def];
    u.attributes = u.definition.attributeBits | (r.Byte() % 8 == 0 ? 0x800000u : 0u);
    u.flags = r.Byte() % 8 == 0 ? 0x400u : 0u;
    u.SetMesh(&g_Cube);
    u.UpdateBounds();
    u.hp = u.maxHp = 1000 + r.Value();
    u.side = i == 0 ? 1 : static_cast<int32_t>(r.Byte() % 4);
    std::strcpy(u.name, i == 0 ? "_T_PLAYER" : "_T_ENEMY");
    u.level = r.Value();
    u.SetPosition(r.Float() * 4, 100 + r.Float(), r.Float() * 4);
    u.SetDirection(0, 0, 1);
    u.SetSpeed(static_cast<float>(r.Byte()) * 0.01f);
    u.moveDirection = {0, 0, 1};
  }
  g_BattlePart.unitCount = kField;
  for (int32_t i = 0; i < kField; ++i) {
    CUnit& u = g_BattlePart.units[i];
    const int32_t t = r.Byte() % (kField + 1);
    u.target = t < kField && t != i ? &g_BattlePart.units[t] : nullptr;
    u.keepTarget = r.Byte() & 1;
  }
}

// A weapon from a carrier: pylon weapons are hung on it ready to go, the rest fly free.
void Fire(Reader& r, int32_t step) {
  CUnit& carrier = g_BattlePart.units[1 + r.Byte() % (kField - 1)];
  const int32_t def = kFirstWeapon + r.Byte() % kWeapons;
  const int32_t type = g_UnitDefinitions[def].typeCode;
  LaunchRecord l{};
  l.position = carrier.GetWorldPosition();
  l.velocity = {r.Float() * 0.1f, r.Float() * 0.1f, 1 + r.Float() * 0.1f};
  l.parent = &carrier;
  l.definition = def;
  CUnit* w = g_BattlePart.LaunchObject(l);
  if (!w) return;
  w->side = carrier.side;
  w->networkId = step;
  if (type < 54) return;  // shells and lasers fly free
  w->target = carrier.target;
  w->state = r.Byte() % 4 == 0 ? 0 : 2;
  if (type == 70 || type == 71 || type == 122 || type == 123) {
    carrier.mountedWeapons[r.Byte() % 5] = w;
    carrier.currentSlot = r.Byte() % 3;
    carrier.ammo[carrier.currentSlot] = {r.Value(), 1, 3};
  }
}

void Check(const CUnit& u) {
  const platform::Vector3 p = u.GetPosition();
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/vke-fuzz-weapons-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) abort();
  platform::SetGpuSystemFactory([] { return std::make_unique<platform::RecordingSystem>(); });
  if (g_Graphics.InitDirect3D(0) != 1) abort();
  if (g_Cube.LoadFromMemory(nullptr, kCubeX, static_cast<int32_t>(sizeof kCubeX - 1), 0x20000) != 1) abort();
  fuzzpool::Reset(kUnitPoolSize);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r(data, size);
  vke::srand(static_cast<uint32_t>(r.Int()));
  for (int32_t i = 0; i < kWeapons; ++i) DefineWeapon(r, kFirstWeapon + i);
  PlaceField(r);
  const int32_t every = 1 + r.Byte() % 16;
  const int32_t steps = 1 + (r.Byte() | r.Byte() << 8) % kMaxSteps;
  CBattlePart& b = g_BattlePart;
  for (int32_t step = 0; step < steps; ++step) {
    if (step % every == 0 && b.unitCount < kMaxUnits) Fire(r, step);
    g_UnitIndex.Begin(b.unitCount);
    for (int32_t i = 1; i < b.unitCount && i < kMaxUnits; ++i) {
      CUnit& u = b.units[i];
      if (!(u.attributes & kUnitAttrWeapon) || (!u.GetMesh() && !u.GetSpriteTexture())) continue;
      u.Think();
      if (u.GetMesh() || u.GetSpriteTexture()) Check(u);
    }
    g_UnitIndex.End();
    for (int32_t i = kMaxUnits; i < b.unitCount; ++i) {
      b.units[i].CObject3D::Reset();
      b.units[i].Reset();
    }
    b.unitCount = std::min(b.unitCount, kMaxUnits);
    for (int32_t i = 0; i < kField; ++i)
      if (b.units[i].GetMesh()) Check(b.units[i]);
    g_EffectOccupancy.StepPool(b.effects, b.effectCursor);
  }
  ClearAll();
  return 0;
}
