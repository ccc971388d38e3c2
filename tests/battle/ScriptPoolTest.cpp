// The script's unit commands on the real unit pool and its services: placement, copies, gear,
// launches with their sounds, the mission statistics and network labels.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/data/EnemyPlacement.h"
#include "battle/script/Script.h"
#include "engine/map/Map.h"
#include "engine/session/Session.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "platform/audio/AudioDevice.h"
#include "tests/battle/UnitPoolFixture.h"

namespace {

using S = MissionStatistics;

// A definition's child list, held for the test.
struct ChildList {
  // Room for three children, so Use takes a vector of at most three.
  ChildDefinition records[3];
  ChildDefinition* list[kChildrenPerUnit] = {};
  // Copies the children into records and hands the definition a list of pointers to them. The
  // definition keeps those pointers, so this object must stay in place and outlive each command
  // that creates units of the owner. Entries of list past the given children stay null.
  void Use(int32_t owner, std::vector<ChildDefinition> children) {
    for (size_t i = 0; i < children.size(); ++i) {
      records[i] = children[i];
      list[i] = &records[i];
    }
    g_UnitDefinitions[owner].children = list;
  }
};

// Each test registers definitions with Def, puts units in the pool with Create or putgroup, runs a
// few statements through RunOnce and then reads the units, the statistics counters and the mission
// log. The pool and its services are globals, so whatever a test changes there has to be put back
// or cleared.
class ScriptPool : public pooltest::Pool {
 protected:
  void SetUp() override {
    pooltest::Pool::SetUp();
    for (int i = 0; i < kMsgWindows; ++i) g_MsgWindows.GetWindow(i)->Release();
    // Mission slot 40 names the log that LogCount reads, and missionIndex selects that slot. Tests
    // that call ClearPools in a loop therefore set missionIndex to 40 again before they run a
    // script.
    std::strcpy(g_MissionSlots[40].logFile, "mission_log.txt");
    g_BattlePart.missionIndex = 40;
    script = std::make_unique<CScript>();
  }
  void TearDown() override {
    // The script goes first, while the windows and the pool it works on are still set up; the base
    // class clears the pool last.
    script.reset();
    for (int i = 0; i < kMsgWindows; ++i) g_MsgWindows.GetWindow(i)->Release();
    pooltest::Pool::TearDown();
  }
  // The closing "waitframe -1" parks the thread, so a single Run(1) gets through all the given
  // statements and then stops. A failed load ends only this helper, not the test that called it.
  void RunOnce(std::vector<std::string> lines) {
    lines.push_back("waitframe -1");
    vketest::WriteFile("script.txt", vketest::CrLf(lines));
    ASSERT_EQ(script->Load("script.txt"), 0);
    script->Run(1);
  }
  int LogCount(const std::string& text) { return Count(vketest::ReadFile("mission_log.txt"), text); }
  // The units hanging on parent, in pool order.
  std::vector<CUnit*> ChildrenOf(const CUnit* parent) {
    std::vector<CUnit*> out;
    // Stops at unitCount, the used part of the pool, and asks CObject3D for the parent by its
    // qualified name, so a GetParent declared in CUnit would not be called instead.
    for (int i = 0; i < g_BattlePart.unitCount; ++i)
      if (g_BattlePart.units[i].CObject3D::GetParent() == parent) out.push_back(&g_BattlePart.units[i]);
    return out;
  }
  // Fills data with the wanted state and then 11, 12 and 13. A unit whose params run from the
  // state to 13 has thus received the whole array in order.
  static PlacementRecord Rec(int32_t unitId, int32_t flag, int32_t label, int32_t state = 0) {
    PlacementRecord r{};
    r.unitId = unitId;
    r.flag = flag;
    r.label = label;
    r.level = 2;
    r.data[0] = state;
    r.data[1] = 11;
    r.data[2] = 12;
    r.data[3] = 13;
    g_Map.GetCentre(&r.position);  // children beyond the field are refused
    return r;
  }

