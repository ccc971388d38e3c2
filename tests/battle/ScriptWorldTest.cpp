// The script's event layer, fades, camera words, rewards and group placement.
#include <cstring>
#include <string>
#include <vector>

#include "battle/data/EnemyPlacement.h"
#include "engine/graphics/Mesh.h"
#include "tests/battle/ScriptTestRig.h"

namespace {

// Runs scripts that change the battle as a whole, with an emptied unit pool. Tests set up
// g_BattlePart and the global tables themselves.
class ScriptWorld : public vketest::ScriptRig {
 protected:
  void SetUp() override {
    ScriptRig::SetUp();
    for (CUnit& u : g_BattlePart.units) {
      u.CObject3D::Reset();
      u.Reset();
    }
    g_BattlePart.unitCount = 0;
  }
  void RunOnce(std::vector<std::string> lines) {
    lines.push_back("waitframe -1");
    Load(lines);
    Step();
  }
  CMesh mesh;
};

TEST_F(ScriptWorld, EventFadeAndViewWords) {
  // event takes a number as well as ON and OFF, and 2 counts as on. fadein leaves its step count
  // of 16 in R0, so the copy to F0 must follow it directly.
  RunOnce({"event ON", "event OFF", "event 2", "viewmode ROUND", "viewmode ZOOM", "fadein", "set F0 = R0"});
  EXPECT_EQ(LogCount("MSG-> イベントモードへ移行：{event ON}\r\n"), 1);
  EXPECT_EQ(LogCount("MSG-> 戦闘モードへ移行：{event OFF}\r\n"), 1);
  EXPECT_EQ(LogCount("MSG-> イベントモードへ移行：{event 2}\r\n"), 1);
  EXPECT_EQ(LogCount("ERR-> 不正なパラメータ指定[ZOOM]：{viewmode ZOOM}\r\n"), 1);
  EXPECT_EQ(LogCount("不正なパラメータ指定[ROUND]"), 0);
  EXPECT_EQ(F(0), 16);

  // While an event is skipped the fades only give their step count.
  g_BattlePart.eventMode = -1;
  // R0 is cleared first, so a 16 in F1 can come only from fadeout.
  RunOnce({"set R0 = 0", "fadeout", "set F1 = R0"});
  EXPECT_EQ(F(1), 16);
  g_BattlePart.eventMode = 0;
}

TEST_F(ScriptWorld, WorldValues) {
  RunOnce({"setug 3", "destroyview 1", "setheightstall 900", "setheightoffset -40"});
  EXPECT_EQ(g_BattlePart.ugSetting, 3);
  EXPECT_EQ(g_BattlePart.destroyView, 1);
  EXPECT_EQ(g_BattlePart.stallHeight, 900);
  EXPECT_EQ(g_BattlePart.heightOffset, -40);
}

TEST_F(ScriptWorld, RewardsAndRepairs) {
  std::strcpy(g_UnitDefinitions[255].name, "Gift");
  // 0 and 256 lie just outside the accepted numbers, 255 is the last one inside.
  RunOnce({"provideweapon 0", "provideweapon 255", "provideweapon 256"});
  EXPECT_EQ(LogCount("MSG-> UNIT番号255[Gift]を入手：{provideweapon 255}\r\n"), 1);
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[0]"), 1);
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[256]"), 1);

  CUnit& player = g_BattlePart.units[0];
  player.SetMesh(&mesh);
  player.maxHp = 200;
  player.hp = 0;
  RunOnce({"supplydamage 50"});
  EXPECT_EQ(player.hp, 0) << "a destroyed player is not repaired";
  player.hp = 100;
  // Added to 100 this would overflow 32 bits; the result has to stop at maxHp, 200.
  RunOnce({"supplydamage 2147483647"});
  EXPECT_EQ(player.hp, 200);
}

TEST_F(ScriptWorld, PutGroupReportsAFullPoolAndBadGroups) {
  // A full pool hands out nothing; the player's slot is skipped in battle.
  for (int32_t i = 0; i < kUnitPoolSize; ++i) {
    g_BattlePart.units[i].SetMesh(&g_BattlePart.meshCacheA[1023]);
    g_BattlePart.units[i].userId = i;
  }
  // A bare header of 13 bytes gives an empty placement, which the two records below then fill,
  // with a gap between them.
  g_EnemyPlacement.LoadFromMemory("#EnemyPlace\r\n", 13, "test", 0, 0);
  PlacementRecord rec{};
  rec.unitId = 1;
  g_EnemyPlacement.SetRecord(2, 0, rec);
  rec.unitId = 30;
  g_EnemyPlacement.SetRecord(2, 3, rec);
  RunOnce({"putgroup 384", "putgroup -1", "putgroup 2"});
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[384]"), 1);
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[-1]"), 1);
  // Logged once although the group has two records, and the summary still follows with a count of
  // 0.
  EXPECT_EQ(LogCount("MSG-> オブジェクト配置数の上限に達しました：{putgroup 2}\r\n"), 1);
  EXPECT_EQ(LogCount("MSG-> Group[2]に含まれるユニット0ヶ（子オブジェクト0ヶを含む）を配置しました：{putgroup 2}\r\n"),
            1);
  // The pool is global, so it is emptied here for whatever runs next in the process.
  for (CUnit& u : g_BattlePart.units) {
    u.CObject3D::Reset();
    u.Reset();
  }
}

TEST_F(ScriptWorld, DefinitionsOutsideTheTable) {
  // Three different numbers, so each log line can be traced to its own command.
  RunOnce({"catapult L1 1024 L2 ON", "createsprite L1 -1 0 0 10 10", "setname L1 5000"});
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[1024]"), 1);
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[-1]"), 1);
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[5000]"), 1);
}

}  // namespace
