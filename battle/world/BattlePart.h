#pragma once
// The battle (part code 6): one global object that owns everything a mission needs while it is
// flown — the unit and effect pools, the model caches, the HUD sprites, the weather, the fade,
// the camera state, the mission script, the statistics and the start parameters that the
// title, the sortie and the briefing leave for it.
#include <cstddef>
#include <cstdint>

#include "battle/data/PackageDefs.h"
#include "battle/effects/Effect.h"
#include "battle/script/Script.h"
#include "battle/units/Unit.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/Object3D.h"
#include "engine/graphics/Texture.h"
#include "platform/math/Math.h"

class CMission;
class CMsgWindow;

constexpr int32_t kUnitPoolSize = 4096;
constexpr int32_t kEffectPoolSize = 10240;
constexpr int32_t kUnitHudRows = 7;
constexpr int32_t kPrintListSize = 32;
constexpr int32_t kSessionMemberSlots = 20;
constexpr int32_t kEngineSoundNone = 999;
constexpr int32_t kMaxChildDepth = 16;

// The mission's unit counters: index = group x 9 + counter x 3 + kind.
struct MissionStatistics {
  enum : int32_t { kEnemy = 0, kTarget = 1, kFriend = 2 };
  enum : int32_t { kTotal = 0, kAlive = 1, kDestroyed = 2 };
  enum : int32_t { kAll = 0, kAir = 1, kGround = 2 };
  static constexpr int32_t Index(int32_t group, int32_t counter, int32_t kind) {
    return group * 9 + counter * 3 + kind;
  }
  int32_t counters[27];
};
static_assert(sizeof(MissionStatistics) == 108, "the script copies 108 bytes");

struct PrintListEntry {
  char text[32];
  int32_t* variable;  // null: a free entry
  int32_t x;
  int32_t y;
};

// A light unit: weapons and projectiles.
struct LaunchRecord {
  platform::Vector3 position;  // world
  platform::Vector3 velocity;  // world; length is the speed
  CUnit* parent;
  int32_t definition;
};

// A full unit: placed enemies, the player, reinforcements, copies, children.
struct UnitSpawnParams {
  int32_t kind;  // 1 player side, 2 enemy, 0 object, -1 the script's placed objects
  int32_t definition;
  int32_t level;  // 0-based
  int32_t label;
  uint32_t flags;  // placement flags
  platform::Vector3 position;
  platform::Vector3 rotation;  // pitch, yaw, roll in radians
  CUnit* parent;
};

// Received records dropped, by cause.
struct NetworkDropCounts {
  enum : int32_t {
    kBadId,
    kNotOwner,
    kBadDefinition,
    kBadFloat,
    kBadValue,
    kBadLength,
    kUnknownUnit,
    kUnknownParent,
    kPoolFull,
    kOtherType,
    kCauses
  };
  int32_t counts[kCauses];
};
extern NetworkDropCounts g_NetworkDrops;

class CBattlePart {
 public:
  // --- Battle part object and start (BattlePart.cpp) ---
  CBattlePart();
  ~CBattlePart();
  CBattlePart(const CBattlePart&) = delete;
  CBattlePart& operator=(const CBattlePart&) = delete;
  int32_t Reset();
  // 1 after loading, 0 when already loaded.
  int32_t Load();
  void Start(int32_t replay);

  // --- Battle frame, step machine and result (BattleFrame.cpp) ---
  // The next part code. frameRate is the frame step's effective rate (60, 30, 20 or 15).
  int32_t Frame(int32_t frameRate = 60);
  void End();
  // 0 failure menu, 1 clear with statistics, 2 clear menu only.
  void ShowResult(int32_t type);
  void SpawnPlayer(int32_t replay);
  // The frame's halves: the logic steps (1 when a leaving step ended the battle), the drawing,
  // and the leaving; the headless harness runs the logic alone.
  int32_t RunLogicSteps(int32_t frameRate);
  void DrawFrame();
  int32_t LeaveBattle();
  // The environment kind of the mission slot flown, 0 outside the slots.
  int32_t MissionEnvironmentKind() const;
  // The texts of the statistics and kill windows, each into cap bytes.
  void ComposeResultTexts(char* report, char* kills, size_t cap) const;