  std::unique_ptr<CScript> script;
};

// Group 2 holds five records in slots 0, 1, 2, 4 and 5, with slot 3 left empty to show that a gap
// does not end the group.
TEST_F(ScriptPool, PutGroupPlacesEachSlotByItsKindAndLayer) {
  Def(30, kUnitAttrGround);
  Def(31, kUnitAttrGround);
  Def(33, kUnitAttrAircraft);
  Def(10, kUnitAttrAircraft);
  ChildList turret;
  turret.Use(30, {{{0, 1, 0}, {0, 0, 0}, 31}});
  // 13 is the length of the header line with its CR and LF. It gives an empty table, which
  // SetRecord then fills.
  g_EnemyPlacement.LoadFromMemory("#EnemyPlace\r\n", 13, "test", 0, 0);
  g_EnemyPlacement.SetRecord(2, 0, Rec(30, 0, 5, 7));
  // Unit id 1 stands for the player: no definition 1 is registered here, and the unit is expected
  // to take aircraftId, which is 10.
  g_EnemyPlacement.SetRecord(2, 1, Rec(1, 0, 6));
  g_EnemyPlacement.SetRecord(2, 2, Rec(31, kUnitFlagFriend, 7));
  // Two records of the same aircraft that differ in state. In the event layer 50 is turned into
  // pad flight with a script speed, while 100 is kept in both layers.
  g_EnemyPlacement.SetRecord(2, 4, Rec(33, 0, 8, 50));
  g_EnemyPlacement.SetRecord(2, 5, Rec(33, 0, 9, 100));
  g_BattlePart.aircraftId = 10;

  // In the battle layer slots 0, 2, 4 and 5 give four units and the turret makes five; the event
  // layer adds the player for six. The turret is the one child in both.
  const struct {
    int32_t eventMode;
    int placed, children;
  } layers[] = {{0, 5, 1}, {1, 6, 1}};
  for (const auto& c : layers) {
    SCOPED_TRACE(c.eventMode);
    pooltest::ClearPools();
    g_BattlePart.missionIndex = 40;
    g_BattlePart.eventMode = c.eventMode;
    RunOnce({"putgroup 2"});
    char line[256];
    // The first number already includes the children given in brackets, so the battle layer logs 5
    // and 1, not 4 and 1.
    std::snprintf(line, sizeof line, "ユニット%dヶ（子オブジェクト%dヶを含む）を配置しました：{putgroup 2}", c.placed,
                  c.children);
    EXPECT_EQ(LogCount(line), 1);

    // Slot 0 (with its turret), the player's slot only in the event layer, slot 2, slots 4 and 5.
    CUnit* base = nullptr;
    CUnit* player = nullptr;
    CUnit* air50 = nullptr;
    CUnit* air100 = nullptr;
    CUnit* friendly = nullptr;
    for (int i = 0; i < g_BattlePart.unitCount; ++i) {
      CUnit& u = g_BattlePart.units[i];
      // A slot without a mesh is free, even when it lies below unitCount.
      if (!u.GetMesh()) continue;
      EXPECT_EQ((u.flags & kUnitFlagEventLayer) != 0, c.eventMode != 0) << i;
      if (u.label == 5 && !base) base = &u;  // its turret follows with the same label
      if (u.label == 6) player = &u;
      if (u.label == 7) friendly = &u;
      if (u.label == 8) air50 = &u;
      if (u.label == 9) air100 = &u;
    }
    // The player is left out here, because null is the right result in the battle layer.
    ASSERT_TRUE(base && friendly && air50 && air100);
    // A record flag of 0 gives side 2, the enemy; kUnitFlagFriend gives side 1.
    EXPECT_EQ(base->side, 2);
    EXPECT_EQ(base->state, 7);
    EXPECT_EQ(base->params[0], 7);
    EXPECT_EQ(base->params[3], 13);
    EXPECT_EQ(friendly->side, 1);
    EXPECT_EQ(air100->state, 100);
    if (c.eventMode) {
      ASSERT_NE(player, nullptr);
      EXPECT_EQ(player->definitionId, 10);
      EXPECT_NE(player->flags & kUnitFlagPlayerLoadout2, 0u);
      // The player's unit uses the first cached mesh and level -1, where the record asked for
      // level 2.
      EXPECT_EQ(player->GetMesh(), &g_BattlePart.meshCacheA[0]);
      EXPECT_EQ(player->level, -1);
      EXPECT_EQ(air50->state, kStatePadFlight);
      EXPECT_FLOAT_EQ(air50->scriptSpeed, 0.7f);
      EXPECT_FLOAT_EQ(air50->GetSpeed(), 0.7f);
    } else {
      EXPECT_EQ(player, nullptr) << "the player's slot waits for the event layer";
      EXPECT_EQ(air50->state, 50);
      EXPECT_EQ(Stat(S::kEnemy, S::kAlive, S::kAll), 4) << "base, turret and two aircraft";
      EXPECT_EQ(Stat(S::kFriend, S::kAlive, S::kAll), 1);
    }
  }
}

// An aircraft is doubled by definition 2, or by the last flown aircraft once debugmode is set, and
// a ground unit by definition 3. The first operand is the new label and the second the label of
// the source; both are taken with or without the L.
TEST_F(ScriptPool, CreateCopyTakesTheDoubleByKindAndDebugMode) {
  Def(2, kUnitAttrAircraft);
  Def(3, kUnitAttrGround);
  Def(12, kUnitAttrAircraft);
  Def(20, kUnitAttrAircraft);
  Def(21, kUnitAttrGround);
  g_GameRecord.lastAircraft = 12;
  CUnit* plane = Create(1, 20, 0, 0, {10, 20, 30});
  plane->label = 4;
  // The two speeds differ so that the checks below can tell whether each was copied from its own
  // source.
  plane->SetSpeed(1.25f);
  plane->scriptSpeed = 0.5f;
  CUnit* tank = Create(2, 21);
  tank->label = 5;
  const struct {
    const char* statements[2];
    int32_t definition;
  } cases[] = {{{"createcopy L40 L4", ""}, 2}, {{"debugmode", "createcopy L40 L4"}, 12}, {{"createcopy 40 5", ""}, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statements[0]);
    RunOnce({c.statements[0], c.statements[1]});
    CUnit* copy = nullptr;
    // Looks for a live unit with the new label, since the pool index of the copy is not known.
    for (int i = 0; i < g_BattlePart.unitCount; ++i)
      if (g_BattlePart.units[i].label == 40 && g_BattlePart.units[i].GetMesh()) copy = &g_BattlePart.units[i];
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->definitionId, c.definition);
    EXPECT_EQ(copy->flags & (kUnitFlagEventLayer | kUnitFlagFriend), kUnitFlagEventLayer | kUnitFlagFriend);
    EXPECT_EQ(copy->state, kStatePadFlight);
    if (c.definition != 3) {
      EXPECT_FLOAT_EQ(copy->GetSpeed(), 1.25f);
      EXPECT_FLOAT_EQ(copy->scriptSpeed, 0.5f);
      EXPECT_EQ(copy->GetWorldPosition().x, plane->GetWorldPosition().x);
    }
    // The next case uses label 40 again, so this copy must be gone before the search runs once
    // more.
    copy->CObject3D::Reset();
  }
}

