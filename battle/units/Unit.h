#pragma once
// The battle's one game object: every aircraft, vehicle, ship, building, weapon in flight and
// effect unit. A scene node extended by the game state that the think, flight, weapon and
// behaviour routines, the HUD, the network code and the script read and write.
#include <cstdint>

#include "battle/data/PackageDefs.h"
#include "engine/graphics/Object3D.h"
#include "platform/math/Math.h"

class CEffect;
class CUnit;
class CWorldHash;

// Behaviour states.
enum : int32_t {
  kStateStandard = 0,
  kStateStationary = 1,  // ships; weapon units: mounted and ready
  kStateReleased = 2,    // weapon units in flight
  kStateNapalm = 3,
  kStateStraight = 20,
  kStateStraight2 = 21,
  kStateParked = 30,
  kStateLost = 99,  // weapon units: target lost, or gun pod empty
  kStateTakeOff = 100,
  kStateTakeOffRun = 101,
  kStateReinforcement = 102,
  kStatePadFlight = 200,
  kStateBurning = 900,  // and above: no more damage is taken
  kStateDying = 980,    // above: effect units of such an owner are released
  kStateSuspended = 990,
  kStateCrashing = 998,
  kStateDestroyed = 999,
};

// Run-time flag word (CUnit::flags); the low bits are the placement flags.
enum : uint32_t {
  kUnitFlagObject = 0x1,
  kUnitFlagTarget = 0x2,
  kUnitFlagFriend = 0x4,
  kUnitFlagGuard = 0x10,
  kUnitFlagNotCounted = 0x20,  // also the placement flag NoCount
  kUnitFlagPlayerLoadout = 0x100,
  kUnitFlagNoAutoTarget = 0x200,
  kUnitFlagBarrier = 0x400,
  kUnitFlagPriorityGround = 0x800,
  kUnitFlagPriorityAir = 0x1000,
  kUnitFlagPriorityTarget = 0x2000,
  kUnitFlagPriorityNonTarget = 0x4000,
  kUnitFlagInvulnerableStart = 0x20000,
  kUnitFlagNoGravity = 0x80000,
  kUnitFlagEventLayer = 0x1000000,
  kUnitFlagPlayerLoadout2 = 0x2000000,
  kUnitFlagNoChildren = 0x10000000,
};

// Attribute bits of CUnit::attributes that the battle tests, beyond those of PackageDefs.h.
constexpr uint32_t kUnitAttrProjectile = kUnitAttrBallistic;  // shells, beams, grenades
constexpr uint32_t kUnitAttrScreenSprite = 0x40000000;        // made by the script's createsprite

// Indicator words of CUnit::flightState.
enum : int32_t {
  kFlightAimedAt = 0,
  kFlightLockedBy = 1,
  kFlightIncomingMissile = 2,
  kFlightJammed = 3,
  kFlightArea = 4,
  kFlightStalled = 5,
  kFlightInRange = 6,
  kFlightAlarm = 7,  // the HUD's alarm repeats; left out of the world hash
  kFlightStateWords = 8,
};

struct UnitAmmo {
  int32_t count;
  int32_t perMount;
  int32_t max;
};

