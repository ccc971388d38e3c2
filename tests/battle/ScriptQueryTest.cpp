// The commands that read and end the battle: finish, getstatus and the unit, record and pad queries.
#include <climits>
#include <string>
#include <vector>

#include "battle/replay/Replay.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Mesh.h"
#include "engine/map/Map.h"
#include "tests/battle/ScriptTestRig.h"

namespace {

// Sets up units by hand in chosen slots and reads the answers of the queries from the registers
// with R, or from flags with F when several queries share one script.
class ScriptQuery : public vketest::ScriptRig {
 protected:
  void SetUp() override {
    ScriptRig::SetUp();
    // Units from an earlier test could still point at that test's mesh, which is gone, so the
    // whole array is reset and not just the used part.
    for (CUnit& u : g_BattlePart.units) u.Reset();
    g_BattlePart.unitCount = 0;
    g_BattlePart.replayPlayback = 0;
    g_BattlePart.retryOffered = 0;
    g_BattlePart.demoMode = 0;
    g_BattlePart.endCode = 0;
    g_BattlePart.nextStage = 0;
  }
  // A live unit in slot i.
  CUnit& Place(int i, int32_t label, float x, float y, float z) {
    // The mesh makes the slot live. The count only grows, to i + 1, so placing slot 3 first leaves
    // slots 0 to 2 as free slots below the count. Callers change the returned unit to suit their
    // case.
    CUnit& u = g_BattlePart.units[i];
    u.SetMesh(&mesh);
    u.label = label;
    u.hp = u.maxHp = 100;
    u.SetPosition(x, y, z);
    if (g_BattlePart.unitCount <= i) g_BattlePart.unitCount = i + 1;
    return u;
  }
  // Runs the statements once and parks the thread.
  void RunOnce(std::vector<std::string> lines) {
    lines.push_back("waitframe -1");
    Load(lines);
    Step();
  }
  platform::Vector3 Centre() { return g_Map.GetCentre(nullptr); }