// A gear position with x = 0 gives one gear on the centre line, any other x a pair at x and -x.
// Front 0.5 and rear 0 thus give 2 + 1 = 3 gears, all of definition 5.
TEST_F(ScriptPool, PutGearHangsOneOrTwoGearsAtEachEnd) {
  Def(5, kUnitAttrGround);
  Def(20, kUnitAttrAircraft);
  const struct {
    float frontX, rearX;
    size_t gears;
  } cases[] = {{0, 0, 2}, {0.5f, 0, 3}, {0, 1.5f, 3}, {0.5f, 1.5f, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frontX << " " << c.rearX);
    pooltest::ClearPools();
    g_BattlePart.missionIndex = 40;
    CUnit* plane = Create(1, 20);
    plane->label = 3;
    plane->definition.gearFront = {c.frontX, -1, 4};
    plane->definition.gearRear = {c.rearX, -1, -2};
    RunOnce({"putgear L3"});
    std::vector<CUnit*> gears = ChildrenOf(plane);
    ASSERT_EQ(gears.size(), c.gears);
    for (CUnit* g : gears) EXPECT_EQ(g->definitionId, 5);
    // Gears are created front first, and the one at positive x comes before its mirror image; the
    // indices below depend on that order.
    platform::Vector3 first = gears[0]->GetPosition();
    EXPECT_EQ(first.x, c.frontX);
    EXPECT_EQ(first.z, 4);
    // The front gear is turned half a circle about Y.
    EXPECT_FLOAT_EQ(gears[0]->GetRotation().y, 3.141592f);
    if (c.frontX != 0) {
      EXPECT_EQ(gears[1]->GetPosition().x, -c.frontX);
    }
    // The rear gears start at index 2 after a front pair, or at index 1 after a single front gear.
    CUnit* rear = gears[c.frontX != 0 ? 2 : 1];
    EXPECT_EQ(rear->GetPosition().z, -2);
    // About 5 degrees in radians. The gears of a rear pair lean by this angle in opposite
    // directions, and a single rear gear stands straight.
    EXPECT_FLOAT_EQ(rear->GetRotation().z, c.rearX != 0 ? 0.087266445f : 0.0f);
    if (c.rearX != 0) {
      EXPECT_FLOAT_EQ(gears.back()->GetRotation().z, -0.087266445f);
    }
  }
}

