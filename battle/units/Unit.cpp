/*
 * Holds and answers for the state of one unit: control inputs, state changes, hit points, aim,
 * weapon reach and hostility. Most setters just store a value for other code to act on;
 * RequestState in particular files a change, while SetState makes it at once. A unit has two
 * parents, the game's parent field and the node's parent in the object hierarchy, and they can
 * differ. HashState feeds the simulation fields to a world hash in a fixed order, leaving out what
 * belongs to the camera or view.
 */
#include "battle/units/Unit.h"

#include <cstdint>
#include <cstring>

#include "battle/replay/Replay.h"
#include "battle/world/BattlePart.h"
#include "battle/world/WorldHash.h"

using platform::Vector3;

namespace {

// Serves getters that return a value and can also fill up to two optional outputs.
Vector3 Out2(const Vector3& v, Vector3* out, Vector3* out2) {
  if (out) *out = v;
  if (out2) *out2 = v;
  return v;
}

}  // namespace

// A unit's node lies a whole number of units from the first unit's node.
int32_t PoolIndexOfNode(const CObject3D* node) {
  if (!node) return -1;
  const auto first = reinterpret_cast<uintptr_t>(static_cast<const CObject3D*>(&g_BattlePart.units[0]));
  const auto at = reinterpret_cast<uintptr_t>(node);
  // Compared as integers because the node may lie outside the pool. The test against first must
  // come before the subtraction, which would wrap around for a lower address.
  if (at < first || (at - first) % sizeof(CUnit) != 0) return -1;
  const uintptr_t slot = (at - first) / sizeof(CUnit);
  return slot < static_cast<uintptr_t>(kUnitPoolSize) ? static_cast<int32_t>(slot) : -1;
}

CUnit::CUnit() { Reset(); }

CUnit::~CUnit() {}

// Assigning a fresh UnitFields restores the defaults of all its members, so a field added there is
// reset without a change here. The node is separate and is set up by Init.
void CUnit::Reset() {
  CObject3D::Init();
  static_cast<UnitFields&>(*this) = UnitFields{};
}

void CUnit::SetControlInputs(float roll, float pitch, float yaw) {
  rollInput = roll;
  pitchInput = pitch;
  yawInput = yaw;
}

Vector3 CUnit::GetControlInputs(Vector3* out, Vector3* out2) const {
  return Out2({rollInput, pitchInput, yawInput}, out, out2);
}

void CUnit::SetControlExtra(float throttle) { throttleInput = throttle; }

float CUnit::GetControlExtra() const { return throttleInput; }

void CUnit::SetVelocity(const Vector3& direction) { moveDirection = direction; }

Vector3 CUnit::GetVelocity(Vector3* out, Vector3* out2) const { return Out2(moveDirection, out, out2); }

// Only stores the offset and the number of steps; the position itself does not move here.
void CUnit::SetPositionCorrection(const Vector3& correction, int32_t steps) {
  positionCorrection = correction;
  correctionFrames = steps;
}

// Leaves state as it is and returns it. A second request made before the first is taken up
// replaces it.
int32_t CUnit::RequestState(int32_t newState) {
  pendingState = newState;
  statePending = 1;
  return state;
}

int32_t CUnit::SetState(int32_t newState, int32_t age) {
  int32_t previous = state;
  state = newState;
  // Keeps a request that is still flagged from bringing back another state: it now names the new
  // one.
  pendingState = newState;
  // A negative age keeps the counter running, as ToyboxBattery does with -1 for a launched object.
  if (age >= 0) userCounter = age;
  return previous;
}

int32_t CUnit::GetState() const { return state; }

void CUnit::SetHp(int32_t newHp, int32_t max) {
  // A negative value refills to the maximum held before this call, since max is stored afterwards.
  hp = newHp < 0 ? maxHp : newHp;
  if (max > 0) maxHp = max;
}