  // Frame state: the buttons of the current logic step, the step the handler chose, the leave
  // flag, the rate of the frame and the units drawn this frame.
  int32_t held[32] = {};
  int32_t pressed[32] = {};
  int32_t repeat[32] = {};
  int32_t nextStep = 0;
  int32_t leaveFlag = 0;
  int32_t frameRate = 60;
  uint8_t unitDrawn[kUnitPoolSize] = {};

 private:
  int32_t CheckStartParameters();
  void RunStep();
  void StepLoad();
  void StepPlay();
  void StepEnding();
  void StepFailureMenu();
  void StepClearMenu();
  void StepLeaving();
  void NoteResult(int32_t result);
  void UpdateBestTimes();
  void RespawnNetworkPlayer();
  void SaveReplay();
  bool OnCurrentLayer(const CUnit& unit) const;
  bool IsTransparent(const CUnit& unit) const;
  bool HiddenByView(int32_t index) const;
  void DrawWorld();
  void DrawTexts();
  void DrawNetworkTexts();
  void LoadPlayerModel();
  void LoadEffectTextures();
  void InitWeather(int32_t kind, const platform::Vector3& start);
  void MarkLazyUnits();
  void UpdateFlames(int32_t index);

 public:
  // --- World update (WorldUpdate.cpp) ---
  void UpdateWorld();
  // A unit's four engineFlames as its last world step left them; the step only notes them, for
  // drawing alone reads them. Nothing before the battle's first step.
  void LayOutFlames(int32_t index);
  void ForgetFlames();

  // --- Battle network messages (BattleNetwork.cpp) ---
  void ReceiveNetwork();
  void SendKillNotice(int32_t victimId, int32_t killerId, int32_t weapon);
  // The number of records sent.
  int32_t SendNetworkState(int32_t partial);
  void SendUnitLost(int32_t id);
  // The unit in use with the network id, or null.
  CUnit* FindNetworkUnit(int32_t id);
  void ReceiveUnitState(const struct NetUnitState& record, int32_t source);
  void ReceiveSpriteObject(const struct NetSpriteObject& record, int32_t source);
  void ReceiveLaunch(const uint8_t* payload, int32_t type, int32_t source);
  void ReceiveDamage(const struct NetDamage& record, int32_t source);
  void ReceiveKill(const struct NetKill& record, int32_t source);
  bool AttachNetworkParent(CUnit* unit, int32_t parentId);

  // --- Battle camera and view modes (BattleCamera.cpp) ---
  int32_t GetViewUnit();
  void SetCameraFocus(CUnit* first, CUnit* second);
  void SetViewMode(int32_t mode);
  void UpdateCamera();
  void AddCameraShake(float x, float y, float z, float strength);
  // Degrees.
  void SetCameraZoom(int32_t angle, int32_t goal);
  // 0 accepted, -1 refused.
  int32_t StartEventCamera(int32_t unitIndex, float x, float y, float z);
  // The start values the camera block takes from the player's new unit.
  void InitCameraBlock(CUnit* unit);

  // --- Battle HUD (BattleHud.cpp; its layout in BattlePart.cpp) ---
  // The HUD's pictures and sprites; a picture that does not load leaves its sprites bare.
  void LoadHud();
  // Every logic step: the mission clock, the jamming draw, the radar zoom and the tones. The
  // sprites of that step are laid out by LayoutHud, before a draw.
  void UpdateHud();
  // The sprites and unitHudData as the last UpdateHud saw the battle; nothing when done.
  void LayoutHud();
  // Lays the sprites out in every step instead (the two ways show the same).
  int32_t hudLayoutEveryStep = 0;
  // The HUD sprites in their draw order; the frame calls it in view modes 0 and 1.
  void DrawHud();
  // floor(stepFrame x effectiveFrameRate / 60), unsigned: advances once per drawn frame.
  int32_t BlinkPhase() const;
  // The frame step's effective rate (60, 30, 20 or 15), set by the battle frame every frame.
  int32_t effectiveFrameRate = 60;
  // What the layout takes from the last UpdateHud: values the frame may change after it.
  struct HudStep {
    int32_t pending = 0;
    int32_t unit = 0;       // the HUD unit's slot
    int32_t range = 3;      // radarRange before the zoom
    float radarYaw = 0;     // the radar's heading, drawn while jammed
    int32_t blink = 0;      // BlinkPhase()
    int32_t warnPhase = 0;  // the warning's phase
    int32_t areaMap = 0;    // the area map was open
    int32_t eventLayer = 0;
    int32_t timeLimit = 0;
    int32_t count = 0;  // unit slots walked
  } hudStep;
  // 1 for a slot whose target box rows or unitHudData may be set (all after LoadHud).
  uint8_t hudBoxShown[kUnitPoolSize] = {};

