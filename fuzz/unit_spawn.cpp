// Creating and launching units over fuzzed unit definitions and child tables: definitions,
// children (with loops and deep chains), flags, kinds and launch records all come from the
// input. Nothing is loaded from files; every slot is released again after each input.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"
#include "fuzz/driver/BattlePools.h"

namespace {

constexpr int32_t kDefs = 8;  // fuzzed definitions 0..7, plus whatever indices the input names

// Takes the input apart front to back. Once it runs out, reads give zero, so a short input still
// fills every field.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint32_t U32() {
    uint32_t v = 0;
    // Little-endian, and a short tail counts as the low bytes: with only 01 02 left the result is
    // 0x0201.
    for (int i = 0; i < 4 && n; ++i, --n) v |= static_cast<uint32_t>(*p++) << (8 * i);
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // Uses up four bytes though only the low 16 bits count; the result lies between -16384 and
  // 16383.5 in steps of 0.5.
  float F32() {
    // Bounded so that positions stay finite; the pool code must not rely on that for indices.
    return static_cast<float>(static_cast<int16_t>(U32() & 0xFFFF)) * 0.5f;
  }
  uint8_t U8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
};

// Static storage, because the definitions keep pointers into these tables after the input that
// filled them has returned.
ChildDefinition g_Children[kDefs][4];
ChildDefinition* g_Lists[kDefs][kChildrenPerUnit];

void ClearAll() {
  fuzzpool::Reset();
  g_BattlePart.ForgetUnitModels();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/vke-fuzz-units-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  std::memset(g_UnitDefinitions, 0, sizeof(UnitDefinition) * kDefs);
  std::memset(g_UnitDefinitionFiles, 0, sizeof(UnitDefinitionFiles) * kDefs);
  // Entries past a definition's last child stay null from here on.
  std::memset(g_Lists, 0, sizeof g_Lists);
  for (int32_t d = 0; d < kDefs; ++d) {
    UnitDefinition& u = g_UnitDefinitions[d];
    u.attributeBits = in.U32();
    u.defense = in.I32();
    u.power = in.I32();
    u.payload = in.I32();
    u.reload = in.I32();
    u.pylonBits = in.I32();
    u.weapon1 = in.I32();
    u.weapon2 = in.I32();
    u.fcsGround = in.I32();
    u.rangeAir = in.I32();
    u.rangeGround = in.I32();
    u.typeCode = in.I32();
    // Braced initialisers are evaluated left to right, so the same bytes give the same x, y and z
    // with every compiler.
    u.enginePos = {in.F32(), in.F32(), in.F32()};
    u.scale = {in.F32(), in.F32(), in.F32()};
    g_UnitDefinitionFiles[d].textureStyle = in.I32();
    // 0 to 4, the length of a row in g_Children.
    const int32_t children = in.U8() % 5;
    for (int32_t c = 0; c < children; ++c) {
      ChildDefinition& child = g_Children[d][c];
      // Left unbounded on purpose of reach: a child may name its own parent, another fuzzed
      // definition or an index outside the table.
      child.unitId = in.I32();
      child.position = {in.F32(), in.F32(), in.F32()};
      child.rotation = {in.F32() * 0.01f, in.F32() * 0.01f, in.F32() * 0.01f};
      g_Lists[d][c] = &child;
    }
    u.children = children ? g_Lists[d] : nullptr;
  }
  CBattlePart& b = g_BattlePart;
  b.eventMode = in.U8() & 1;
  b.missionIndex = in.I32();
  for (int32_t& w : b.weapons) w = in.I32();
  // The seed comes from the input too, so a failing input replays the same way.
  vke::srand(in.U32());

  // Up to 64 operations: create, launch, count changes and relabelling.
  for (int32_t op = 0; op < 64 && in.n; ++op) {
    const uint8_t what = in.U8() % 4;
    const int32_t slot = static_cast<int32_t>(in.U32() % kUnitPoolSize);
    // Null unless the slot has a mesh or a sprite, so the operations below touch only units in
    // use.
    CUnit* other = b.units[slot].GetMesh() || b.units[slot].GetSpriteTexture() ? &b.units[slot] : nullptr;
    if (what == 0) {
      UnitSpawnParams p{};
      p.kind = in.I32();
      // The remainder keeps its sign, so this runs from -9 to 9: negative and just past the fuzzed
      // definitions as well as inside them.
      p.definition = in.I32() % (kDefs + 2);
      p.level = in.I32();
      p.label = in.I32();
      p.flags = in.U32();
      p.position = {in.F32(), in.F32(), in.F32()};
      p.rotation = {in.F32() * 0.01f, in.F32() * 0.01f, in.F32() * 0.01f};
      p.parent = in.U8() & 1 ? other : nullptr;
      if (in.U8() & 1) b.PermitPlayerSlot();
      b.CreateUnit(p);
    } else if (what == 1) {
      LaunchRecord r{};
      r.position = {in.F32(), in.F32(), in.F32()};
      r.velocity = {in.F32(), in.F32(), in.F32()};
      r.parent = other;
      r.definition = in.I32() % (kDefs + 2);
      if (other) {
        other->keepTarget = in.U8() & 1;
        // Any slot will do, an empty one or the unit itself included.
        other->target = &b.units[in.U32() % kUnitPoolSize];
      }
      b.LaunchObject(r);
    } else if (what == 2 && other) {
      // Uncounted while it still has its old side, then counted under the new one; changing the
      // side first would take it out of the wrong count.
      b.UncountUnit(other);
      other->side = in.I32();
      b.CountUnit(other);
      if (in.U8() & 1) b.OnUnitDestroyed(other);
    } else if (what == 3 && other) {
      b.SetLabel(other, in.I32() % (kDefs + 1), in.I32());
      other->CObject3D::Reset();
    }
  }
  ClearAll();
  return 0;
}