// The unit's own fields, in order, with their reset defaults. A base of CUnit so that
// CUnit::Reset can restore every field at once.
struct UnitFields {
  float rollInput = 0;
  float pitchInput = 0;
  float yawInput = 0;
  platform::Vector3 moveDirection{};
  float throttleInput = 0;
  int32_t state = 0;
  int32_t pendingState = 0;
  int32_t statePending = 0;
  int32_t hp = 0;
  int32_t maxHp = 0;
  int32_t invulnerableFrames = 0;
  int32_t behaviourWord = 0;
  int32_t engineLevel = 10000;
  float pathInertia = 0;
  platform::Vector3 positionCorrection{};
  int32_t correctionFrames = 0;
  int32_t networkId = -1;
  int32_t removeCountdown = -1;
  int32_t level = 0;
  int32_t side = 0;
  char name[64] = {};
  uint32_t flags = 0;
  int32_t label = 0;
  int32_t definitionId = -1;
  uint32_t attributes = 0;
  int32_t vapourState = 0;
  platform::Vector3 trailPoint{};
  platform::Vector3 vapourVector{};
  CEffect* trailEffect = nullptr;
  CEffect* vapourCount = nullptr;
  int32_t cameraMode = 1;
  int32_t lazy = 0;
  int32_t duck = 0;
  int32_t defensive = 0;
  int32_t important = 0;
  UnitDefinition definition{};
  int32_t originalParam = 0;
  int32_t weaponIds[3] = {};
  int32_t currentSlot = 0;
  int8_t weaponStopped[4] = {};
  float throttleMin = -1.0f;
  float throttleMax = 1.0f;
  int32_t spawnDefinitionId = 0;
  platform::Vector3 scriptStick{};
  int32_t scriptStickFrames = 0;
  float scriptSpeed = 0.5f;
  int32_t scriptButtonHeld = 0;
  int32_t scriptButtonPressed = 0;
  float viewYaw = 0;
  float viewPitch = 0;
  float viewRoll = 0;
  int32_t lockHold = 0;
  platform::Vector3 aimPoint{};
  platform::Vector3 enginePos{};
  platform::Vector3 enginePos2{};
  int32_t flightState[kFlightStateWords] = {};
  int16_t killIndicator = 0;
  int16_t damageIndicator = 0;
  int16_t hitIndicator = 0;
  int16_t lastHitKind = 0;
  int16_t lastHitLabel = 0;
  int16_t lastHitIndex = 0;
  int16_t lastHitDamage = 0;
  int16_t missIndicator = 0;
  int16_t foxIndicator = 0;
  int16_t fireData[3] = {};
  int16_t lockIndicator = 0;
  int16_t flightWord = 0;
  int32_t isTarget = 0;
  int32_t isGuard = 0;
  CUnit* target = nullptr;
  CUnit* parent = nullptr;
  CUnit* lastAttacker = nullptr;
  platform::Vector3 steerVector{};
  int32_t keepTarget = 0;
  int32_t params[8] = {};
  int32_t work[8] = {};
  int32_t randomDelay = 0;
  int32_t searchCountdown = 0;
  int32_t fireTimers[3] = {};
  platform::Vector3 homePosition{};
  platform::Vector3 homeVector{};
  CUnit* mountedWeapons[5] = {};
  UnitAmmo ammo[3] = {};
};

// The base's userCounter is the state age and its userId the pool index (0 also in a slot never
// used). CUnit::SetParent and CUnit::GetParent name the owner unit (`parent`) and hide the
// scene-node parent: reach that one as CObject3D::SetParent and CObject3D::GetParent.
class CUnit : public CObject3D, public UnitFields {
 public:
  // --- Unit object (Unit.cpp) ---
  CUnit();
  ~CUnit();
  CUnit(const CUnit&) = delete;
  CUnit& operator=(const CUnit&) = delete;

  // Re-initialises the base and every field; frees none of the base's resources.
  void Reset();

  void SetControlInputs(float roll, float pitch, float yaw);
  // (roll, pitch, yaw).
  platform::Vector3 GetControlInputs(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr) const;
  void SetControlExtra(float throttle);
  float GetControlExtra() const;
  void SetVelocity(const platform::Vector3& direction);
  platform::Vector3 GetVelocity(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr) const;
  void SetPositionCorrection(const platform::Vector3& correction, int32_t steps);
  // The current state; the change happens at the end of the next think step.
  int32_t RequestState(int32_t newState);
  // The previous state. A negative age keeps the state age.
  int32_t SetState(int32_t newState, int32_t age);
  int32_t GetState() const;
  void SetHp(int32_t newHp, int32_t max);
  float GetHpRatio() const;
  float AddHpPercent(int32_t percent);
  int32_t GetHpLoss() const;
  void SetCountdown(int32_t steps);
  void SetParent(CUnit* unit);
  CUnit* GetParent() const;
  int32_t GetTargetIndex() const;
  int32_t GetNodeParentIndex() const;
  float GetEngineLevel() const;
  // 0, or -1 for a slot outside 0..3.
  int32_t SetWeaponStopped(int32_t slot, int8_t value);
  platform::Vector3 GetVectorOffset(platform::Vector3* out, int32_t engine) const;
  void GetAimAxes(platform::Vector3* outDirection, platform::Vector3* outUp,
                  const platform::Vector3* direction = nullptr, const platform::Vector3* up = nullptr);
  platform::Vector3 GetFuturePosition(platform::Vector3* out, int32_t steps);

  // Lock range of the current weapon against the target, 0 when it cannot engage it.
  int32_t GetWeaponRange(const CUnit* other) const;
  // 1 when `other` may be hit or chosen by this unit.
  int32_t IsHostileTarget(const CUnit* other) const;