  // Shared by the placed units, which hold its address.
  CMesh mesh;
};

TEST_F(ScriptQuery, FinishTable) {
  // NEXTSTAGE ends the battle as cleared even when its stage is not taken, either because a retry
  // is offered or because 40 is out of range. An unknown word leaves the end code at 0.
  const struct {
    const char* statement;
    int32_t retry;
    int32_t endCode, nextStage;
    const char* logged;
  } cases[] = {
      {"finish CLEAR", 0, 1, 0, nullptr},
      {"finish TIMEUP", 0, 2, 0, nullptr},
      {"finish FAILED", 0, 3, 0, nullptr},
      {"finish NEXTSTAGE 5", 0, 1, 5, nullptr},
      {"finish NEXTSTAGE 5", 1, 1, 0, nullptr},
      {"finish NEXTSTAGE 40", 0, 1, 0, "ERR-> 不正なオペランド指定[40]：{finish NEXTSTAGE 40}\r\n"},
      {"finish WIN", 0, 0, 0, "ERR-> 不正なパラメータ指定[WIN]：{finish WIN}\r\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    // Starts at 9 so that an expected 0 shows the command has cleared it.
    g_BattlePart.nextStage = 9;
    g_BattlePart.retryOffered = c.retry;
    Load({c.statement, "set F0 = 1"});
    Step();
    EXPECT_EQ(g_BattlePart.endCode, c.endCode) << c.statement;
    EXPECT_EQ(g_BattlePart.nextStage, c.nextStage) << c.statement;
    // finish makes the thread wait 600 frames, one of them already counted, and does so even after
    // a refused operand.
    EXPECT_EQ(script->threads[0].waitFrames, 599) << c.statement;
    if (c.logged) {
      EXPECT_EQ(LogCount(c.logged), 1) << c.statement;
    }
  }
}

TEST_F(ScriptQuery, StatusKeys) {
  // Each counter holds 100 plus its index, so a key's value names the counter it reads: ALL_ENEMY
  // gives 103, counter 3.
  for (int i = 0; i < 27; ++i) g_BattlePart.statistics.counters[i] = 100 + i;
  const std::pair<const char*, int32_t> keys[] = {
      {"ALL_ENEMY", 103},
      {"AIR_ENEMY", 104},
      {"GROUND_ENEMY", 105},
      {"ALL_ENEMY_DESTROYED", 106},
      {"AIR_ENEMY_DESTROYED", 107},
      {"GROUND_ENEMY_DESTROYED", 108},
      {"ALL_TARGET", 112},
      {"AIR_TARGET", 113},
      {"GROUND_TARGET", 114},
      {"ALL_TARGET_DESTROYED", 115},
      {"AIR_TARGET_DESTROYED", 116},
      {"GROUND_TARGET_DESTROYED", 117},
      {"ALL_FRIEND", 121},
      {"AIR_FRIEND", 122},
      {"GROUND_FRIEND", 123},
      {"ALL_FRIEND_DESTROYED", 124},
      {"AIR_FRIEND_DESTROYED", 125},
      {"GROUND_FRIEND_DESTROYED", 126},
      {"REST_TIME", 150},
      {"PROGRESS_TIME", 2},
      {"LEVEL", 2},
      {"NETWORK_ID", -1},
      {"NOSUCHKEY", 77},
  };
  // Frames are cut to whole seconds at 60 a second: 9059 gives 150 and 179 gives 2. REST_TIME
  // comes from timeLimit alone; taking off the elapsed frames would give 148.
  g_BattlePart.timeLimit = 9059;
  g_BattlePart.elapsedFrames = 179;
  g_GameRecord.difficulty = 2;
  for (auto [key, value] : keys) {
    SetUp();
    // 77 shows whether R0 was written; an unknown key leaves it alone.
    RunOnce({"set R0 = 77", std::string("getstatus ") + key});
    EXPECT_EQ(R(0, 0), value) << key;
  }
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[NOSUCHKEY]：{getstatus NOSUCHKEY}\r\n"), 1);

  RunOnce({"getstatus PLAYERS_WEAPON"});
  EXPECT_EQ(R(0, 0), g_BattlePart.aircraftId);
  EXPECT_EQ(R(0, 3), g_BattlePart.weapons[2]);
}

TEST_F(ScriptQuery, LabelCountsAndDamage) {
  // Only slots 1 and 5 count as living: 2 is an object, 3 has side -1, 4 has no hit points and 6
  // has no mesh. The damage is the 40 points lost by slot 1; the destroyed unit adds nothing.
  Place(1, 4, 0, 0, 0).hp = 60;
  Place(2, 4, 0, 0, 0).flags = 0x1;  // placed as an object: not counted, but its damage is
  Place(3, 4, 0, 0, 0).side = -1;
  Place(4, 4, 0, 0, 0).hp = 0;  // destroyed
  Place(5, 4, 0, 0, 0).flags = 0x1000000;
  g_BattlePart.units[6].label = 4;  // a free slot below the count
  g_BattlePart.unitCount = 7;
  // The last query lacks the L and is refused, yet it sets R0 to 0 from the 40 before it, unlike
  // an unknown key.
  RunOnce({"getstatus ALL_LABEL L4", "set F0 = R0", "getstatus DAMAGE_LABEL L4", "set F1 = R0", "getstatus ALL_LABEL 4",
           "set F2 = R0"});
  EXPECT_EQ(F(0), 2) << "both layers count";
  EXPECT_EQ(F(1), 40);
  EXPECT_EQ(F(2), 0);
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[4]"), 1);
}

TEST_F(ScriptQuery, DamagePlayer) {
  CUnit& p = Place(0, 0, 0, 0, 0);
  p.hp = 37;
  RunOnce({"getstatus DAMAGE_PLAYER"});
  EXPECT_EQ(R(0, 0), 0) << "never hit";
  // Damage is reported only once an attacker is recorded; any unit will do. Then 100 - 37 = 63.
  p.lastAttacker = &g_BattlePart.units[9];
  RunOnce({"getstatus DAMAGE_PLAYER"});
  EXPECT_EQ(R(0, 0), 63);
}

TEST_F(ScriptQuery, PositionAndAngles) {
  platform::Vector3 c = Centre();
  // Offsets from the centre are cut toward zero before 2500 is added: 100.7 gives 2600 and -30.5
  // gives 2470, not 2469.
  CUnit& u = Place(3, 5, c.x + 100.7f, c.y + 20.2f, c.z - 30.5f);
  u.flags = 0x1000000;  // getpos looks in every layer
  const float kRad = 0.017453289f;
  // Angles come back as whole degrees from 0 to 359. Yaw changes its sign, so 90 reads as 270,
  // while pitch and roll keep theirs, so -30 reads as 330. The huge pitch stops at 2147483647,
  // which leaves 127 after division by 360.
  const struct {
    float pitch, yaw, roll;
    int32_t r3, r4, r5;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},
      {10 * kRad, -90 * kRad, -30 * kRad, 10, 90, 330},
      {-45 * kRad, 90 * kRad, 720 * kRad, 315, 270, 0},
      {1e30f, 0, 0, 127, 0, 0},  // saturates, then wraps
  };
  for (const auto& k : cases) {
    u.SetRotation(k.pitch, k.yaw, k.roll);
    // The 9 in R7 shows that getpos also clears a register it has no value for.
    RunOnce({"set R7 = 9", "getpos L5"});
    EXPECT_EQ(R(0, 0), 2600);
    EXPECT_EQ(R(0, 1), 20);
    EXPECT_EQ(R(0, 2), 2470);
    EXPECT_EQ(R(0, 3), k.r3) << k.pitch;
    EXPECT_EQ(R(0, 4), k.r4) << k.yaw;
    EXPECT_EQ(R(0, 5), k.r5) << k.roll;
    EXPECT_EQ(R(0, 7), 0);
  }
  // getrotabs puts the yaw in R1, with the same change of sign as getpos.
  u.SetRotation(0, -90 * kRad, 0);
  RunOnce({"getrotabs L5"});
  EXPECT_EQ(R(0, 1), 90);

  RunOnce({"getpos L6", "set F0 = R0", "getpos 5"});
  EXPECT_EQ(LogCount("ERR-> Label[6]は該当ユニットが見つからない：{getpos L6}\r\n"), 1);
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[5]：{getpos 5}\r\n"), 1);
}

TEST_F(ScriptQuery, Lengths) {
  // Two units share label 4, at distances 50 and 20.9 from the first. The nearer one counts
  // although it is later in the pool, and its distance is cut to 20.
  Place(1, 3, 10, 0, 0);
  Place(2, 4, 10, 30, 40);
  Place(3, 4, 10, 0, 20.9f);
  RunOnce({"getlength L3 L3", "set F0 = R0", "getlength L3 L4", "set F1 = R0", "getlength L3 L9", "set F2 = R0"});
  EXPECT_EQ(F(0), 0);
  EXPECT_EQ(F(1), 20);
  EXPECT_EQ(F(2), -1);
  EXPECT_EQ(LogCount("ERR-> Label[9]は該当ユニットが見つからない：{getlength L3 L9}\r\n"), 1);
}

TEST_F(ScriptQuery, AmmoReadsOnlyTheCurrentLayer) {
  CUnit& u = Place(2, 5, 0, 0, 0);
  u.flags = 0x1000000;
  // The first number of each entry is returned in R0 to R2 and the third in R3 to R5.
  for (int k = 0; k < 3; ++k) u.ammo[k] = {10 + k, 2, 20 + k};
  // Binary 101: the middle pylon is off, so R4 reads 0 where its entry holds 21.
  u.definition.pylonBits = 5;
  RunOnce({"getammo L5", "set F0 = R0", "getpos L5", "set F1 = R4"});
  EXPECT_EQ(F(0), 0) << "not in the battle layer";
  // Makes the event layer current, so the same unit is now found.
  g_BattlePart.eventMode = 1;
  RunOnce({"getammo 5"});
  const int32_t expected[] = {10, 11, 12, 20, 0, 22};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(R(0, i), expected[i]) << i;
}

TEST_F(ScriptQuery, IndicatorsTakeTheLargest) {
  CUnit& a = Place(1, 2, 0, 0, 0);
  CUnit& b = Place(2, 2, 0, 0, 0);
  CUnit& c = Place(3, 2, 0, 0, 0);
  // The largest indicator sits in the middle unit, so neither the first nor the last match would
  // pass. R1 must come from that same unit.
  a.foxIndicator = 30, a.fireData[0] = 1;
  b.foxIndicator = 60, b.fireData[0] = 2;
  c.foxIndicator = 10, c.fireData[0] = 3;
  // No hit event is set on these units, so R0 stays 0 while R1 and R4 still describe the last one.
  a.lastHitKind = 1, b.lastHitKind = 2, c.lastHitKind = 3;
  c.lastHitDamage = 44;
  RunOnce({"getfox L2", "set F0 = R0", "set F1 = R1", "gethit 2", "set F2 = R0", "set F3 = R1", "set F4 = R4"});
  EXPECT_EQ(F(0), 60);
  EXPECT_EQ(F(1), 2);
  EXPECT_EQ(F(2), 0) << "no hit";
  EXPECT_EQ(F(3), 3) << "with no event, the last unit's details";
  EXPECT_EQ(F(4), 44);
}

TEST_F(ScriptQuery, ClearTimes) {
  g_BattlePart.missionIndex = 3;
  std::strcpy(g_MissionSlots[3].logFile, "mission_log.txt");
  // Times in frames, by difficulty. A zero takes the time of the next harder level that has one:
  // the clear times 0, 600, 0, 1200 read as 10, 10, 20, 20 seconds, and the single 3000 fills all
  // four of the others with 50.
  const int32_t clear[4] = {0, 600, 0, 1200}, perfect[4] = {0, 0, 0, 3000};
  for (int d = 0; d < 4; ++d) g_GameRecord.bestTimes[3][d] = {clear[d], perfect[d]};
  RunOnce({"getcleartime -1"});
  const int32_t expected[8] = {10, 10, 20, 20, 50, 50, 50, 50};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(R(0, i), expected[i]) << i;
  EXPECT_EQ(LogCount("MSG-> クリアタイム[10s/10s/20s]敵殲滅[50s/50s/50s]：{getcleartime -1}\r\n"), 1);

  g_BattlePart.missionIndex = 40;
  // Mission 40 gives no answer, so R0 keeps its 5.
  RunOnce({"set R0 = 5", "getcleartime -1"});
  EXPECT_EQ(R(0, 0), 5);
  g_BattlePart.missionIndex = 3;
}

TEST_F(ScriptQuery, PadsInPlayback) {
  g_Replay.Rewind(0);
  int32_t held[32] = {}, pressed[32] = {};
  int8_t analog[4] = {};
  // Entry 8 is both held and newly pressed, entry 13 only held. That is why PAD_WEAPON answers
  // getpadnow but not getpadtrg.
  held[8] = 128, pressed[8] = 128, held[13] = 128;
  g_Replay.RecordFrame(held, pressed, analog, 0, 0, 0);
  // Goes back to the start for reading, so the script sees the frame just recorded; with 0 the
  // replay is rewound for recording.
  g_Replay.Rewind(1);
  g_BattlePart.replayPlayback = 1;
  RunOnce({"getpadtrg PAD_MISSILE", "set F0 = R0", "getpadnow PAD_WEAPON", "set F1 = R0", "getpadtrg PAD_WEAPON",
           "set F2 = R0", "getpadnow PAD_UP", "set F3 = R0", "set R0 = 7", "getpadnow PAD_JUMP"});
  EXPECT_EQ(F(0), 128);
  EXPECT_EQ(F(1), 128);
  EXPECT_EQ(F(2), 0);
  EXPECT_EQ(F(3), 0);
  EXPECT_EQ(R(0, 0), 7);
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[PAD_JUMP]"), 1);
  // Playback mode and the recorded frame are global, so both are cleared for the tests that
  // follow.
  g_BattlePart.replayPlayback = 0;
  g_Replay.Rewind(0);
}

}  // namespace
