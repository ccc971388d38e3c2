// The battle frame and its step machine on the recording device: logic steps per frame, the
// blank first steps, the endings and their result menus, saving the replay and leaving.
#include <cmath>
#include <string>
#include <vector>

#include "battle/world/BattleFrame.h"
#include "engine/map/Map.h"
#include "tests/battle/BattleRig.h"

namespace {

using battletest::BattleRig;

// The step hook is a plain function without arguments, so what it counts has to live in a global.
int g_steps = 0;
void CountStep() { ++g_steps; }

// Drives whole battles through Frame(), whose result tells where the program goes next: 6 while
// the battle goes on, 2 for the title, 4 for the briefing. The helpers use ASSERT, which leaves
// only the helper, so a test still runs on after one has failed.
class BattleFrame : public BattleRig {
 protected:
  // The mission loaded and in play, past the six blank steps.
  void StartPlaying(int32_t mission = 0) {
    g_BattlePart.missionIndex = mission;
    // The first frame handles step 0, which loads the mission and moves on to step 10 within the
    // same call. The eight frames after it run one logic step each and so get past the blank
    // steps, in which buttons are ignored.
    ASSERT_EQ(Frame(), 6);
    ASSERT_EQ(g_BattlePart.step, 10);
    for (int i = 0; i < 8; ++i) Frame();
  }
  // Presses a logical button for one frame.
  int32_t Press(int32_t button, int32_t rate = 60) {
    // The button is let go after the frame, so a later Press of the same button is a new press and
    // not a held one.
    Hold(button, true);
    int32_t code = Frame(rate);
    Hold(button, false);
    return code;
  }
  // Runs frames until the menu has opened and decides the given row.
  void Choose(int32_t row) {
    // The menu needs some frames to open before it takes a decision. The cursor is then set
    // directly, so the row counts from 0 in the menu as it is shown, and rows shift when Retry is
    // missing.
    for (int i = 0; i < 20; ++i) Frame();
    ASSERT_NE(g_BattlePart.menuWindow, nullptr);
    g_BattlePart.menuWindow->SetCursor(row);
    Press(8);
    Frame();  // the battle reads the decision in the step after the windows took it
  }
  std::string MenuText() {
    char text[kMsgTextSize] = {};
    if (g_BattlePart.menuWindow) g_BattlePart.menuWindow->GetText(nullptr, text);
    return text;
  }
};

// The expected count is 60 / rate times the playback speed. Button 0 gives five times the speed
// and button 3 twice, so both together give ten. At rate 30, button 0 gives 2 * 5 = 10 steps; at
// rate 15, button 2 brings 4 steps down to 1. Button 1 stops the playback.
TEST_F(BattleFrame, LogicStepsPerFrameByRateAndPlaybackSpeed) {
  struct Case {
    int32_t rate;
    bool playback;
    std::vector<int32_t> held;
    int steps;
  } cases[] = {
      {60, false, {}, 1},
      {30, false, {}, 2},
      {20, false, {}, 3},
      {15, false, {}, 4},
      {60, true, {0}, 5},
      {60, true, {3}, 2},
      {60, true, {0, 3}, 10},
      {30, true, {0}, 10},
      {15, true, {2}, 1},
      {60, true, {1}, 0},
      {15, true, {}, 4},
      // Outside a replay the playback buttons steer and change nothing in the pace.
      {60, false, {0, 3}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " playback " << c.playback);
    // Drops the battle of the case before, so that StartPlaying begins at step 0 and loads again.
    g_BattlePart.End();
    g_BattlePart.demoMode = c.playback ? 1 : 0;
    StartPlaying();
    for (int32_t b : c.held) Hold(b, true);
    Frame(c.rate);  // the speed of a frame comes from the buttons of its own steps
    g_steps = 0;
    // Hooked for the second frame only, so the steps that set the speed are not counted.
    g_BattleStepHook = CountStep;
    Frame(c.rate);
    g_BattleStepHook = nullptr;
    for (int32_t b : c.held) Hold(b, false);
    EXPECT_EQ(g_steps, c.steps);
  }
}

// A long event being skipped: each step takes a millisecond of the manual clock.
void StepWithAMillisecond() {
  ++g_steps;
  // Set again in each step to keep the skip going, so that the clock and not the end of the event
  // stops the frame.
  g_BattlePart.eventMode = -1;
  platform::AdvanceManualTimeMs(1);
}

TEST_F(BattleFrame, SkippedEventReturnsWithin900Milliseconds) {
  StartPlaying();
  g_BattlePart.eventMode = -1;
  g_BattlePart.fadeLevel = 255;
  g_BattlePart.fadeTarget = 255;
  // The frame stops after 900 of them.
  g_steps = 0;
  g_BattleStepHook = StepWithAMillisecond;
  Frame();
  g_BattleStepHook = nullptr;
  // The speed alone would allow far more steps than were run. At one millisecond a step, the time
  // limit ends the frame after about 900 of them, and the bounds leave room for the step in which
  // it is noticed.
  EXPECT_EQ(g_BattlePart.speedFactor, 10000);
  EXPECT_GE(g_steps, 900);
  EXPECT_LE(g_steps, 902);
}

std::vector<uint64_t> g_hashes;
void HashStep() { g_hashes.push_back(WorldHash()); }

TEST_F(BattleFrame, ReplayOfTheBattleRepeatsItsHashes) {
  g_hashes.clear();
  // Both runs are hooked before their step 0, so the two lists start at the same logic step and
  // can be compared by index.
  g_BattleStepHook = HashStep;
  StartPlaying(1);
  // Alternates frames of four steps and two, 300 steps in all, while the playback below runs at
  // the default rate. The hashes must therefore depend on the logic steps and not on how frames
  // group them.
  for (int i = 0; i < 100; ++i) Frame(i % 2 ? 30 : 15);
  // Unhooked before the ending is forced, so the recorded list holds steps of play only.
  g_BattleStepHook = nullptr;
  std::vector<uint64_t> recorded = g_hashes;
  g_BattlePart.endCode = 3;
  ASSERT_TRUE(RunUntilStep(20));
  Choose(1);  // Replay
  ASSERT_TRUE(RunUntilStep(0));
  g_hashes.clear();
  g_BattleStepHook = HashStep;
  while (g_hashes.size() < recorded.size()) Frame();
  g_BattleStepHook = nullptr;
  // A frame can run more than one step, so the list is cut to the recorded length before
  // comparing.
  g_hashes.resize(recorded.size());
  EXPECT_EQ(g_BattlePart.replayPlayback, 1);
  for (size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(g_hashes[i], recorded[i]) << "step " << i;
}

TEST_F(BattleFrame, FirstStepLoadsOnceAndStaysInPlay) {
  ASSERT_EQ(Frame(), 6);
  EXPECT_EQ(g_BattlePart.step, 10);
  EXPECT_EQ(g_BattlePart.loaded, 1);
  // The step 0 handler moved the battle on for good: the next frames play on.
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(g_BattlePart.step, 10);
  EXPECT_EQ(g_BattlePart.stepFrame, 31);
  EXPECT_EQ(g_BattlePart.elapsedFrames, 31);
  EXPECT_EQ(g_BattlePart.Load(), 0);  // already loaded
}

TEST_F(BattleFrame, ButtonsOfTheFirstSixStepsAreIgnored) {
  g_BattlePart.missionIndex = 0;
  Frame();
  // The loading frame and these four presses make five steps. Two quiet frames then pass the
  // sixth, and the same button pauses the battle.
  for (int i = 0; i < 4; ++i) {
    Press(25);
    EXPECT_EQ(g_BattlePart.paused, 0) << "step frame " << g_BattlePart.stepFrame;
  }
  Frame();
  Frame();
  Press(25);
  EXPECT_EQ(g_BattlePart.paused, 1);
  EXPECT_NE(g_BattlePart.menuWindow, nullptr);
  int32_t elapsed = g_BattlePart.elapsedFrames;
  Frame();
  EXPECT_EQ(g_BattlePart.elapsedFrames, elapsed);  // the world is frozen
  Press(25);
  EXPECT_EQ(g_BattlePart.paused, 0);
}

TEST_F(BattleFrame, BadStartParametersGoBackToTheTitle) {
  struct Case {
    int32_t mission, aircraft;
  } cases[] = {{41, 10}, {-1, 10}, {39, 10}, {0, 1024}, {0, -1}};
  // A bad mission or aircraft number sends the first frame back with 2 and leaves nothing loaded.
  for (const Case& c : cases) {
    g_BattlePart.End();
    g_BattlePart.missionIndex = c.mission;
    g_BattlePart.aircraftId = c.aircraft;
    EXPECT_EQ(Frame(), 2) << c.mission << " " << c.aircraft;
    EXPECT_EQ(g_BattlePart.loaded, 0);
  }
  g_BattlePart.missionIndex = 0;
  g_BattlePart.aircraftId = 10;
  // A bad weapon number is treated more gently than a bad aircraft: the slot is set to 0 and the
  // battle starts. The mission and aircraft are made valid first, so that only the weapon is
  // tested.
  g_BattlePart.weapons[1] = 5000;
  EXPECT_EQ(Frame(), 6);
  EXPECT_EQ(g_BattlePart.weapons[1], 0);
}

// How each ending leaves play, its fade and banner, and the result it opens.
TEST_F(BattleFrame, EndingsLeadToTheirResultMenus) {
  // The first three endings are forced through endCode, the others through the player's state or
  // area. "Cleared" goes to step 16, fades towards 128 by 2 once stepFrame has passed 80, and
  // leaves for step 50 about frame 144. The banner is an index into topSprites.
  struct Case {
    const char* what;
    int32_t endCode;
    int32_t playerState;
    int32_t area;
    int32_t ending, fadeStart, leaveAfter, fadeStep, banner, result;
    const char* menu;
  } cases[] = {
      {"cleared", 1, 0, 0, 16, 80, 144, 2, 0, 50, "Replay\nSaveReplay\nExit"},
      {"time up", 2, 0, 0, 15, 80, 144, 2, 3, 40, "Retry\nReplay\nSaveReplay\nExit"},
      {"failed", 3, 0, 0, 13, 80, 144, 2, 1, 20, "Retry\nReplay\nSaveReplay\nExit"},
      {"shot down", 0, 901, 0, 12, 150, 300, 1, 1, 20, "Retry\nReplay\nSaveReplay\nExit"},
      {"left the area", 0, 0, -1, 14, 80, 144, 2, 2, 30, "Retry\nReplay\nSaveReplay\nExit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_BattlePart.End();
    StartPlaying();
    g_BattlePart.endCode = c.endCode;
    // A playerState of 0 in the table means that the aircraft is left as it is.
    if (c.playerState) g_BattlePart.units[0].SetState(c.playerState, 0);
    g_BattlePart.units[0].flightState[kFlightArea] = c.area;
    if (c.area < 0) {
      // The flight model measures the area again each step: put the aircraft out of it.
      platform::Vector3 centre{};
      g_Map.GetCentre(&centre);
      g_BattlePart.units[0].SetPosition(centre.x + 3000, 300, centre.z);
    }
    Frame();
    ASSERT_EQ(g_BattlePart.step, c.ending);
    if (c.ending == 12) {
      EXPECT_EQ(g_BattlePart.viewMode, 19);
    }
    // The frame count starts again with the ending, so fadeStart and leaveAfter are measured from
    // here.
    EXPECT_EQ(g_BattlePart.stepFrame, 0);
    while (g_BattlePart.stepFrame <= c.fadeStart) Frame();
    EXPECT_EQ(g_BattlePart.fadeTarget, 128);
    EXPECT_EQ(g_BattlePart.fadeStep, c.fadeStep);
    // The banner must stay hidden for the whole ending and appear only together with the result
    // menu. The bound on stepFrame keeps a late ending from passing unnoticed.
    while (g_BattlePart.step == c.ending) {
      EXPECT_LE(g_BattlePart.stepFrame, c.leaveAfter + 1);
      EXPECT_EQ(g_BattlePart.topSprites[c.banner].GetOwnVisible(), 0);
      Frame();
    }
    EXPECT_EQ(g_BattlePart.step, c.result);
    EXPECT_EQ(g_BattlePart.topSprites[c.banner].GetOwnVisible(), 1);
    EXPECT_EQ(MenuText(), c.menu);
    EXPECT_EQ(g_BattlePart.clearFrames, g_BattlePart.elapsedFrames);
  }
}

// An offered retry wins over a next stage: with both set, the menu has Retry and ends in Exit.
// Only without the retry does a next stage turn the last row into Next.
TEST_F(BattleFrame, ClearMenuOffersRetryOrNextStage) {
  struct Case {
    int32_t retryOffered, nextStage;
    const char* menu;
  } cases[] = {{1, 0, "Retry\nReplay\nSaveReplay\nExit"},
               {1, 2, "Retry\nReplay\nSaveReplay\nExit"},
               {0, 2, "Replay\nSaveReplay\nNext"},
               {0, 0, "Replay\nSaveReplay\nExit"}};
  for (const Case& c : cases) {
    g_BattlePart.End();
    g_BattlePart.retryOffered = c.retryOffered;
    StartPlaying();
    g_BattlePart.nextStage = c.nextStage;
    g_BattlePart.endCode = 1;
    ASSERT_TRUE(RunUntilStep(50));
    EXPECT_EQ(MenuText(), c.menu);
  }
}

TEST_F(BattleFrame, ClearUpdatesBestTimesInsideTheRecordOnly) {
  struct Case {
    int32_t mission, difficulty;
    bool user;
    bool written;
  } cases[] = {{0, 0, false, true}, {0, 3, false, true}, {0, 4, false, false}, {0, 1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mission << " " << c.difficulty << " " << c.user);
    // Cleared for each case, so a time that was not written reads as 0.
    std::memset(&g_GameRecord, 0, sizeof g_GameRecord);
    g_GameRecord.difficulty = static_cast<int16_t>(c.difficulty);
    g_BattlePart.End();
    // Static because g_BattlePart still holds the pointer when the loop body, and after the last
    // case the test, has ended.
    static CMission mission;
    g_BattlePart.userMission = c.user ? &mission : nullptr;
    StartPlaying(c.mission);
    g_BattlePart.endCode = 1;
    Frame();
    int32_t frames = g_BattlePart.elapsedFrames;
    // The record has no column for difficulty 4, so column 0 is read instead, to show that the
    // time was not written there.
    int32_t d = c.difficulty < 4 ? c.difficulty : 0;
    EXPECT_EQ(g_GameRecord.bestTimes[c.mission][d].clearFrames, c.written ? frames : 0);
    // No enemy was ever placed, so none is alive: the annihilation time too.
    EXPECT_EQ(g_GameRecord.bestTimes[c.mission][d].perfectFrames, c.written ? frames : 0);
  }
}

TEST_F(BattleFrame, PauseMenuRestartsOrLeaves) {
  StartPlaying();
  Press(25);
  ASSERT_EQ(g_BattlePart.paused, 1);
  Choose(1);  // Restart
  Frame();
  EXPECT_EQ(g_BattlePart.endCode, 4);
  // Restart goes through step 64, which fades out and then returns to step 0. The following frame
  // loads and plays as a first start does, which is why elapsedFrames is 1 again.
  EXPECT_EQ(g_BattlePart.step, 64);
  while (g_BattlePart.step == 64) Frame();
  EXPECT_EQ(g_BattlePart.fadeStep, 10);
  EXPECT_EQ(g_BattlePart.step, 0);
  Frame();
  EXPECT_EQ(g_BattlePart.step, 10);  // started again
  EXPECT_EQ(g_BattlePart.elapsedFrames, 1);

  // The restarted battle has blank steps of its own, in which button 25 would be ignored.
  for (int i = 0; i < 8; ++i) Frame();
  Press(25);
  Choose(2);  // to Title
  int32_t code = 6;
  // The loop has an upper bound, so a battle that never leaves fails the test instead of hanging
  // it.
  for (int i = 0; i < 200 && code == 6; ++i) code = Frame();
  EXPECT_EQ(code, 2);
  EXPECT_EQ(g_BattlePart.loaded, 0);
  EXPECT_EQ(g_BattlePart.missionIndex, 0);
}

TEST_F(BattleFrame, RetryAndReplayFromTheFailureMenu) {
  StartPlaying();
  g_BattlePart.endCode = 3;
  ASSERT_TRUE(RunUntilStep(20));
  Choose(1);  // Replay
  EXPECT_EQ(g_BattlePart.step, 61);
  ASSERT_TRUE(RunUntilStep(10));
  EXPECT_EQ(g_BattlePart.replayPlayback, 1);
  // The ending of the recorded battle is kept through the reload, for the replay has to know which
  // result menu to come back to: 3 leads to step 20 here.
  EXPECT_EQ(g_BattlePart.keptEndCode, 3);

  // The replay ends as the battle did and plays again; a button stops it into the menu.
  for (int i = 0; i < 8; ++i) Frame();
  // During a replay this button stops the playback through step 17 instead of firing.
  Press(8);
  EXPECT_EQ(g_BattlePart.step, 17);
  ASSERT_TRUE(RunUntilStep(20));
  Choose(0);  // Retry
  EXPECT_EQ(g_BattlePart.step, 60);
  ASSERT_TRUE(RunUntilStep(10));
  EXPECT_EQ(g_BattlePart.replayPlayback, 0);
}

TEST_F(BattleFrame, ReplayOfAClearedBattleShowsTheClearMenu) {
  StartPlaying();
  g_BattlePart.endCode = 1;
  ASSERT_TRUE(RunUntilStep(50));
  Choose(0);  // Replay (no retry offered)
  ASSERT_TRUE(RunUntilStep(10));
  EXPECT_EQ(g_BattlePart.keptEndCode, 1);
  for (int i = 0; i < 8; ++i) Frame();
  // Button 12 stops the replay too. The kept code 1 leads to step 51, which shows the rows of the
  // clear menu.
  Press(12);
  ASSERT_TRUE(RunUntilStep(51));
  EXPECT_EQ(MenuText(), "Replay\nSaveReplay\nExit");
}

TEST_F(BattleFrame, IdleDemoLeavesToTheTitleAfterAnyEnding) {
  g_BattlePart.demoMode = 1;
  StartPlaying();
  g_BattlePart.endCode = 2;
  int32_t code = 6;
  for (int i = 0; i < 400 && code == 6; ++i) {
    // In ordinary play end code 2 opens the result of step 40; a demo has to leave without ever
    // reaching it.
    EXPECT_NE(g_BattlePart.step, 40);
    code = Frame();
  }
  EXPECT_EQ(code, 2);
}

TEST_F(BattleFrame, SavingTheReplayOnceOnly) {
  namespace fs = std::filesystem;
  struct Case {
    bool network;
    bool folder;
    int files;
    int32_t saved;
  } cases[] = {{false, true, 1, 1}, {false, false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.network << c.folder);
    // Removes the files of the case before, so the count below belongs to this case alone.
    fs::remove_all("replay");
    if (c.folder) fs::create_directory("replay");
    g_BattlePart.End();
    StartPlaying();
    g_BattlePart.endCode = 3;
    ASSERT_TRUE(RunUntilStep(20));
    // Row 2 is SaveReplay, since the failure menu starts with Retry. Saving leaves the battle in
    // step 20 with its menu, so the same row can be chosen again.
    Choose(2);
    EXPECT_EQ(g_BattlePart.replaySaved, c.saved);
    Choose(2);  // a second time saves nothing more
    EXPECT_EQ(g_BattlePart.step, 20);
    int files = 0;
    // Iterating over a folder that does not exist would throw, so files are counted only where the
    // case made one.
    if (c.folder)
      for (const auto& e : fs::directory_iterator("replay")) files += e.path().extension() == ".rep";
    EXPECT_EQ(files, c.files);
  }
}

TEST_F(BattleFrame, LeavingWithProgressWritesTheRecord) {
  struct Case {
    int32_t retryOffered, nextStage;
    int32_t code, cleared, continueMission;
  } cases[] = {{0, 1, 4, 255, 1}, {0, 0, 2, 255, 0}, {1, 0, 2, 0, 77}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.retryOffered << " " << c.nextStage);
    std::memset(&g_GameRecord, 0, sizeof g_GameRecord);
    // A marker value: the case that still offers a retry must leave it at 77, while the other two
    // replace it with the next stage or with 0.
    g_GameRecord.continueMission = 77;
    g_GameRecord.difficulty = 2;
    g_BattlePart.End();
    g_BattlePart.retryOffered = c.retryOffered;
    StartPlaying();
    g_BattlePart.nextStage = c.nextStage;
    g_BattlePart.endCode = 1;
    ASSERT_TRUE(RunUntilStep(50));
    // Retry adds a row at the top, which moves the last row from index 2 to 3.
    Choose(c.retryOffered ? 3 : 2);  // Exit or Next
    EXPECT_EQ(g_BattlePart.step, 63);
    int32_t code = 6;
    for (int i = 0; i < 100 && code == 6; ++i) code = Frame();
    // Mission 1 of the sample selects its aircraft first: the briefing.
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(g_GameRecord.cleared[0], c.cleared);
    EXPECT_EQ(g_GameRecord.continueMission, c.continueMission);
    if (c.nextStage) {
      EXPECT_EQ(g_GameRecord.continueDifficulty, 2);
    }
    EXPECT_EQ(g_BattlePart.missionIndex, c.code == 4 ? 1 : 0);
    // The record file is written in each case, even where the progress in it has not changed.
    EXPECT_TRUE(vketest::FileExists("sample.dat"));
  }
}

TEST_F(BattleFrame, ResultTextsAreExactAndBounded) {
  CBattlePart& b = g_BattlePart;
  std::memset(&b.statistics, 0, sizeof b.statistics);
  int32_t* c = b.statistics.counters;
  c[0] = 12, c[1] = 8, c[2] = 4, c[6] = 9, c[7] = 6, c[8] = 3, c[10] = 2, c[11] = 1, c[16] = 2, c[17] = 1;
  // That is 11279 frames at 60 a second: 3 minutes, 7 seconds and 59 frames. The report shows
  // 03:07, so the part of a second is dropped and not rounded up. The rate in the report is 9
  // kills out of 12, or 75 percent.
  b.clearFrames = 3 * 3600 + 7 * 60 + 59;
  std::memset(b.killsByDefinition, 0, sizeof b.killsByDefinition);
  b.killsByDefinition[30] = 5;
  b.killsByDefinition[40] = 12;
  char report[kMsgTextSize], kills[kMsgTextSize];
  b.ComposeResultTexts(report, kills, sizeof report);
  EXPECT_STREQ(report,
               "　＜戦果報告＞\nターゲット\n航空機：  2/ 2 機\n地上物：  1/ 1 台\n合計\n航空機：  6/ 8 機\n"
               "地上物：  3/ 4 台\n撃破率：    75 ％\n\nClear Time  [03:07]");
  EXPECT_STREQ(kills, "　＜撃墜機の詳細＞\n敵戦闘機： 5 機\n    戦車：12 機");

  // Every definition with a long double-byte name: the text stops short of its field, whole
  // characters only.
  UnitDefinition saved[kUnitDefinitionCount];
  std::memcpy(saved, g_UnitDefinitions, sizeof saved);
  for (int32_t id = 0; id < kUnitDefinitionCount; ++id) {
    std::strcpy(g_UnitDefinitions[id].briefingName, "戦闘機戦闘機戦闘機戦闘機戦闘機戦闘機");
    b.killsByDefinition[id] = 1;
  }
  b.ComposeResultTexts(report, kills, sizeof report);
  // The definitions are global, so they are put back before the checks, where a failed ASSERT
  // would leave the test early.
  std::memcpy(g_UnitDefinitions, saved, sizeof saved);
  size_t len = std::strlen(kills);
  EXPECT_LT(len, sizeof kills);
  // Ending within 64 bytes of the field's size shows that the text was really cut by the limit and
  // not dropped much earlier.
  EXPECT_GT(len, sizeof kills - 64);
  for (size_t i = 0; i < len;) {
    uint8_t ch = static_cast<uint8_t>(kills[i]);
    // These ranges start a two-byte character in CP932. The walk moves by whole characters, so a
    // lead byte left alone at the end would reach past len and fail.
    bool lead = (ch >= 0x81 && ch <= 0x9F) || ch >= 0xE0;
    ASSERT_LE(i + (lead ? 2 : 1), len) << "cut inside a character";
    i += lead ? 2 : 1;
  }
}

// The cockpit views leave out the followed aircraft and what hangs on it, but not a weapon it
// has let go. Each view draws from the chase camera, so that only the view's rule differs.
TEST_F(BattleFrame, CockpitViewsHideTheAircraftAndItsPylonsButNotItsReleasedWeapons) {
  StartPlaying();
  CBattlePart& b = g_BattlePart;
  CUnit& player = b.units[0];
  b.SetViewMode(1);
  auto readyMissile = [&]() -> CUnit* {
    for (int32_t m = 0; m < 2; ++m)
      if (CUnit* w = player.mountedWeapons[m]; w && w->state == 1) return w;
    return nullptr;
  };
  // A missile may not be ready at the start, so the battle runs until one of the first two pylons
  // holds one in state 1.
  for (int i = 0; i < 600 && !readyMissile(); ++i) Frame();
  ASSERT_NE(readyMissile(), nullptr);
  // Kept before firing, because afterwards the pylons can no longer be relied on to lead to this
  // missile.
  CUnit* released = readyMissile();
  Press(8);
  ASSERT_EQ(released->CObject3D::GetParent(), nullptr);
  CUnit* mounted = nullptr;
  for (CUnit* w : player.mountedWeapons)
    if (w && w->CObject3D::GetParent() == &player) mounted = w;
  ASSERT_NE(mounted, nullptr);
  auto ahead = [&] {
    const platform::Vector3 a = player.GetWorldPosition(), m = released->GetWorldPosition();
    return std::hypot(m.x - a.x, m.y - a.y, m.z - a.z);
  };
  // The loop ends at a distance of 50, when the missile leaves state 2, or after 300 frames. The
  // two checks that follow tell these apart.
  for (int i = 0; i < 300 && released->state == 2 && ahead() < 50; ++i) Frame();
  ASSERT_EQ(released->state, 2) << "still flying";
  ASSERT_GE(ahead(), 50.0f);
  for (int32_t view : {0, 22, 1}) {
    SCOPED_TRACE(view);
    // Written directly instead of through SetViewMode, which leaves the camera of view 1 in place.
    b.viewMode = view;
    // DrawFrame is called here outside Frame(), so the test marks the scene as open itself and
    // closes it afterwards.
    g_Graphics.SetInScene(1);
    b.DrawFrame();
    g_Graphics.SetInScene(0);
    Dev().ClearCalls();
    EXPECT_EQ(b.unitDrawn[0], view == 1);
    EXPECT_EQ(b.unitDrawn[mounted->userId], view == 1);
    EXPECT_EQ(b.unitDrawn[released->userId], 1);
  }
}

TEST_F(BattleFrame, DrawingFollowsFadeAndStep) {
  StartPlaying();
  auto texts = [&](const char* line) {
    int n = 0;
    // Compares the whole line, so other texts drawn in the same frame do not count.
    for (const platform::GpuCall* call : Dev().Calls(platform::GpuCallKind::Text)) n += call->line == line;
    return n;
  };
  g_Graphics.SetInScene(1);
  g_BattlePart.fadeLevel = 255;
  g_BattlePart.DrawFrame();
  EXPECT_EQ(texts("画像データ読み込み中..."), 0);
  // Without this the calls of the first drawing would still be there and be counted with the
  // second.
  Dev().ClearCalls();
  // The loading text belongs to the step and not to the fade: at the same full fade, step 10 draws
  // none and step 63 does.
  g_BattlePart.step = 63;
  g_BattlePart.DrawFrame();
  EXPECT_GT(texts("画像データ読み込み中..."), 0);
  g_BattlePart.step = 10;
  g_Graphics.SetInScene(0);
}

}  // namespace