TEST_F(ScriptPool, ShootMissilePlaysTheLaunchSoundOfItsKind) {
  platform::SetAudioBackend(platform::AudioBackend::Manual);
  ASSERT_EQ(g_Sound.Create(nullptr), 0);
  vketest::WriteFile("launch.wav", pooltest::ShortWave());
  // Both slots get the same wave; only the slot that plays tells a plain weapon (25) from a bomb
  // (24).
  ASSERT_EQ(g_Sound.LoadFile(24, "launch.wav", 1, 0), 0);
  ASSERT_EQ(g_Sound.LoadFile(25, "launch.wav", 1, 0), 0);

  Def(20, kUnitAttrAircraft);
  Def(41, kUnitAttrWeapon);
  Def(42, kUnitAttrWeapon | kUnitAttrBomb);
  Def(21, kUnitAttrGround);
  const struct {
    int32_t weapon;
    int32_t slot, silent;
  } cases[] = {{41, 25, 24}, {42, 24, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weapon);
    pooltest::ClearPools();
    g_BattlePart.missionIndex = 40;
    // A sound still playing from the case before would break the check that the other slot is
    // silent.
    g_Sound.Stop(24, -1);
    g_Sound.Stop(25, -1);
    CUnit* shooter = Create(1, 20);
    shooter->label = 1;
    shooter->side = 1;
    shooter->definition.weapon2 = c.weapon;
    CUnit* target = Create(2, 21, 0, 0, {0, 0, 500});
    target->label = 2;
    // No unit has label 9. The second launch runs after the first, and the shooter must still hold
    // the target of the first.
    RunOnce({"shootmissile L1 L2", "shootmissile L1 L9"});
    EXPECT_EQ(shooter->keepTarget, 1);
    EXPECT_EQ(shooter->target, target);
    CUnit* shot = nullptr;
    // Keeps the first unit of the weapon's definition in pool order, even if there are more.
    for (int i = 0; i < g_BattlePart.unitCount; ++i)
      if (g_BattlePart.units[i].definitionId == c.weapon) shot = shot ? shot : &g_BattlePart.units[i];
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->side, 2) << "whoever shoots";
    EXPECT_EQ(shot->state, kStateReleased);
    // Bit 2 of the status says that the slot is playing.
    EXPECT_EQ(g_Sound.GetStatus(c.slot, -1) & 2, 2);
    EXPECT_EQ(g_Sound.GetStatus(c.silent, -1) & 2, 0);
  }
  // The sounds are released while the backend they were created on is still selected.
  g_Sound.Release();
  platform::SetAudioBackend(platform::AudioBackend::Sdl);
}