  // The world state of the unit for WorldHash: fields in order, pointers as pool indices, the
  // node's transform and speed; what only the view writes stays out.
  void HashState(CWorldHash* hash) const;

  // --- Think, targeting and player control (UnitThink.cpp) ---
  // -1 when the slot is not in use, else 0.
  int32_t Think();
  void ChooseLockTarget(const int32_t* held);
  int32_t ControlPlayer();
  // One step of the player's input as the flight model takes it: buttons (128 held) and the
  // six analog inputs in0..in5, read live or from the replay.
  struct PlayerInput {
    int32_t held[32];
    int32_t pressed[32];
    float axis[6];
  };
  // Devices or the replay frame, clamps, the stick settings, the pad type, the replay's
  // quantisation and, in state 0, the throttle and rudder buttons. Always 1.
  int32_t ReadPlayerInput(PlayerInput* out);
  // Smooths the look-around view towards the locked target or the second stick.
  void TurnView(float lookX, float lookY);
  // Where others aim at this unit: the position of an aircraft, else its aim point.
  platform::Vector3 AimPointInWorld();
  using Behaviour = int32_t (CUnit::*)();
  // The behaviour routine of a definition type code.
  static Behaviour BehaviourOf(int32_t typeCode);

  // The nearest enemy by the unit's priorities, as its thinking takes one.
  void SearchTarget();

  // --- Flight integration, damage and weapon launching (UnitFlight.cpp) ---
  // Angles in radians.
  void IntegrateFlight(float pitch, float roll, float yaw, float sink);
  // The remaining hp.
  int32_t TakeHit(int32_t damage, int32_t weapon, CUnit* attacker);
  // weapon -1 = none. The remaining hp.
  int32_t ApplyDamage(int32_t damage, int32_t weapon, int32_t attackerId);
  // 0, or -1 when nothing was mounted.
  int32_t LaunchWeapon(int32_t slot, int32_t mountFlags);
  void RefillAndLaunch(int32_t percent);

  // --- Weapon unit behaviours (WeaponUnits.cpp) ---
  int32_t UpdateMissile();
  int32_t UpdateBomb();
  int32_t UpdateGunMount();
  int32_t UpdateShell();
  int32_t UpdateLaser();
  // 0 nothing, 1 ground hit, 3 unit hit (plus 1 for a proximity detonation).
  int32_t TestWeaponHit(const platform::Vector3& start, const platform::Vector3& end, float radius);
  // 1 when a unit was damaged.
  int32_t ExplodeWeapon(const platform::Vector3& position, const platform::Vector3& direction, int32_t effects);
  void SplitMultiHead();
  void ReportHitToOwner(CUnit* hit, int32_t damage, int32_t hitSide, int32_t hitLabel);

  // --- Flight model and motion helpers (FlightModel.cpp) ---
  // held and pressed: one word per logical button (32).
  int32_t UpdateFlightModel(const int32_t* held, const int32_t* pressed, platform::Vector3 c1, platform::Vector3 c2);
  int32_t UpdatePadFlight();
  void FireWeapons(const int32_t* held, const int32_t* pressed);
  // -1 without fire control, else 0.
  int32_t UpdateLockOn();
  void UpdateVapourEffect();
  int32_t UpdateWreck(const int32_t* held, const int32_t* pressed, platform::Vector3 c1, platform::Vector3 c2);
  int32_t UpdateCrash(const int32_t* held, const int32_t* pressed, platform::Vector3 c1, platform::Vector3 c2);

  // --- Aircraft behaviour (Aircraft.cpp) ---
  int32_t UpdateAircraft();

  // --- Ground, ship and structure behaviours (GroundUnits.cpp) ---
  int32_t UpdateDefault();
  int32_t UpdateShip();
  int32_t UpdateSpaceship();
  int32_t UpdateRunway();
  int32_t UpdateEffectUnit();
  int32_t UpdateToybox();
  int32_t EmitDamageSmoke();

  // --- Air-defence and VTOL behaviours (AirDefence.cpp) ---
  int32_t UpdateAaGun();
  int32_t UpdateFlak();
  int32_t UpdateLaserFlak();
  int32_t UpdateSam();
  int32_t UpdateFortress();
  int32_t UpdateVtol();
};

// The battle pool's slot of a scene node that is one of the pool's units; -1 for null or any
// other node.
int32_t PoolIndexOfNode(const CObject3D* node);