  // --- Unit and effect pools, spawning and model loading (UnitPool.cpp) ---
  // A reset unit, or null when the pool is full.
  CUnit* AllocUnit();
  int32_t GetUnitCount();
  // Never null: the oldest effect gives way. The caller gives it its picture at once (the pool
  // counts on it to know when it is full).
  CEffect* AllocEffect();
  CUnit* LaunchObject(const LaunchRecord& record);
  CUnit* CreateUnit(const UnitSpawnParams& params);
  CObject3D* LoadUnitModel(CObject3D* node, int32_t definition, uint32_t flags);
  void SpawnSmoke(const platform::Vector3& position, const platform::Vector3& direction, int32_t size,
                  int32_t parameter);
  CEffect* SpawnDebris(const platform::Vector3& position, int32_t kind);
  CEffect* SpawnRing(const platform::Vector3& position, const platform::Vector3& normal, int32_t tint);
  CEffect* SpawnFlash(const platform::Vector3& position);
  void CountUnit(CUnit* unit);
  void UncountUnit(CUnit* unit);
  void OnUnitDestroyed(CUnit* unit);
  // definition < 0: any.
  void SetLabel(CUnit* unit, int32_t definition, int32_t newLabel);

  // --- Unit think and targeting (LockSearch.cpp) ---
  CUnit* FindLockTarget(CUnit* unit, CUnit* reference, float cone, int32_t forward, int32_t weaponCheck);

  // --- Battle services (BattleServices.cpp) ---
  // attenuation: the fade level 0..255.
  void UpdateEngineSounds(int32_t attenuation);
  // channel < 0: all four.
  void StopUnitSound(int32_t index, int32_t channel);
  // unlockNotice, or 0.
  int32_t ProvideWeapon(int32_t definition);
  void GetStatus(MissionStatistics* out);
  CUnit* HitTestUnits(CUnit* skip, platform::Vector3* point, platform::Vector3* normal, const platform::Vector3& start,
                      const platform::Vector3& end);
  // segments: start and end pointers in pairs, ended by a null start. The segment hit, or -1.
  int32_t HitTestUnitsList(CUnit* skip, platform::Vector3* point, platform::Vector3* normal,
                           const platform::Vector3* const* segments, CUnit** unitHit = nullptr);
  platform::Vector3 GetPlayerPosition(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr);
  // 1 when this program owns the unit of the network id.
  int32_t IsLocalUnit(int32_t networkId);
  CUnit* FindNearestEnemy(CUnit* unit);
  // The count released.
  int32_t RemoveChildren(CUnit* unit);
  void SetEventMode(int32_t mode);
  void SetFade(int32_t level, int32_t target, int32_t step);

  // --- Members, in declaration order ---
  int32_t stepFrame = 0;
  int32_t step = 0;
  int32_t loaded = 0;
  int32_t eventMode = 0;
  int32_t viewMode = 0;
  float drawDistance = 1000;
  int32_t fieldCentreX = 0;
  int32_t fieldCentreZ = 0;

  // Camera block.
  platform::Vector3 cameraPos{};
  platform::Vector3 cameraOffset{};
  platform::Vector3 cameraDir{};
  platform::Vector3 cameraMotion{};
  platform::Vector3 cameraUp{};
  platform::Vector3 chaseDir{};
  platform::Vector3 chaseUp{};
  platform::Vector3 swayOffset{};
  platform::Vector3 swayGoal{};
  float viewAngle = 0;
  float viewAngleGoal = 0;
  float swayLevel = 0;
  float shake = 0;
  int32_t passShakeArmed = 0;
  float cameraRoll = 0;
  float cameraRollGoal = 0;
  int32_t modeFrames = 0;
  int32_t swayPhase = 0;
  int32_t cinematic = 0;