float CUnit::GetHpRatio() const {
  if (maxHp == 0) return 0;
  float r = static_cast<float>(hp) / static_cast<float>(maxHp);
  // A unit with hit points left never reads as empty: 1 of 1000 gives 0.011, not 0.001. The ratio
  // has no upper limit here.
  if (hp > 0 && r < 0.011f) return 0.011f;
  if (r < 0) return 0;
  return r;
}

float CUnit::AddHpPercent(int32_t percent) {
  // Worked in 64 bits so that a large maximum times the percentage cannot overflow. The division
  // drops the fraction: 5 percent of 30 adds 1.
  int64_t v = static_cast<int64_t>(hp) + static_cast<int64_t>(percent) * maxHp / 100;
  if (v > maxHp) v = maxHp;
  if (v < 0) v = 0;
  hp = static_cast<int32_t>(v);
  return GetHpRatio();
}

int32_t CUnit::GetHpLoss() const { return maxHp - hp; }

void CUnit::SetCountdown(int32_t steps) { invulnerableFrames = steps; }

// Sets the game's parent only. The node hierarchy is untouched, so the unit is not carried along
// until CObject3D::SetParent links it.
void CUnit::SetParent(CUnit* unit) { parent = unit; }

CUnit* CUnit::GetParent() const { return parent; }

int32_t CUnit::GetTargetIndex() const { return PoolIndexOfNode(target); }

int32_t CUnit::GetNodeParentIndex() const { return PoolIndexOfNode(CObject3D::GetParent()); }

// The range 0..20000 that StepEngine keeps becomes 0..2.
float CUnit::GetEngineLevel() const { return static_cast<float>(engineLevel) * 0.0001f; }

int32_t CUnit::SetWeaponStopped(int32_t slot, int8_t value) {
  if (slot < 0 || slot > 3) return -1;
  weaponStopped[slot] = value;
  return 0;
}

// Turns the stick inputs into a deflection for one engine, scaled by the definition's vector value
// in hundredths.
Vector3 CUnit::GetVectorOffset(Vector3* out, int32_t engine) const {
  float c = static_cast<float>(definition.vector) * 0.01f;
  Vector3 v;
  // With enginePos2.z at 0 only pitch counts. Otherwise roll moves the two engines opposite ways:
  // with vector 30 and full roll alone, engine 1 gets x = 0.2 and the other -0.2, while yaw turns
  // both the same way.
  if (enginePos2.z == 0) {
    v = {c * -0.5f * pitchInput, 0, 0};
  } else if (engine == 1) {
    v = {c * (rollInput * 2.0f / 3.0f - pitchInput * 0.5f), c * yawInput / 3.0f, 0};
  } else {
    v = {c * (-pitchInput * 0.5f - rollInput * 2.0f / 3.0f), c * yawInput / 3.0f, 0};
  }
  if (out) *out = v;
  return v;
}

// Turns a direction and up vector by the view angles; a null input means the unit's own axis.
// Direction and up should be at right angles, or the side axis built from them is not
// perpendicular to the direction.
void CUnit::GetAimAxes(Vector3* outDirection, Vector3* outUp, const Vector3* direction, const Vector3* up) {
  Vector3 d = direction ? *direction : GetDirection();
  Vector3 u = up ? *up : GetUpVector();
  platform::Matrix m;
  Vector3 d1, s;
  // Yaw comes first, about up. The yawed direction turned a quarter turn about up then gives the
  // side axis, and pitch turns both vectors about it, so they keep their angle to each other.
  platform::MatrixRotationAxis(&m, &u, viewYaw);
  platform::Vec3TransformCoord(&d1, &d, &m);
  platform::MatrixRotationAxis(&m, &u, 1.5707964f);
  platform::Vec3TransformCoord(&s, &d1, &m);
  platform::MatrixRotationAxis(&m, &s, viewPitch);
  Vector3 od, ou;
  platform::Vec3TransformCoord(&od, &d1, &m);
  platform::Vec3TransformCoord(&ou, &u, &m);
  // Written last and from locals, so an output may be the same vector as an input.
  if (outDirection) *outDirection = od;
  if (outUp) *outUp = ou;
}

