// The flight model over fuzzed performance values, gun and weapon settings and control inputs:
// the steps the input asks for (at most kMaxSteps, so that one input takes milliseconds) of the
// player and of a computer aircraft must keep finite positions.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "battle/data/PackageDefs.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"
#include "fuzz/driver/BattlePools.h"

namespace {

// Turns one input into a two-aircraft fight and aborts when a position or speed stops being
// finite. A reader hands out the input's bytes in sequence to fill two unit definitions, then the
// two units copied from them, then the controls of every step. Both aircraft live in the global
// battle state, so definitions must be written before the units, and both units before they target
// each other. After each step the results are checked and whatever was launched is cleared.
constexpr int32_t kMaxSteps = 1000;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int32_t Int() {
    uint32_t v = 0;
    // Lowest byte first: 01 02 00 00 gives 513. The cast to unsigned keeps a high top byte from
    // shifting into a sign bit.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  // Small values are the interesting ones for most fields.
  int32_t Small() { return static_cast<int8_t>(Byte()) * (Byte() % 4 == 0 ? 1000 : 1); }
  float Float() {
    int32_t v = Int();
    float f;
    std::memcpy(&f, &v, sizeof f);
    // NaN and infinity become 0 and the rest stays strictly between -1000 and 1000 (2500.5 gives
    // 500.5), so a bad position later comes from the model, not from the input.
    return std::isfinite(f) ? std::fmod(f, 1000.0f) : 0.0f;
  }
  // Wraps round to the start when the bytes run out, so a short input still drives a long run; an
  // empty one reads as zeros.
  uint8_t Byte() { return size_ ? data_[pos_++ % size_] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void Check(CUnit& u) {
  platform::Vector3 p = u.GetPosition();
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(u.GetSpeed())) abort();
}

void Define(Reader& r, int32_t id) {
  UnitDefinition& d = g_UnitDefinitions[id];
  // Fields not drawn below would otherwise keep values from an earlier input.
  std::memset(&d, 0, sizeof d);
  d.stability = r.Small();
  d.mobility = r.Small();
  d.power = r.Int() % 70000;
  d.vector = r.Small();
  d.fcsAir = r.Small();
  d.fcsGround = r.Small();
  d.gunPower = r.Int();
  d.gunSpeed = r.Small();
  // The remainder keeps its sign, so this covers -1099 to 1099, negative numbers included.
  d.weapon1 = r.Int() % 1100;
  d.attributeBits = static_cast<uint32_t>(r.Int());
  d.gunPos = {r.Float(), r.Float(), r.Float()};
  d.mainWeaponPos = {r.Float(), r.Float(), r.Float()};
  d.wingPos = {r.Float(), r.Float(), r.Float()};
  d.rangeAir = r.Int();
  d.rangeGround = r.Int();
  d.reload = r.Small();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r(data, size);
  // The two aircraft are written here, what they launch is the pool's.
  fuzzpool::Reset(2);
  g_BattlePart.unitCount = 2;
  // Seeded from the input, so that a failing input fails again the same way.
  vke::srand(static_cast<uint32_t>(r.Int()));
  Define(r, 10);
  Define(r, 11);
  for (int32_t i = 0; i < 2; ++i) {
    CUnit& u = g_BattlePart.units[i];
    u.userId = i;
    u.definitionId = 10 + i;
    u.definition = g_UnitDefinitions[10 + i];
    u.attributes = u.definition.attributeBits;
    u.flags = static_cast<uint32_t>(r.Int()) & 0x1080100;
    u.level = r.Small();
    u.hp = u.maxHp = 1000;
    u.side = i + 1;
    std::strcpy(u.name, i ? "_T_ENEMY" : "_T_PLAYER");
    u.weaponIds[0] = r.Int() % 1100;
    u.ammo[0] = {r.Small(), r.Small(), r.Small()};
    u.SetPosition(0.0f, 300.0f + 50.0f * i, 0.0f);
    u.SetSpeed(std::fabs(r.Float()) * 0.001f);
    u.moveDirection = {0.0f, 0.0f, 1.0f};
    u.originalParam = r.Int();
    u.scriptButtonHeld = r.Int();
    u.scriptButtonPressed = r.Int();
    u.scriptSpeed = r.Float();
  }
  g_BattlePart.units[0].target = &g_BattlePart.units[1];
  g_BattlePart.units[1].target = &g_BattlePart.units[0];
  int32_t held[32] = {}, pressed[32] = {};
  // From 1 to 1000 steps: two bytes of 255 make 65535, whose remainder 535 gives 536.
  const int32_t steps = 1 + (r.Byte() | r.Byte() << 8) % kMaxSteps;
  for (int32_t step = 0; step < steps; ++step) {
    for (int32_t b : {8, 9, 13}) {
      held[b] = r.Byte() & 1;
      pressed[b] = r.Byte() % 7 == 0;
    }
    platform::Vector3 c1{r.Float() * 0.002f, r.Float() * 0.002f, r.Float() * 0.002f};
    platform::Vector3 c2{0.0f, 0.0f, r.Float() * 0.002f};
    CUnit& player = g_BattlePart.units[0];
    CUnit& other = g_BattlePart.units[1];
    if (player.state < 900) player.UpdateFlightModel(held, pressed, c1, c2);
    if (other.state < 900) {
      // The second aircraft alternates between its own pad control on odd steps and the player's
      // buttons, with the two vectors swapped, on even ones.
      if (step % 2)
        other.UpdatePadFlight();
      else
        other.UpdateFlightModel(held, pressed, c2, c1);
    }
    Check(player);
    Check(other);
    // Shells and released weapons are not flown here: clear them so the pool never fills.
    for (int32_t i = 2; i < g_BattlePart.unitCount; ++i) {
      CUnit& u = g_BattlePart.units[i];
      bool mounted = false;
      // Weapons still mounted stay, since the aircraft point at them.
      for (CUnit* m : player.mountedWeapons) mounted |= m == &u;
      for (CUnit* m : other.mountedWeapons) mounted |= m == &u;
      if (mounted) continue;
      u.CObject3D::Reset();
      u.Reset();
    }
  }
  return 0;
}