  uint8_t randomTable[256] = {};
  uint8_t randomCursor = 0;
  CTexture topTexture;
  CObject3D topSprites[16];
  CTexture hudTexture;
  CObject3D hudSprites[128];
  CTexture panelTextures[16];
  CTexture weaponNameTextures[4];
  CObject3D panelSprites[32];
  CObject3D unitHudSprites[kUnitHudRows][kUnitPoolSize];
  int32_t radarRange = 0;
  int32_t radarMode = 0;
  float unitHudData[kUnitPoolSize][3] = {};  // target box x, y, 0 on the virtual screen
  CObject3D centreMarker;
  CObject3D lockMarks[2];
  CObject3D lockMarks2[2];
  CObject3D clockTicks[12];
  CTexture timerTexture;
  CObject3D timerSprites[3];
  CTexture replayTexture;
  CObject3D replaySprite;
  int32_t effectCursor = 0;
  int32_t unitCount = 0;
  // The slots of each pool below which the pool's allocator has handed slots out since Start
  // last set the pools back (the whole pools before the first Start). Start sets back only
  // these, so that a battle after a short one starts without clearing 14,000 untouched slots.
  int32_t unitsTaken = kUnitPoolSize;
  int32_t effectsTaken = kEffectPoolSize;
  CTexture flameTextures[2];
  CObject3D engineFlames[kUnitPoolSize * 4];
  CTexture fadeTexture;
  CObject3D fadeSprite;
  int32_t fadeLevel = 0;
  int32_t fadeStep = 0;
  int32_t fadeTarget = 0;
  CScript script;
  int32_t focusUnit = 0;
  int32_t focusUnit2 = 0;
  CMsgWindow* menuWindow = nullptr;
  CMsgWindow* resultWindows[8] = {};
  int32_t engineSoundHandles[kUnitPoolSize][4] = {};
  MissionStatistics statistics{};
  // Saturates at 255.
  uint8_t killsByDefinition[kUnitDefinitionCount] = {};
  int32_t memberFrames[kSessionMemberSlots] = {};
  int32_t networkSerial = 0;
  int32_t replaySaved = 0;

  // Hand-over block, read and written by the other parts.
  int32_t speedFactor = 1;
  int32_t missionIndex = 0;
  int32_t aircraftId = 0;
  int32_t weapons[3] = {1, 12, 0};  // main, sub, centre
  int32_t paused = 0;
  int32_t demoMode = 0;
  int32_t replayPlayback = 0;
  int32_t retryOffered = 0;
  int32_t networkGame = 0;
  CMission* userMission = nullptr;
  int32_t unlockNotice = 0;
  int32_t endCode = 0;
  int32_t keptEndCode = 0;
  int32_t timeLimit = 9000;
  int32_t elapsedFrames = 0;
  int32_t clearFrames = 0;
  int32_t nextStage = 0;

  int32_t ugSetting = 0;
  int32_t destroyView = 0;
  int32_t heightOffset = 0;
  int32_t stallHeight = 600;
  PrintListEntry printList[kPrintListSize] = {};
  CMesh meshCacheA[kUnitDefinitionCount];
  CMesh meshCacheB[kUnitDefinitionCount];
  CUnit units[kUnitPoolSize];
  CTexture textureCacheA[kUnitDefinitionCount];
  CTexture envTexture;
  CTexture textureCacheB[kUnitDefinitionCount];
  CTexture effectTextures[16];
  CEffect effects[kEffectPoolSize];
  CEffect sunEffects[8];
  CObject3D weatherSprites[256];

  // --- Unit pool bookkeeping (UnitPool.cpp) ---
  // Lets the next AllocUnit take slot 0, the player's; every other allocation starts at 1.
  void PermitPlayerSlot() { playerSlotPermit = 1; }
  // Forgets failed model and picture loads and the picture-sharing indices; call it whenever
  // the model caches are released or the unit definitions change.
  void ForgetUnitModels();
  // The definition whose small texture this definition shares (itself when none).
  int32_t SharedTextureIndex(int32_t definition);

  int32_t playerSlotPermit = 0;
  uint8_t meshTried[kUnitDefinitionCount] = {};
  uint8_t textureTriedA[kUnitDefinitionCount] = {};
  uint8_t textureTriedB[kUnitDefinitionCount] = {};
  uint8_t modelLoading[kUnitDefinitionCount] = {};
  int16_t textureShare[kUnitDefinitionCount] = {};  // index + 1; 0 not yet known
  int32_t createDepth = 0;
  int32_t createChain[kMaxChildDepth + 1] = {};
};

extern CBattlePart g_BattlePart;
