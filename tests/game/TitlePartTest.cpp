// The title screen through its frame routine on the sample package: menus, records, replays,
// the idle demo, user missions and the mends to saved and shared data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "battle/data/PackageDefs.h"
#include "battle/replay/Replay.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Records.h"
#include "game/editor/Editor.h"
#include "game/title/TitlePart.h"
#include "tests/game/ScreenRig.h"

namespace {

using namespace gametest;
namespace fs = std::filesystem;

class Title : public ScreenRig {
 protected:
  // The package's replay folder starts empty; it and the edit folder are the test's to write.
  void Open(int32_t width = 640) {
    OpenScreen(width, 480);
    fs::remove_all("replay");
    fs::create_directory("replay");
    g_PackageDefs.Reset();
    ASSERT_EQ(g_PackageDefs.ParseFile("sample.vkp", 0), 0);
    std::memset(&g_GameRecord, 0, sizeof g_GameRecord);
    g_BattlePart.userMission = nullptr;
    g_Editor.mission = nullptr;
    g_Editor.editFlag = 0;
  }
  void Begin() {
    g_TitlePart.Reset();
    Frames(TitlePartFrame, 14);  // started at frame 2, the menu open
    ASSERT_NE(Main(), nullptr);
  }
  void TearDown() override {
    if (g_TitlePart.started) g_TitlePart.End();
    ScreenRig::TearDown();
  }
  CMsgWindow* Main() { return g_TitlePart.windows[CTitlePart::kMain]; }
  CMsgWindow* Win(CTitlePart::Window w) { return g_TitlePart.windows[w]; }
  int32_t TapKey(uint8_t dik, int settle = 12) { return Tap(TitlePartFrame, dik, settle); }
  void Choose(int row) {
    for (int i = 0; i < row; ++i) TapKey(kKeyDown);
    TapKey(kKeyDecide);
  }
  // A replay of the first sample mission saved into the replay folder.
  static void WriteReplay(int32_t difficulty, int32_t clearFrames) {
    g_Replay.Rewind(0);
    const int32_t weapons[3] = {20, 21, 0};
    g_Replay.SetHeader("mission\\m01.vke", 10, weapons, difficulty);
    int32_t held[32] = {}, pressed[32] = {};
    int8_t analog[4] = {};
    for (int i = 0; i < 12; ++i) g_Replay.RecordFrame(held, pressed, analog, 0, 0, 0);
    g_Replay.SetResult(clearFrames, 1);
    ASSERT_GE(g_Replay.Save(0), 0);
  }
  // Frames until the part hands over (or the limit); the code it returned.
  int32_t RunUntilLeaving(int limit) {
    int32_t code = kPartTitle;
    for (int i = 0; i < limit && code == kPartTitle; ++i) code = Frame(TitlePartFrame);
    return code;
  }
};

TEST_F(Title, FreeMissionNeedsTheFirstMissionClearedAndListsClearedTitles) {
  Open();
  Begin();
  TapKey(kKeyDecide);  // Start
  ASSERT_NE(Win(CTitlePart::kNewGame), nullptr);
  ClearSounds();
  TapKey(kKeyDown);
  TapKey(kKeyDecide);
  EXPECT_EQ(Win(CTitlePart::kFreeList), nullptr);
  EXPECT_TRUE(Played(4));

  g_GameRecord.cleared[0] = 255;
  g_GameRecord.cleared[2] = 255;
  g_GameRecord.cleared[1] = 0;
  TapKey(kKeyDecide);
  ASSERT_NE(Win(CTitlePart::kFreeList), nullptr);
  EXPECT_EQ(TextOf(Win(CTitlePart::kFreeList)), "海峡防空\n港湾防衛");
  EXPECT_EQ(g_BattlePart.retryOffered, 1);
  TapKey(kKeyDown);
  TapKey(kKeyDecide);  // the second row is mission 2
  EXPECT_EQ(g_BattlePart.missionIndex, 2);
  ASSERT_NE(Win(CTitlePart::kDifficulty), nullptr);
  g_GameRecord.lastAircraft = 5000;  // outside the tables: flown as 0
  g_GameRecord.lastMainWeapon = 20;
  TapKey(kKeyDown);
  TapKey(kKeyDecide, 0);
  Frame(TitlePartFrame);  // the decision is seen in the next step
  EXPECT_EQ(g_GameRecord.difficulty, 1);
  EXPECT_EQ(g_BattlePart.aircraftId, 0);
  EXPECT_EQ(g_BattlePart.weapons[0], 20);
  EXPECT_EQ(g_TitlePart.state, CTitlePart::kLeaving);
  EXPECT_EQ(RunUntilLeaving(20), kPartBriefing);
  EXPECT_EQ(g_BattlePart.demoMode, 0);
  EXPECT_EQ(g_TitlePart.started, 0);
}

TEST_F(Title, RecordsShowBestTimesAndKills) {
  Open();
  Begin();
  g_GameRecord.cleared[0] = 1;
  g_GameRecord.bestTimes[0][0] = {3600 * 2 + 60 * 5, 59};  // 02:05, and under a second
  g_GameRecord.bestTimes[0][2] = {60 * 61, 60 * 600};
  g_GameRecord.killsAir = 12;
  g_GameRecord.killsVehicle = 3456;
  TapKey(kKeyDecide);
  TapKey(kKeyDown);
  TapKey(kKeyDecide);
  EXPECT_EQ(TextOf(Win(CTitlePart::kRecords)),
            "          CLEAR TIME\n         通常   敵殲滅\n"
            "Easy    02:05 　--:--\n"
            "Normal  --:-- 　--:--\n"
            "Hard    01:01　 10:00\n");
  EXPECT_EQ(TextOf(Win(CTitlePart::kKills)), "累計撃破数\n航空機 :   12\n車両等 : 3456\n敵設備 :    0");
}

TEST_F(Title, ContinueOnlyToAMissionThatExists) {
  struct Case {
    int32_t mission, difficulty;
    bool goes;
  } cases[] = {{1, 2, true}, {0, 1, false}, {40, 1, false}, {-3, 1, false}, {7, 1, false}, {1, 3, false}};
  Open();
  for (const Case& c : cases) {
    Begin();
    g_GameRecord.continueMission = c.mission;
    g_GameRecord.continueDifficulty = c.difficulty;
    ClearSounds();
    TapKey(kKeyDown);
    TapKey(kKeyDecide, 0);
    Frame(TitlePartFrame);
    EXPECT_EQ(g_TitlePart.state == CTitlePart::kLeaving, c.goes) << c.mission << " " << c.difficulty;
    if (c.goes) {
      EXPECT_EQ(g_BattlePart.missionIndex, c.mission);
      EXPECT_EQ(g_GameRecord.difficulty, c.difficulty);
      EXPECT_EQ(RunUntilLeaving(20), kPartBriefing);
    } else {
      EXPECT_TRUE(Played(3));
      g_TitlePart.End();
    }
  }
}

TEST_F(Title, ReplayListWrapsAndStartsTheChosenReplay) {
  Open();
  WriteReplay(0, 0);
  WriteReplay(1, 3600 + 125 * 60 / 60 * 60);  // 1 minute and 125 seconds
  WriteReplay(2, 0);
  Begin();
  ASSERT_EQ(g_TitlePart.replayCount, 3);
  Choose(4);
  ASSERT_NE(Win(CTitlePart::kReplayList), nullptr);
  Frames(TitlePartFrame, 2);
  EXPECT_EQ(TextOf(Win(CTitlePart::kReplayList)).rfind("← 1/3 →\nvk_rep_000.rep\n", 0), 0u);
  TapKey(kKeyLeft);  // wraps to the last
  EXPECT_EQ(TextOf(Win(CTitlePart::kReplayList)).rfind("← 3/3 →\nvk_rep_002.rep\n", 0), 0u);
  std::string text = TextOf(Win(CTitlePart::kReplayList));
  EXPECT_NE(text.find("[Hard]"), std::string::npos) << text;
  TapKey(kKeyLeft);
  text = TextOf(Win(CTitlePart::kReplayList));
  EXPECT_NE(text.find("[Normal]"), std::string::npos);
  EXPECT_NE(text.find("\n03分05秒  ミッションクリア"), std::string::npos) << text;
  TapKey(kKeyDecide, 0);
  EXPECT_EQ(g_TitlePart.state, CTitlePart::kLeavingToReplay);
  EXPECT_EQ(RunUntilLeaving(20), kPartBattle);
  EXPECT_EQ(g_BattlePart.demoMode, 1);
  EXPECT_EQ(g_BattlePart.missionIndex, 40);
  EXPECT_EQ(g_BattlePart.aircraftId, 10);
  EXPECT_EQ(g_BattlePart.weapons[1], 21);
  EXPECT_EQ(g_GameRecord.difficulty, 1);
  EXPECT_EQ(g_TitlePart.replayIndex, 2);  // the next demo plays the one after
  EXPECT_STREQ(g_MissionSlots[40].missionFile, "mission\\m01.vke");
}

// A replay whose mission file is gone keeps its row, which names the missing file; only its
// start is refused, and the idle demo passes over it to the next.
TEST_F(Title, AReplayOfAMissingMissionStaysListedAndOnlyItsStartIsRefused) {
  Open();
  WriteReplay(0, 0);
  g_Replay.SetHeader("mission\\gone.vke", 10, nullptr, 0);
  ASSERT_GE(g_Replay.Save(0), 0);
  WriteReplay(1, 0);
  Begin();
  ASSERT_EQ(g_TitlePart.replayCount, 3);
  Choose(4);
  TapKey(kKeyRight);
  EXPECT_EQ(g_TitlePart.replayCount, 3);
  EXPECT_EQ(TextOf(Win(CTitlePart::kReplayList)), "← 2/3 →\nvk_rep_001.rep\n―――――――――――\ngone.vkeが見つかりません。");
  TapKey(kKeyDecide, 0);
  EXPECT_TRUE(Played(4));
  EXPECT_EQ(g_TitlePart.state, CTitlePart::kMenus);
  EXPECT_NE(Win(CTitlePart::kReplayList), nullptr);
  TapKey(kKeyLeft);
  EXPECT_EQ(TextOf(Win(CTitlePart::kReplayList)).rfind("← 1/3 →\nvk_rep_000.rep\n", 0), 0u);

  TapKey(kKeyCancel);
  if (TestFpu() != kFpuNormal) return;  // no demo on this machine
  g_TitlePart.replayIndex = 1;
  g_TitlePart.idleCounter = 451;
  Frame(TitlePartFrame);
  ASSERT_EQ(g_TitlePart.state, CTitlePart::kLeavingToReplay);
  EXPECT_EQ(RunUntilLeaving(20), kPartBattle);
  EXPECT_STREQ(g_MissionSlots[40].missionFile, "mission\\m01.vke");
  EXPECT_EQ(g_GameRecord.difficulty, 1);
  EXPECT_EQ(g_TitlePart.replayIndex, 3) << "the third played, the second still counted in the list";
}

TEST_F(Title, IdleMenuStartsTheDemoOrWaitsAgain) {
  Open();
  WriteReplay(0, 0);
  WriteReplay(1, 0);
  bool normal = TestFpu() == kFpuNormal;
  for (bool fast : {false, true}) {
    Begin();
    g_TitlePart.replayIndex = 1;
    if (fast) input_.Device(0).keys[kKeyCancel] = 0x80;
    int steps = 0;
    while (g_TitlePart.state == CTitlePart::kMenus && g_TitlePart.idleCounter <= 450 && steps < 1000) {
      Frame(TitlePartFrame);
      ++steps;
    }
    input_.Device(0).keys[kKeyCancel] = 0;
    // Counting starts with the menu: 451 steps, or a fifth of them with cancel held.
    EXPECT_NEAR(steps, fast ? 451 / 5 : 451, 14) << fast;
    Frame(TitlePartFrame);
    if (normal) {
      ASSERT_EQ(g_TitlePart.state, CTitlePart::kLeavingToReplay);
      EXPECT_EQ(RunUntilLeaving(20), kPartBattle);
      EXPECT_EQ(g_TitlePart.replayIndex, 2);
    } else {
      EXPECT_EQ(g_TitlePart.state, CTitlePart::kMenus);
      EXPECT_LT(g_TitlePart.idleCounter, 10);
      g_TitlePart.End();
    }
  }
}

// Only the main menu left alone counts towards the demo: time spent in a submenu, or a key
// pressed on the main menu that moves nothing, starts the count again from the main menu.
TEST_F(Title, OnlyTheMainMenuLeftAloneCountsTowardsTheDemo) {
  Open();
  WriteReplay(0, 0);
  struct Case {
    const char* what;
    std::function<void()> activity;
  } cases[] = {
      {"the new-game menu open for 300 steps",
       [this] {
         TapKey(kKeyDecide);
         Frames(TitlePartFrame, 300);
         TapKey(kKeyCancel);
       }},
      {"the difficulty menu over the new-game menu, its cursor held moving",
       [this] {
         TapKey(kKeyDecide);
         TapKey(kKeyDecide);
         input_.Device(0).keys[kKeyUp] = 0x80;  // its cursor held moving
         Frames(TitlePartFrame, 300);
         input_.Device(0).keys[kKeyUp] = 0;
         TapKey(kKeyCancel);
         TapKey(kKeyCancel);
       }},
      {"300 idle steps, then a key that moves nothing",
       [this] {
         Frames(TitlePartFrame, 300);
         TapKey(kKeyLeft);
       }},
  };
  for (const Case& c : cases) {
    Begin();
    c.activity();
    ASSERT_EQ(g_TitlePart.state, CTitlePart::kMenus) << c.what;
    ASSERT_TRUE(Main()->HasFocus()) << c.what;
    int steps = 0;
    while (g_TitlePart.state == CTitlePart::kMenus && g_TitlePart.idleCounter <= 450 && steps < 1000) {
      Frame(TitlePartFrame);
      ++steps;
    }
    // The settle steps after the activity's last key already count.
    EXPECT_NEAR(steps, 451, 14) << c.what;
    g_TitlePart.End();
  }
}

TEST_F(Title, LockedMissionsOfferNoEditAndEditNeedsA640Window) {
  struct Case {
    int32_t width, fullScreen;
    int row;  // 0 an open mission, 2 the locked one (sorted by name)
    const char* menu;
    bool edits;
  } cases[] = {
      {640, 0, 0, "Easy\nNormal\nHard\nEdit", true},
      {800, 0, 0, "Easy\nNormal\nHard\nEdit", false},
      {640, 1, 0, "Easy\nNormal\nHard\nEdit", false},
      {640, 0, 2, "Easy\nNormal\nHard", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    vketest::ScopedTempDir folder;
    Open(c.width);
    g_Graphics.InitDirect3D(c.fullScreen);
    Begin();
    ASSERT_EQ(g_TitlePart.userMissionCount, 3);
    Choose(5);
    ASSERT_NE(Win(CTitlePart::kUserList), nullptr);
    for (int i = 0; i < c.row; ++i) TapKey(kKeyDown);
    TapKey(kKeyDecide);
    ASSERT_NE(Win(CTitlePart::kUserMenu), nullptr);
    EXPECT_EQ(TextOf(Win(CTitlePart::kUserMenu)), c.menu);
    EXPECT_FALSE(TextOf(Win(CTitlePart::kComment)).empty());
    ClearSounds();
    TapKey(kKeyUp, 0);  // Hard, or Edit where offered
    Frames(TitlePartFrame, 12);
    TapKey(kKeyDecide, 0);
    Frame(TitlePartFrame);
    // The messages on the screen: the game's banner style, as the server's notices are.
    auto notices = [] {
      std::vector<CMsgWindow*> shown;
      for (int32_t id = 0; id < kMsgWindows; ++id)
        if (CMsgWindow* w = g_MsgWindows.GetWindow(id); w->GetOwnVisible() && w->GetStyle() == 8) shown.push_back(w);
      return shown;
    };
    if (c.row == 0 && !c.edits) {
      EXPECT_TRUE(Played(4));
      EXPECT_EQ(g_TitlePart.state, CTitlePart::kMenus);
      // Why, on the screen; refused again, the same message says it again.
      ASSERT_EQ(notices().size(), 1u);
      EXPECT_STREQ(notices()[0]->GetTitle(), "VK.Editor");
      EXPECT_EQ(
          TextOf(notices()[0]),
          "エディタには 640 x 480 のウィンドウが必要です。\n起動設定でウィンドウモードと 640 x 480 を選んでください。");
      Frames(TitlePartFrame, 60);
      TapKey(kKeyDecide, 0);
      Frame(TitlePartFrame);
      EXPECT_TRUE(Played(4));
      EXPECT_EQ(notices().size(), 1u);
      Frames(TitlePartFrame, kTitleMessageFrames + 20);
      EXPECT_TRUE(notices().empty());
    } else {
      EXPECT_TRUE(notices().empty());
      EXPECT_EQ(g_TitlePart.state, CTitlePart::kLeaving);
      CMission* chosen = g_TitlePart.userMissions[c.row];
      EXPECT_EQ(RunUntilLeaving(20), c.edits ? kPartEditor : kPartBriefing);
      EXPECT_EQ(g_BattlePart.missionIndex, 40);
      if (c.edits) {
        EXPECT_EQ(g_Editor.mission, chosen);
      } else {
        EXPECT_EQ(g_BattlePart.userMission, chosen);
        EXPECT_EQ(g_GameRecord.difficulty, 2);
      }
      EXPECT_EQ(g_TitlePart.keptMission, chosen);  // still there for the next part
    }
    if (g_TitlePart.started) g_TitlePart.End();
    CloseScreen();
  }
}

// Every visit lists the user missions anew; the one kept for the next part is freed the next
// time round, so none is left behind (the leak checker sees it).
TEST_F(Title, VisitsLeaveNoMissionBehind) {
  Open();
  for (int i = 0; i < 100; ++i) {
    g_TitlePart.Start();
    g_TitlePart.chosenMission = 1;
    g_BattlePart.userMission = g_TitlePart.userMissions[1];
    g_TitlePart.End();
  }
  g_TitlePart.Start();
  EXPECT_EQ(g_BattlePart.userMission, nullptr);
  EXPECT_EQ(g_TitlePart.keptMission, nullptr);
  g_TitlePart.End();
}

TEST_F(Title, ExitQuits) {
  Open();
  Begin();
  TapKey(kKeyUp, 0);  // wraps to Exit
  Frames(TitlePartFrame, 12);
  TapKey(kKeyDecide, 0);
  EXPECT_EQ(Frame(TitlePartFrame), kPartQuit);
}

}  // namespace