// Battle units leave the counts and their engine loops stop; actors of the event layer stay.
TEST_F(ScriptPool, DeleteObjectUncountsAndSilencesTheLayer) {
  platform::SetAudioBackend(platform::AudioBackend::Manual);
  ASSERT_EQ(g_Sound.Create(nullptr), 0);
  vketest::WriteFile("engine.wav", pooltest::ShortWave());
  ASSERT_EQ(g_Sound.LoadFile(9, "engine.wav", 2, 0), 0);
  Def(20, kUnitAttrAircraft);
  Def(21, kUnitAttrGround);
  CUnit* plane = Create(2, 20);
  Create(1, 21);
  CUnit* actor = Create(2, 21, kUnitFlagEventLayer);
  // The actor is counted as an enemy beside the plane, which is why one enemy is left after the
  // command.
  ASSERT_EQ(Stat(S::kEnemy, S::kAlive, S::kAll), 2);
  ASSERT_EQ(Stat(S::kFriend, S::kAlive, S::kAll), 1);
  int32_t handle = g_Sound.Play(9, 1, 0, 0, 0);
  ASSERT_GE(handle, 0);
  // Engine loops are found by the unit's userId, so the handle is stored under it for the command
  // to stop.
  g_BattlePart.engineSoundHandles[plane->userId][0] = handle;
  ASSERT_EQ(g_Sound.GetStatus(9, handle) & 2, 2);

  RunOnce({"deleteobject"});
  EXPECT_EQ(plane->GetMesh(), nullptr);
  EXPECT_NE(actor->GetMesh(), nullptr);
  EXPECT_EQ(g_Sound.GetStatus(9, handle) & 2, 0);
  EXPECT_EQ(Stat(S::kEnemy, S::kAlive, S::kAll), 1) << "the actor stays";
  // Removal takes the plane out of the totals as well as the living, unlike destruction, which
  // keeps a unit in the total.
  EXPECT_EQ(Stat(S::kEnemy, S::kTotal, S::kAir), 0);
  EXPECT_EQ(Stat(S::kFriend, S::kTotal, S::kAll), 0);
  g_Sound.Release();
  platform::SetAudioBackend(platform::AudioBackend::Sdl);
}

