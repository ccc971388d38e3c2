// The sortie screen on the recording device: the offer rules, the saved choice checked against
// them, the texts, the performance bars, the menus and the record written on leaving; the
// sample's sortie through the keyboard.
#include <algorithm>
#include <cstring>
#include <string>

#include "game/sortie/SortiePart.h"
#include "game/startup/StartUp.h"
#include "tests/game/ScreenFixture.h"
#include "tests/game/ScreenRig.h"

using namespace screentest;

namespace {

constexpr int kDecide = 8, kDown = 1;

class Sortie : public Screen {
 protected:
  void SetUp() override {
    Screen::SetUp();
    g_SortiePart.state = 0;
    g_SortiePart.frameCount = 0;
    std::snprintf(g_PackageDefs.saveFile, sizeof g_PackageDefs.saveFile, "save.dat");
    g_MissionSlots[0].briefingEnabled = 1;
    Define(0, "none", 0);
    Define(5, "locked", 0x2);
    Define(10, "fighter", 0x2);
    Define(11, "attacker", 0x2);
    Define(20, "missile", 0x8);
    Define(21, "bomb", 0x8);
    Define(22, "pod", 0x8);
    g_UnitDefinitions[10].pylonBits = 1 | 2 | 4;
    g_UnitDefinitions[11].pylonBits = 1;
    g_UnitDefinitions[20].pylonBits = 1 | 2;
    g_UnitDefinitions[21].pylonBits = 2 | 4;
    g_UnitDefinitions[22].pylonBits = 4;
    for (uint32_t id : {0u, 10u, 11u, 20u, 21u, 22u}) IdSetAdd(g_GameRecord, id);
  }
  void TearDown() override {
    if (g_SortiePart.state != 0) g_SortiePart.End();
    Screen::TearDown();
  }
  int32_t Run(int steps, const PartButtons& b = Buttons()) {
    int32_t r = 5;
    for (int i = 0; i < steps && r == 5; ++i) {
      g_SortiePart.fade = 0;
      g_SortiePart.result = 5;
      r = OneStep(g_SortiePart, 5, b);
    }
    return r;
  }
  // A press reaches the menu in its step; the screen sees it in the next one.
  int32_t Press(int button) {
    int32_t r = Run(1, Buttons().Press(button));
    return r == 5 ? Run(1) : r;
  }
};

TEST_F(Sortie, SavedChoiceIsCheckedAgainstTheOffer) {
  struct Case {
    int32_t saved;
    int32_t disabled;
    int32_t expected;
  } cases[] = {
      {10, -1, 10},  // offered: kept
      {11, -1, 11},
      {5, -1, 10},     // locked: the lowest offered
      {11, 11, 10},    // disabled by the mission
      {0, -1, 10},     // none
      {5000, -1, 10},  // a value no save file should hold
      {-3, -1, 10},
  };
  for (const Case& c : cases) {
    g_MissionSlots[0] = MissionSlot{};
    if (c.disabled >= 0) g_MissionSlots[0].disabledWeapons[c.disabled] = 1;
    g_GameRecord.lastAircraft = c.saved;
    Run(1);
    EXPECT_EQ(g_BattlePart.aircraftId, c.expected) << c.saved;
    g_SortiePart.End();
  }
}

TEST_F(Sortie, DisabledOrUnfitWeaponsBecomeNone) {
  g_GameRecord.lastAircraft = 10;
  g_GameRecord.lastMainWeapon = 20;
  g_GameRecord.lastSubWeapon = 21;
  g_GameRecord.lastCenterWeapon = 20;  // owned and enabled, but it cannot hang on the centre
  g_MissionSlots[0].disabledWeapons[21] = 1;
  Run(1);
  EXPECT_EQ(g_BattlePart.weapons[0], 20);
  EXPECT_EQ(g_BattlePart.weapons[1], 0);
  EXPECT_EQ(g_BattlePart.weapons[2], 0);
  char text[512];
  g_SortiePart.BuildLoadoutText(text, sizeof text);
  EXPECT_STREQ(text, "fighter\nmissile");
}

TEST_F(Sortie, RowsTheAircraftLacksReadNoPylon) {
  g_GameRecord.lastAircraft = 11;
  g_GameRecord.lastMainWeapon = 20;
  g_GameRecord.lastSubWeapon = 21;
  g_GameRecord.lastCenterWeapon = 22;
  Run(1);
  char text[512];
  g_SortiePart.BuildPylonText(text, sizeof text);
  EXPECT_STREQ(text,
               "メインパイロン　 missile\nサブパイロン　　 搭載できません\nセンターパイロン 搭載できません\n戻る");
  // The weapons stay chosen, hidden on the model.
  EXPECT_EQ(g_BattlePart.weapons[1], 21);
  EXPECT_EQ(g_SortiePart.pylonObjects[2].GetOwnVisible(), 0);
  g_SortiePart.BuildLoadoutText(text, sizeof text);
  EXPECT_STREQ(text, "attacker\nmissile");
}

TEST_F(Sortie, PerformanceBars) {
  UnitDefinition& d = g_UnitDefinitions[10];
  d.power = 130;      // (130 - 70) * 256 / 120 = 128
  d.mobility = -100;  // bar 1 clamps to 1; bar 2's divisor is 0: the shortest bar
  d.stability = 10;
  d.defense = 1000;  // clamps to 255
  d.fcsAir = 10;     // (10 - 5) * 256 / 10 = 128
  d.fcsGround = 5;   // 0 -> 1
  d.gunSpeed = 0;    // no gun: 0 -> 1
  d.payload = 100;   // pylons 1, 2, 4: 100 + 50 + 25 = 175 -> (175 - 30) * 256 / 120 = 309 -> 255
  g_SortiePart.SetUnitInfo(10);
  const int32_t expected[8] = {128, 1, 1, 255, 128, 1, 1, 255};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(g_SortiePart.barTarget[k], expected[k]) << k;
  d.pylonBits = 4;  // only the centre pylon: 25 -> 1
  d.mobility = -101;
  g_SortiePart.SetUnitInfo(10);
  EXPECT_EQ(g_SortiePart.barTarget[7], 1);
  EXPECT_EQ(g_SortiePart.barTarget[2], 1);
}

TEST_F(Sortie, ChoosingAnotherAircraftAndLeavingWritesTheRecord) {
  g_GameRecord.lastAircraft = 10;
  g_GameRecord.lastMainWeapon = 20;
  Run(18);
  ASSERT_EQ(g_SortiePart.state, 10);
  Run(12);  // the menu opens
  ASSERT_NE(g_SortiePart.menuWindow, nullptr);
  // Row 1: the aircraft list; down to the second aircraft and decide.
  g_SortiePart.menuWindow->SetCursor(1);
  Press(kDecide);
  ASSERT_NE(g_SortiePart.subMenu, nullptr);
  Run(12);
  Press(kDown);
  Press(kDecide);
  EXPECT_EQ(g_BattlePart.aircraftId, 11);
  EXPECT_EQ(g_SortiePart.subMenu, nullptr);
  // Row 4: back to the title.
  Run(12);
  g_SortiePart.menuWindow->SetCursor(4);
  Press(kDecide);
  EXPECT_EQ(g_SortiePart.state, 98);
  EXPECT_EQ(Run(17), 5);
  EXPECT_EQ(Run(1), 2);
  EXPECT_EQ(g_GameRecord.lastAircraft, 11);
  EXPECT_EQ(g_GameRecord.lastMainWeapon, 20);
  GameRecord saved{};
  ASSERT_EQ(LoadGameRecordFile("save.dat", saved), 1);
  EXPECT_EQ(saved.lastAircraft, 11);
}

TEST_F(Sortie, BriefingRowNeedsABriefing) {
  g_GameRecord.lastAircraft = 10;
  g_BattlePart.networkGame = 1;
  Run(30);
  ASSERT_NE(g_SortiePart.menuWindow, nullptr);
  Press(kDecide);  // row 0 in a network game: refused
  EXPECT_EQ(g_SortiePart.state, 10);
  g_BattlePart.networkGame = 0;
  Press(kDecide);
  EXPECT_EQ(g_SortiePart.state, 97);
  EXPECT_EQ(Run(17), 5);
  EXPECT_EQ(Run(1), 4);
}

// The sample's sortie through the keyboard: opening a pylon's weapon list shows the chosen
// weapon's explanation in the help window at once, before the cursor moves.
class SampleSortie : public gametest::ScreenRig {
 protected:
  void SetUp() override {
    ScreenRig::SetUp();
    OpenScreen();
    LoadSampleGame();
    g_SortiePart.state = 0;
    g_SortiePart.frameCount = 0;
  }
  void TearDown() override {
    if (g_SortiePart.state != 0) g_SortiePart.End();
    g_SortiePart.state = 0;
    g_SortiePart.frameCount = 0;
    ScreenRig::TearDown();
  }
  static int32_t SortieFrame() { return g_SortiePart.Frame(); }
};

TEST_F(SampleSortie, WeaponListOpensWithTheChosenWeaponsHelp) {
  // The main pylon with no weapon yet (a new game), then with the list's third weapon chosen.
  for (int chosenRow : {-1, 2}) {
    std::memset(&g_GameRecord, 0, sizeof g_GameRecord);
    MigrateGameRecord(g_GameRecord);
    for (int i = 0; i < 60 && !g_SortiePart.menuWindow; ++i) Frame(SortieFrame);
    ASSERT_NE(g_SortiePart.menuWindow, nullptr);
    int32_t offered[kUnitDefinitionCount];
    ASSERT_GT(g_SortiePart.ListOffered(0, offered, kUnitDefinitionCount), 2);
    ASSERT_EQ(g_BattlePart.weapons[0], 0);
    if (chosenRow >= 0) g_BattlePart.weapons[0] = offered[chosenRow];
    Frames(SortieFrame, 12);
    Tap(SortieFrame, gametest::kKeyDown);
    Tap(SortieFrame, gametest::kKeyDown);
    Tap(SortieFrame, gametest::kKeyDecide);  // the weapons row: the pylon menu, on its main pylon
    ASSERT_NE(g_SortiePart.subMenu, nullptr);
    Tap(SortieFrame, gametest::kKeyDecide, 40);  // the main pylon's weapon list
    ASSERT_NE(g_SortiePart.weaponListMenu, nullptr);
    ASSERT_NE(g_SortiePart.helpWindow, nullptr);
    const int32_t row = std::max(chosenRow, 0);
    EXPECT_EQ(g_SortiePart.weaponListMenu->GetCursorRow(), row);
    char expected[kMsgTextSize];
    MsgCopyExpanding(expected, sizeof expected, g_UnitDefinitionFiles[offered[row]].explanation);
    ASSERT_NE(expected[0], 0);
    EXPECT_STREQ(g_SortiePart.helpWindow->GetText(nullptr, nullptr), expected) << "chosen row " << chosenRow;
    // And it is drawn: the help's first line is among the frame's texts.
    Dev().ClearCalls();
    Frame(SortieFrame);
    const std::string first(expected, std::strcspn(expected, "\n"));
    bool drawn = false;
    for (const platform::GpuCall* t : Dev().Calls(platform::GpuCallKind::Text)) drawn |= t->line == first;
    EXPECT_TRUE(drawn) << "chosen row " << chosenRow;
    g_SortiePart.End();
    g_SortiePart.state = 0;
    g_SortiePart.frameCount = 0;
  }
}

}  // namespace