Vector3 CUnit::GetFuturePosition(Vector3* out, int32_t steps) {
  Vector3 p;
  // Slot 0 takes its position from the replay when there is one to peek at. An x of 0 falls
  // through to the straight-line estimate, which at speed 0.05 and 60 steps lies 3 units ahead.
  if (this == &g_BattlePart.units[0]) {
    p = g_Replay.PeekPosition(steps);
    if (p.x != 0) {
      if (out) *out = p;
      return p;
    }
  }
  Vector3 pos = GetPosition();
  Vector3 dir = GetDirection();
  float k = static_cast<float>(steps) * GetSpeed();
  p = {pos.x + k * dir.x, pos.y + k * dir.y, pos.z + k * dir.z};
  if (out) *out = p;
  return p;
}

// Gives the reach against other, or 0 when it cannot be engaged. A weapon unit uses its own
// definition, other units that of the weapon in the current slot.
int32_t CUnit::GetWeaponRange(const CUnit* other) const {
  const UnitDefinition* weapon = nullptr;
  if (attributes & kUnitAttrWeapon) {
    weapon = &definition;
  } else {
    // Also guards the ammo lookup further down, which uses the same slot.
    if (currentSlot < 0 || currentSlot > 2) return 0;
    int32_t id = weaponIds[currentSlot];
    if (id < 0 || id >= kUnitDefinitionCount) return 0;
    weapon = &g_UnitDefinitions[id];
  }
  if (!other) return 0;
  if (name[0] == 0) return 0;
  // Units that share a name do not engage each other, and a unit without a name engages nobody.
  // The length limit keeps the comparison inside the array.
  if (std::strncmp(name, other->name, sizeof(name)) == 0) return 0;
  if (flightState[kFlightJammed] != 0) return 0;
  if (other->attributes & kUnitAttrUnlock) return 0;
  if (!(attributes & kUnitAttrWeapon) && ammo[currentSlot].count == 0) return 0;
  // Integer division: a range of 1000 gives 333.
  return (other->attributes & kUnitAttrAircraft) ? weapon->rangeAir / 3 : weapon->rangeGround / 3;
}

// Tells whether other may be picked as a target. An empty pool slot has no mesh and is turned down
// first, so callers can walk the whole pool without checking.
int32_t CUnit::IsHostileTarget(const CUnit* other) const {
  if (!other || !other->GetMesh()) return 0;
  if (other->side == side) return 0;
  if ((other->flags & kUnitFlagEventLayer) != (flags & kUnitFlagEventLayer)) return 0;
  // A unit whose last attacker is this one is passed over, which spreads the attacks over several
  // targets.
  if (other->lastAttacker == this) return 0;
  if (other->attributes & kUnitAttrWeapon) return 0;
  if (other == this || other == parent) return 0;
  return 1;
}

namespace {

// Goes member by member instead of over the raw struct, so padding bytes stay out of the hash. The
// names go in at full array size, bytes after the terminator included.
void HashDefinition(CWorldHash* h, const UnitDefinition& d) {
  h->Bytes(d.name, sizeof(d.name));
  h->Bytes(d.selectionName, sizeof(d.selectionName));
  h->Bytes(d.briefingName, sizeof(d.briefingName));
  const int32_t words[] = {d.stability, d.mobility,  d.defense,  d.power,          d.vector,          d.payload,
                           d.fcsAir,    d.fcsGround, d.gunPower, d.gunSpeed,       d.pylonBits,       d.weapon1,
                           d.weapon2,   d.hudSize,   d.reload,   d.rangeAir,       d.rangeGround,     d.rangeBlast,
                           d.strAir,    d.strGround, d.speed,    d.multiHeadFirst, d.multiHeadSecond, d.typeCode};
  for (int32_t w : words) h->I32(w);
  h->U32(d.attributeBits);
  const Vector3* vectors[] = {&d.wingPos,         &d.enginePos, &d.gunPos,   &d.mainWeaponPos, &d.subWeaponPos,
                              &d.centerWeaponPos, &d.gearFront, &d.gearRear, &d.scale};
  for (const Vector3* v : vectors) h->Vec3(*v);
}

}  // namespace