// Sides and target flags move units between the counts; a wreck (side 0, label 0) that a
// script gives a side again is never counted alive.
TEST_F(ScriptPool, TeamAndTargetCommandsKeepTheStatisticsRight) {
  Def(21, kUnitAttrGround);
  CUnit* tank = Create(2, 21);
  tank->label = 2;
  ASSERT_EQ(Stat(S::kEnemy, S::kAlive, S::kAll), 1);

  RunOnce({"teamid L2 FRIEND"});
  EXPECT_EQ(Stat(S::kEnemy, S::kAlive, S::kAll), 0);
  EXPECT_EQ(Stat(S::kFriend, S::kAlive, S::kGround), 1);
  EXPECT_STREQ(tank->name, "_T_PLAYER");

  // getstatus answers in R0 and each answer overwrites the last, so a value is copied to a flag,
  // which the test can read from the script.
  RunOnce({"teamid L2 ENEMY", "targetflag L2 ON", "getstatus ALL_TARGET", "set F0 = R0"});
  EXPECT_EQ(Stat(S::kFriend, S::kAlive, S::kAll), 0);
  EXPECT_EQ(Stat(S::kEnemy, S::kAlive, S::kAll), 1);
  EXPECT_EQ(script->flagValues[0], 1);
  RunOnce({"targetflag L2 OFF"});
  EXPECT_EQ(Stat(S::kTarget, S::kAlive, S::kAll), 0);
  EXPECT_EQ(Stat(S::kEnemy, S::kAlive, S::kAll), 1);

  // Destroyed while it is both enemy and target, so that the later commands could disturb either
  // group of counts.
  RunOnce({"targetflag L2 ON", "destroy L2"});
  ASSERT_GE(tank->state, kStateBurning);
  EXPECT_EQ(tank->label, 0);
  EXPECT_EQ(Stat(S::kEnemy, S::kDestroyed, S::kAll), 1);
  // Destruction cleared the label, so L0 now addresses the wreck. The last teamid wins and leaves
  // side 5.
  RunOnce({"teamid L0 ENEMY", "targetflag L0 ON", "teamid 0 5", "getstatus ALL_ENEMY", "set F0 = R0",
           "getstatus ALL_TARGET", "set F1 = R0"});
  EXPECT_EQ(tank->side, 5);
  EXPECT_EQ(script->flagValues[0], 0) << "the wreck stays out of the living";
  EXPECT_EQ(script->flagValues[1], 0);
  EXPECT_EQ(Stat(S::kEnemy, S::kTotal, S::kAll), 1);
  EXPECT_EQ(Stat(S::kEnemy, S::kDestroyed, S::kAll), 1);

  // Giving up the wreck's side must not take a living enemy off the count, which would drop from 0
  // to -1.
  RunOnce({"lostobject L0"});
  EXPECT_EQ(tank->side, 0);
  EXPECT_EQ(Stat(S::kEnemy, S::kAlive, S::kAll), 0);
}

TEST_F(ScriptPool, SetLabelOnlineAndNetworkKeysOnASession) {
  ASSERT_EQ(g_Session.Open(nullptr, 0, kSessionModeServer, 4, "Host", "Blue"), 1);
  Def(20, kUnitAttrAircraft);
  CUnit* own = Create(1, 20);
  CUnit* shot = Create(1, 20);
  CUnit* stranger = Create(1, 20);
  // The upper 16 bits of a network id hold the member and the lower 16 the serial: 0x00000003 is
  // member 0, serial 3, and 0x00150000 is member 21, serial 0.
  own->networkId = 0;                // member 0, serial 0: its own aircraft
  shot->networkId = 0x00000003;      // something member 0 made later
  stranger->networkId = 0x00150000;  // an owner outside the member table
  for (CUnit* u : {own, shot, stranger}) u->label = 3;

  const struct {
    int32_t network;
    const char* statement;
    int32_t label;
  } cases[] = {{0, "setlabelonline Host 7", 3}, {1, "setlabelonline Host 7", 7}, {1, "setlabelonline Red 9", 7}};
  // The cases run in order on the same units. Red is no member's name, so the last one expects the
  // 7 set by the case before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    g_BattlePart.networkGame = c.network;
    RunOnce({c.statement});
    EXPECT_EQ(own->label, c.label);
    EXPECT_EQ(shot->label, 3);
    EXPECT_EQ(stranger->label, 3);
  }
  RunOnce({"getstatus NETWORK_ID", "set F0 = R0"});
  EXPECT_EQ(script->flagValues[0], 0) << "the host's own member id";
  // Network play is switched off as well as the session closed, because the key's answer of -1
  // depends on the former.
  g_BattlePart.networkGame = 0;
  g_Session.Close(-1);
  // A closed session still answers its old id; a battle outside network play is in none.
  ASSERT_EQ(g_Session.GetOwnId(), 0);
  RunOnce({"getstatus NETWORK_ID", "set F0 = R0"});
  EXPECT_EQ(script->flagValues[0], -1);
}

}  // namespace
