// The battle's network messages from peers into a populated pool: each message is a type
// chosen from the battle's (or any other), a source member and a payload, all from the input.
// After the drain the pool must hold at most its slots, ids of owners in range and finite
// positions. Input: { type selector u8, source u8, length u16 LE, payload[length] } repeated.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "battle/world/NetworkRecords.h"
#include "engine/archive/Random.h"
#include "engine/session/Session.h"
#include "fuzz/driver/BattlePools.h"

namespace {

constexpr int32_t kTypes[] = {kNetUnitStates, kNetLaunch,      kNetAttachedLaunch, kNetSpriteObjects, kNetDamage,
                              kNetKill,       kNetUnitRemoved, kNetJoined,         kNetLeft,          kNetServerNotice};
constexpr int32_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

void ClearPool() {
  CBattlePart& b = g_BattlePart;
  fuzzpool::Reset();
  b.networkSerial = 0;
  for (int32_t& f : b.memberFrames) f = 0;
}

void Define() {
  std::memset(g_UnitDefinitions, 0, sizeof(UnitDefinition) * 16);
  std::memset(g_UnitDefinitionFiles, 0, sizeof(UnitDefinitionFiles) * 16);
  g_UnitDefinitions[1].attributeBits = kUnitAttrAircraft;
  g_UnitDefinitions[1].defense = 100;
  g_UnitDefinitions[2].attributeBits = kUnitAttrGround;
  g_UnitDefinitions[2].defense = 100;
  g_UnitDefinitions[3].attributeBits = kUnitAttrWeapon;
  g_UnitDefinitions[3].typeCode = 50;
  g_UnitDefinitions[4].attributeBits = kUnitAttrWeapon;
  g_UnitDefinitions[4].typeCode = 54;
  g_UnitDefinitions[5].attributeBits = kUnitAttrWeapon;
  g_UnitDefinitions[5].typeCode = 52;
  g_UnitDefinitions[6].attributeBits = kUnitAttrGround;
  g_UnitDefinitionFiles[6].textureStyle = 0x50;
  g_UnitDefinitions[7].attributeBits = kUnitAttrObject;
  g_UnitDefinitions[8].attributeBits = kUnitAttrWeapon;
  g_UnitDefinitions[8].typeCode = 53;
}

// The own aircraft, a few own units and the units of members 1 to 3, some of them children.
void Populate() {
  CBattlePart& b = g_BattlePart;
  b.PermitPlayerSlot();
  UnitSpawnParams p{};
  p.kind = 1;
  p.definition = 1;
  CUnit* own = b.CreateUnit(p);
  if (own) own->networkId = 0;
  for (int32_t m = 1; m <= 3; ++m)
    for (int32_t serial = 0; serial < 6; ++serial) {
      p.kind = 2;
      p.definition = 1 + serial % 2;
      p.position = {static_cast<float>(m * 10), 5, static_cast<float>(serial * 10)};
      CUnit* u = b.CreateUnit(p);
      if (!u) continue;
      u->networkId = (m << 16) | serial;
      if (serial == 5) u->CObject3D::SetParent(b.FindNetworkUnit((m << 16) | 1));
    }
}

bool Healthy() {
  const CBattlePart& b = g_BattlePart;
  if (b.unitCount < 0 || b.unitCount > kUnitPoolSize) return false;
  for (int32_t i = 0; i < b.unitCount; ++i) {
    const CUnit& u = b.units[i];
    if (!u.GetMesh() && !u.GetSpriteTexture()) continue;
    if (u.networkId < -1 || (u.networkId >= 0 && NetOwner(u.networkId) >= 20)) return false;
    const platform::Vector3 w = u.GetWorldPosition();
    if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.z)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/vke-fuzz-net-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) abort();
  // The battle as the host of a session nobody joins: what it sends comes back to its queue and
  // is drained with the rest.
  if (g_Session.Open(nullptr, 0, kSessionModeServer, 1, "Host", "Blue") != 1) abort();
  Define();
  g_BattlePart.networkGame = 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ClearPool();
  vke::srand(0);
  Populate();
  uint8_t payload[kSessionMaxPayload];
  int32_t queued = 0;
  size_t at = 0;
  while (at + 4 <= size) {
    const uint8_t selector = data[at];
    const int32_t type = selector < 2 * kTypeCount ? kTypes[selector % kTypeCount] : selector - 128;
    const int32_t source = data[at + 1] % 24;
    int32_t length = data[at + 2] | (data[at + 3] << 8);
    at += 4;
    if (length > kSessionMaxPayload) length = kSessionMaxPayload;
    if (static_cast<size_t>(length) > size - at) length = static_cast<int32_t>(size - at);
    std::memcpy(payload, data + at, static_cast<size_t>(length));
    at += static_cast<size_t>(length);
    g_Session.PostLocal(source, type, kNetMask, payload, length);
    // The queue holds 127 messages: drain before it overflows, as the world step would.
    if (++queued == 100) {
      g_BattlePart.ReceiveNetwork();
      queued = 0;
    }
  }
  g_BattlePart.ReceiveNetwork();
  if (!Healthy()) abort();
  return 0;
}