// The order of the calls is part of the result: worlds can only be compared if both were hashed
// with the same sequence, so a new simulation field must be added on all sides alike.
void CUnit::HashState(CWorldHash* h) const {
  // The node: whether it is in use, its transform, speed, hierarchy and user words.
  h->I32(GetMesh() ? 1 : 0);
  h->I32(GetSpriteTexture() ? 1 : 0);
  h->Vec3(GetPosition());
  h->Vec3(GetRotation());
  h->Vec3(GetScale());
  h->Vec3(GetPivot());
  h->Vec3(const_cast<CUnit*>(this)->GetDirection());
  h->Vec3(GetUpVector());
  h->F32(GetSpeed());
  // The parent goes in as a pool index, since an address would differ from one run to the next.
  h->I32(GetNodeParentIndex());
  h->I32(GetOwnVisible());
  h->I32(userCounter);
  h->I32(userId);

  h->F32(rollInput);
  h->F32(pitchInput);
  h->F32(yawInput);
  h->Vec3(moveDirection);
  h->F32(throttleInput);
  const int32_t words1[] = {state, pendingState,       statePending,  hp,
                            maxHp, invulnerableFrames, behaviourWord, engineLevel};
  for (int32_t w : words1) h->I32(w);
  h->F32(pathInertia);
  h->Vec3(positionCorrection);
  h->I32(correctionFrames);
  h->I32(removeCountdown);
  h->I32(level);
  h->I32(side);
  // Stops at the terminator, so leftovers of a longer earlier name do not change the hash.
  h->Bytes(name, strnlen(name, sizeof(name)));
  h->U32(flags);
  h->I32(label);
  h->I32(definitionId);
  h->U32(attributes);
  h->I32(vapourState);
  h->Vec3(trailPoint);
  h->Vec3(vapourVector);
  h->EffectRef(trailEffect);
  h->EffectRef(vapourCount);
  // cameraMode is the camera's.
  h->I32(lazy);
  h->I32(duck);
  h->I32(defensive);
  h->I32(important);
  HashDefinition(h, definition);
  h->I32(originalParam);
  for (int32_t w : weaponIds) h->I32(w);
  h->I32(currentSlot);
  h->Bytes(weaponStopped, sizeof(weaponStopped));
  h->F32(throttleMin);
  h->F32(throttleMax);
  h->I32(spawnDefinitionId);
  h->Vec3(scriptStick);
  h->I32(scriptStickFrames);
  h->F32(scriptSpeed);
  h->I32(scriptButtonHeld);
  h->I32(scriptButtonPressed);
  // viewYaw, viewPitch and viewRoll are the view's.
  h->I32(lockHold);
  h->Vec3(aimPoint);
  h->Vec3(enginePos);
  h->Vec3(enginePos2);
  // Words from kFlightAlarm on are left out, so a change in them does not show in the hash.
  for (int32_t i = 0; i < kFlightAlarm; ++i) h->I32(flightState[i]);
  const int16_t shorts[] = {killIndicator, damageIndicator, hitIndicator,  lastHitKind,  lastHitLabel,
                            lastHitIndex,  lastHitDamage,   missIndicator, foxIndicator, fireData[0],
                            fireData[1],   fireData[2],     lockIndicator, flightWord};
  for (int16_t s : shorts) h->I16(s);
  h->I32(isTarget);
  h->I32(isGuard);
  h->UnitRef(target);
  h->UnitRef(parent);
  h->UnitRef(lastAttacker);
  h->Vec3(steerVector);
  h->I32(keepTarget);
  for (int32_t w : params) h->I32(w);
  for (int32_t w : work) h->I32(w);
  h->I32(randomDelay);
  h->I32(searchCountdown);
  for (int32_t w : fireTimers) h->I32(w);
  h->Vec3(homePosition);
  h->Vec3(homeVector);
  for (const CUnit* m : mountedWeapons) h->UnitRef(m);
  for (const UnitAmmo& a : ammo) {
    h->I32(a.count);
    h->I32(a.perMount);
    h->I32(a.max);
  }
}
