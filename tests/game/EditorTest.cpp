// The placement editor over the sample field on the recording device, driven through the mouse
// record as the window procedure writes it, with the placement dialog answered by a script.
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/map/Map.h"
#include "engine/ui/MsgWindowSystem.h"
#include "game/editor/Editor.h"
#include "game/editor/PlacementDialog.h"
#include "game/frame/FrameStep.h"
#include "game/startup/StartUp.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/Message.h"
#include "tests/game/GameRig.h"
#include "tests/game/ScreenFixture.h"

using namespace screentest;
using platform::DialogDriver;

namespace {

class PlacementDialog : public Screen {
 protected:
  void SetUp() override {
    Screen::SetUp();
    platform::SetDialogBackend(platform::DialogBackend::Scripted);
    platform::ResetDialogScripts();
    g_PlacementDialogRecord = {0, 0, 1, 0, 0, 0, 0, {0, 0, 0, 0}};
    Name(1, "Player", 0x2);
    Name(30, "Fighter", 0x2);
    Name(31, "Fighter", 0x2);  // the same name: the higher index is taken
    Name(40, "Ship", 0x1);
    g_UnitDefinitions[40].typeCode = 14;
    Name(41, "Tank", 0x1);
    g_UnitDefinitions[41].typeCode = 15;
    Name(42, "Tower", 0x1 | 0x4);
    Name(50, "Missile", 0x8);  // weapons are not listed
  }
  void TearDown() override {
    platform::ResetDialogScripts();
    platform::SetDialogBackend(platform::DialogBackend::Real);
    Screen::TearDown();
  }
  void Name(int id, const char* name, uint32_t attributes) {
    Define(id, name, attributes);
    std::snprintf(g_UnitDefinitions[id].name, sizeof g_UnitDefinitions[id].name, "%s", name);
  }
  // Runs the dialog with the script and gives back what the script saw.
  intptr_t Run(const std::function<void(DialogDriver&)>& script) {
    platform::ScriptDialog(script);
    return RunPlacementDialog();
  }
};

TEST_F(PlacementDialog, OpensWithTheRecordsFlagAndUnit) {
  struct Case {
    int32_t flag;
    int checked;
  } cases[] = {{0, kIdcNop},    {1, kIdcObject}, {2, kIdcTarget},  {3, kIdcObject},
               {4, kIdcFriend}, {16, kIdcGuard}, {32, kIdcNoCount}};
  for (const Case& c : cases) {
    g_PlacementDialogRecord.flag = c.flag;
    int checked = -1;
    Run([&](DialogDriver& d) {
      for (int id : {kIdcNop, kIdcTarget, kIdcObject, kIdcFriend, kIdcGuard, kIdcNoCount})
        if (d.dialog().IsItemChecked(id)) checked = id;
      d.Click(2);
    });
    EXPECT_EQ(checked, c.checked) << c.flag;
  }
  std::string selected;
  int rows = 0;
  g_PlacementDialogRecord.unitId = 30;
  Run([&](DialogDriver& d) {
    rows = d.dialog().ListCount(kIdcUnitList);
    selected = d.dialog().ListText(kIdcUnitList, d.dialog().ListSel(kIdcUnitList));
    d.Click(2);
  });
  EXPECT_EQ(rows, 6);  // every named unit but the weapon
  EXPECT_EQ(selected, "Fighter");
}

TEST_F(PlacementDialog, StateListsFitTheUnit) {
  struct Case {
    int32_t unit, state;
    std::vector<std::string> rows;
    int selected;
  } cases[] = {
      {40, 1, {"---:右上BOXで指定", "000:航行（標準）", "001:静止"}, 2},
      {41, 100, {"---:右上BOXで指定", "000:静止（標準）", "100:走行"}, 2},
      {42, 0, {"---:右上BOXで指定", "000:静止（標準）"}, 1},
      {30, 102, {"---:右上BOXで指定", "000:警戒（標準）", "100:離陸", "102:増援"}, 3},
      {30, 0, {"---:右上BOXで指定", "000:警戒（標準）", "100:離陸", "102:増援"}, 1},
      {30, 55, {"---:右上BOXで指定", "000:警戒（標準）", "100:離陸", "102:増援"}, 0},
      {50, 0, {"---:右上BOXで指定"}, 0},
  };
  for (const Case& c : cases) {
    g_PlacementDialogRecord.unitId = c.unit;
    g_PlacementDialogRecord.data[0] = c.state;
    std::vector<std::string> rows;
    int selected = -2;
    Run([&](DialogDriver& d) {
      for (int i = 0; i < d.dialog().ListCount(kIdcStateList); ++i)
        rows.push_back(d.dialog().ListText(kIdcStateList, i));
      selected = d.dialog().ListSel(kIdcStateList);
      d.Click(2);
    });
    EXPECT_EQ(rows, c.rows) << c.unit << " " << c.state;
    EXPECT_EQ(selected, c.selected) << c.unit << " " << c.state;
  }
}

TEST_F(PlacementDialog, ChoicesReachTheRecord) {
  g_PlacementDialogRecord.unitId = 1;
  g_PlacementDialogRecord.data[0] = 7;
  g_PlacementDialogRecord.data[1] = 8;
  // The same unit keeps the data; another clears it; a state row fills the state edit.
  EXPECT_EQ(Run([](DialogDriver& d) {
              d.SelectText(kIdcUnitList, "Player");
              EXPECT_EQ(g_PlacementDialogRecord.data[1], 8);
              d.SelectText(kIdcUnitList, "Fighter");
              EXPECT_EQ(g_PlacementDialogRecord.data[1], 0);
              EXPECT_EQ(d.dialog().ItemText(kIdcData1), "0");
              d.SelectText(kIdcStateList, "100:離陸");
              EXPECT_EQ(d.dialog().ItemText(kIdcData0), "100:離陸");
              d.SetText(kIdcGroup, "  12abc");
              d.SetText(kIdcLevel, "---");
              d.SetText(kIdcHeight, "-40");
              d.Click(1);
            }),
            1);
  EXPECT_EQ(g_PlacementDialogRecord.unitId, 31);
  EXPECT_EQ(g_PlacementDialogRecord.data[0], 100);
  EXPECT_EQ(g_PlacementDialogRecord.group, 12);
  EXPECT_EQ(g_PlacementDialogRecord.level, 0);
  EXPECT_EQ(g_PlacementDialogRecord.height, -40);

  // Cancel keeps what the flag buttons wrote, and drops the edits read only on OK.
  EXPECT_EQ(Run([](DialogDriver& d) {
              d.Click(kIdcTarget);
              d.SetText(kIdcGroup, "99");
              d.Click(2);
            }),
            0);
  EXPECT_EQ(g_PlacementDialogRecord.flag, 2);
  EXPECT_EQ(g_PlacementDialogRecord.group, 12);
}

TEST_F(PlacementDialog, OkWithoutSelectionKeepsTheUnit) {
  g_PlacementDialogRecord.unitId = 999;  // no definition by that name: nothing selected
  Run([](DialogDriver& d) { d.Click(1); });
  EXPECT_EQ(g_PlacementDialogRecord.unitId, 999);
}

TEST(EditorText, LeadingIntegersAndDirections) {
  struct Case {
    const char* text;
    int32_t value;
  } texts[] = {{"100:離陸", 100}, {"---", 0}, {"  -12x", -12}, {"", 0}, {"99999999999", INT32_MAX}};
  for (const Case& c : texts) EXPECT_EQ(LeadingInt(c.text), c.value) << c.text;
  EXPECT_EQ(EditorDirection(0), 0);
  EXPECT_EQ(EditorDirection(1.5707963f), 270);
  for (float yaw : {70.0f, -70.0f, 200.0f}) {
    const int32_t d = EditorDirection(yaw);
    EXPECT_TRUE(d >= 0 && d < 360) << yaw << " " << d;
  }
}

// Dialog 103, which no control opens: its four values shown, read back on OK, kept on cancel.
TEST_F(PlacementDialog, ParameterDialogReadsBackItsFourValues) {
  ParameterDialogValues& v = g_ParameterDialogValues;
  EXPECT_EQ(v.id, 100);
  EXPECT_FLOAT_EQ(v.scale, 1.0f);
  EXPECT_EQ(v.offsetHeight, 0);
  EXPECT_FLOAT_EQ(v.offsetSpin, 0.0f);
  std::vector<std::string> shown;
  platform::ScriptDialog([&](DialogDriver& d) {
    for (int id : {1011, 1012, 1015, 1016}) shown.push_back(d.dialog().ItemText(id));
    d.SetText(1011, "250");
    d.SetText(1012, "2.5");
    d.SetText(1015, "-12m");
    d.SetText(1016, "30.25");
    d.Click(1);
  });
  EXPECT_EQ(platform::RunDialog(ParameterDialogTemplate(), ParameterDlgProc), 1);
  EXPECT_EQ(shown, (std::vector<std::string>{"100", "1.000000", "0", "0.000000"}));
  EXPECT_EQ(v.id, 250);
  EXPECT_FLOAT_EQ(v.scale, 2.5f);
  EXPECT_EQ(v.offsetHeight, -12);
  EXPECT_FLOAT_EQ(v.offsetSpin, 30.25f);
  platform::ScriptDialog([](DialogDriver& d) {
    d.SetText(1011, "7");
    d.Click(2);
  });
  EXPECT_EQ(platform::RunDialog(ParameterDialogTemplate(), ParameterDlgProc), 0);
  EXPECT_EQ(v.id, 250);
}

// The editor on the sample field of the run folder.
class Editor : public meshtest::Rec {
 protected:
  void SetUp() override {
    Rec::SetUp();
    const char* bin = std::getenv("VKE_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    ASSERT_EQ(g_DataLink.Open((std::string(bin) + "/run/vke3.dpd").c_str()), 1);
    platform::SetDialogBackend(platform::DialogBackend::Scripted);
    platform::ResetDialogScripts();
    mission_.Clear();
    std::snprintf(mission_.placementFile, sizeof mission_.placementFile, "place.txt");
    Write("place.txt", "#EnemyPlace\r\n");
    g_Editor.mission = &mission_;
    g_Editor.editFlag = 1;
    g_Editor.frameCount = 0;
    g_Mouse = MouseRecord{};
    g_ShiftHeld = 0;
    g_PlacementDialogRecord = {0, 0, 1, 0, 0, 0, 0, {0, 0, 0, 0}};
    EXPECT_EQ(Frame(), 7);
  }
  void TearDown() override {
    if (g_Editor.frameCount) g_Editor.End();
    g_Editor.mission = nullptr;
    platform::ResetDialogScripts();
    platform::SetDialogBackend(platform::DialogBackend::Real);
    Rec::TearDown();
  }
  int32_t Frame() { return g_Editor.Frame(); }
  int32_t Click(int x, int y, bool right = false) {
    g_Mouse.x = x;
    g_Mouse.y = y;
    (right ? g_Mouse.rightState : g_Mouse.leftState) = 3;
    int32_t r = Frame();
    g_Mouse.leftState = g_Mouse.rightState = 0;
    return r;
  }
  int CountAll() {
    int n = 0;
    for (int g = 0; g < kPlacementGroups; ++g)
      for (int s = 0; s < kPlacementSlots; ++s) n += g_EnemyPlacement.Record(g, s).unitId != 0;
    return n;
  }
  int CountNear(const platform::Vector3& p) {
    int n = 0;
    for (int g = 0; g < kPlacementGroups; ++g)
      for (int s = 0; s < kPlacementSlots; ++s) {
        const PlacementRecord& r = g_EnemyPlacement.Record(g, s);
        if (r.unitId != 0 && std::hypot(r.position.x - p.x, r.position.z - p.z) < 5) ++n;
      }
    return n;
  }
  CMission mission_;
};

TEST_F(Editor, PlacesChangesAndDeletesUnits) {
  platform::Vector3 p{};
  g_Editor.PickTerrain(&p, 320, 240);
  ASSERT_GT(std::hypot(p.x, p.z), 1.0);
  // The top view looks straight down on the view point.
  EXPECT_NEAR(p.x, g_Editor.viewPoint.x, 3);
  EXPECT_NEAR(p.z, g_Editor.viewPoint.z, 3);

  // Select mode places nothing.
  int opened = 0;
  platform::ScriptDialog([&](DialogDriver& d) {
    ++opened;
    d.Click(1);
  });
  Click(320, 240);  // an unhandled press pans instead
  EXPECT_EQ(opened, 0);
  platform::ResetDialogScripts();

  Click(64, 80);  // edit mode
  EXPECT_EQ(g_Editor.mode, 0x10);
  Frame();
  g_Editor.PickTerrain(&p, 320, 240);
  g_PlacementDialogRecord.group = 5;
  platform::ScriptDialog([&](DialogDriver& d) {
    ++opened;
    d.Click(1);
  });
  Click(320, 240);
  EXPECT_EQ(opened, 1);
  ASSERT_EQ(CountNear(p), 1);
  EXPECT_NE(g_EnemyPlacement.Record(5, 0).unitId, 0);
  // It came to rest on the ground below the chosen height.
  EXPECT_LT(g_EnemyPlacement.Record(5, 0).position.y, 200.0f);

  // Clicking it again opens the dialog filled with it; OK moves it to the chosen group.
  int32_t seenGroup = -1;
  platform::ScriptDialog([&](DialogDriver& d) {
    seenGroup = d.dialog().ItemInt(kIdcGroup);
    d.SetText(kIdcGroup, "7");
    d.Click(1);
  });
  Click(320, 240);
  EXPECT_EQ(seenGroup, 5);
  EXPECT_EQ(g_EnemyPlacement.Record(5, 0).unitId, 0);
  EXPECT_NE(g_EnemyPlacement.Record(7, 0).unitId, 0);

  // A second unit on the same spot, then a right press deletes both.
  platform::ScriptDialog([&](DialogDriver& d) { d.Click(1); });
  g_EnemyPlacement.AddRecord(9, g_EnemyPlacement.Record(7, 0));
  ASSERT_EQ(CountNear(p), 2);
  Click(320, 240, true);
  EXPECT_EQ(CountNear(p), 0);
}

// In the slanted view the top of the screen sees the sky: a press there in edit mode opens no
// dialog and places nothing, and a drag from it pans.
TEST_F(Editor, NoGroundUnderTheMousePansAndPlacesNothing) {
  Click(64, 80);  // edit mode
  g_Editor.viewMode = 1;
  Frame();
  platform::Vector3 p{1, 1, 1};
  g_Editor.PickTerrain(&p, 320, 2);
  ASSERT_EQ(p.x, 0);
  ASSERT_EQ(p.z, 0);
  int opened = 0;
  platform::ScriptDialog([&](DialogDriver& d) {
    ++opened;
    d.Click(1);
  });
  const int before = CountAll();
  const platform::Vector3 start = g_Editor.viewPoint;
  g_Mouse.x = 320;
  g_Mouse.y = 2;
  g_Mouse.leftState = 3;
  Frame();
  g_Mouse.leftState = 1;
  g_Mouse.x = 300;
  Frame();
  g_Mouse.leftState = 0;
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(CountAll(), before);
  EXPECT_GT(std::hypot(g_Editor.viewPoint.x - start.x, g_Editor.viewPoint.z - start.z), 10);
}

TEST_F(Editor, WheelHeightAndPanLimits) {
  struct Step {
    int wheel;
    int shift;
    float height;
  } steps[] = {{1, 0, 10}, {1, 1, 11}, {-3, 0, 0}, {100, 0, 500}, {-1, 1, 499}};
  for (const Step& s : steps) {
    g_Mouse.wheel = s.wheel;
    g_ShiftHeld = s.shift;
    Frame();
    EXPECT_FLOAT_EQ(g_Editor.viewPoint.y, s.height) << s.wheel;
    EXPECT_EQ(g_Mouse.wheel, 0);
    EXPECT_EQ(g_PlacementDialogRecord.height, static_cast<int32_t>(s.height));
  }
  // Held left button pans against the drag, at most 2500 from the map centre.
  platform::Vector3 c{};
  g_Map.GetCentre(&c);
  g_Mouse.x = 600;
  g_Mouse.y = 240;
  Frame();
  for (int i = 0; i < 20; ++i) {
    g_Mouse.leftState = 0;
    g_Mouse.x = 600;
    Frame();
    g_Mouse.leftState = 1;
    g_Mouse.x = 0;
    Frame();
  }
  g_Mouse.leftState = 0;
  EXPECT_LE(std::fabs(g_Editor.viewPoint.x - c.x), 2500.0f);
  EXPECT_GE(std::fabs(g_Editor.viewPoint.x - c.x), 2400.0f);
}

// A left click at the centre of each button's picture (the layout's positions, every picture
// being centred on its position) does what that button is for, and nothing else.
TEST_F(Editor, ClickAtTheCentreOfEveryButton) {
  struct Case {
    const char* button;
    int x, y;
    int32_t modeBefore;
    int32_t result, viewMode, mode;
    float yaw;
    size_t saves;  // message boxes of a save
  } cases[] = {
      {"VIEW", 64, 16, 0x10, 7, 1, 0, 1, 0}, {"SELECT", 64, 48, 0x10, 7, 0, 0, 1, 0},
      {"EDIT", 64, 80, 0, 7, 0, 0x10, 1, 0}, {"SAVE", 96, 112, 0, 7, 0, 0, 1, 1},
      {"reset", 40, 360, 0, 7, 0, 0, 0, 0},  {"EXIT", 32, 112, 0, 2, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    platform::ResetDialogScripts();
    g_Editor.viewMode = 0;
    g_Editor.mode = c.modeBefore;
    g_Editor.yaw = 1;
    EXPECT_EQ(Click(c.x, c.y), c.result);
    EXPECT_EQ(g_Editor.viewMode, c.viewMode);
    EXPECT_EQ(g_Editor.mode, c.mode);
    EXPECT_EQ(g_Editor.yaw, c.yaw);
    EXPECT_EQ(platform::ScriptedMessageBoxes().size(), c.saves);
  }
  g_Editor.frameCount = 0;  // ended
}

// Clicks as SDL events through the main window's procedure, each one's down and up taken by the
// main loop before the editor's next frame: a click shorter than a frame is a press, of the left
// button on a control and on the map, and of the right one, and nothing stays held after it.
TEST_F(Editor, AClickShorterThanAFrameIsAPress) {
  platform::WindowDesc desc;
  // The game's procedure, but for its destroy, which would end the game's graphics.
  desc.proc = [](platform::Window* w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
    return m == platform::kWmDestroy ? 0 : MainWndProc(w, m, wp, lp);
  };
  desc.openGl = false;
  platform::Window* w = platform::Window::Create(desc);
  ASSERT_NE(w, nullptr);
  auto click = [&](int x, int y, uint8_t button) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = w->Id();
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event b{};
      b.type = type;
      b.button.windowID = w->Id();
      b.button.button = button;
      b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      b.button.x = x;
      b.button.y = y;
      SDL_PushEvent(&b);
    }
    platform::Msg m;
    while (platform::PeekMessage(&m, w, true)) {
      platform::TranslateMessage(&m);
      platform::DispatchMessage(&m);
    }
    EXPECT_EQ(g_Mouse.leftClicked | g_Mouse.rightClicked, 1);
    Frame();
    EXPECT_EQ(g_Mouse.leftState | g_Mouse.rightState | g_Mouse.leftClicked | g_Mouse.rightClicked, 0);
  };
  g_Editor.mode = 0;
  click(64, 80, SDL_BUTTON_LEFT);
  EXPECT_EQ(g_Editor.mode, 0x10);

  platform::Vector3 p{};
  g_Editor.PickTerrain(&p, 320, 240);
  int opened = 0;
  platform::ScriptDialog([&](DialogDriver& d) {
    ++opened;
    d.Click(1);
  });
  const platform::Vector3 view = g_Editor.viewPoint;
  click(320, 240, SDL_BUTTON_LEFT);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(CountNear(p), 1);
  click(320, 240, SDL_BUTTON_RIGHT);
  EXPECT_EQ(CountNear(p), 0);
  // Handled presses: no pan, no turn.
  EXPECT_EQ(g_Editor.viewPoint.x, view.x);
  EXPECT_EQ(g_Editor.viewPoint.z, view.z);
  EXPECT_EQ(g_Editor.yaw, 0);
  w->Destroy();
}

TEST_F(Editor, SaveAndReturn) {
  EXPECT_EQ(Click(96, 112), 7);  // save: stays
  EXPECT_EQ(Click(96, 112, true), 7);
  EXPECT_EQ(g_Editor.viewMode, 1);  // a right press on save switches the view
  std::snprintf(mission_.placementFile, sizeof mission_.placementFile, "missing/place.txt");
  EXPECT_EQ(Click(32, 112), 7);  // a failed save keeps the editor open
  std::snprintf(mission_.placementFile, sizeof mission_.placementFile, "place.txt");
  EXPECT_EQ(Click(32, 112), 2);
  g_Editor.frameCount = 0;  // ended
  auto boxes = platform::ScriptedMessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].flags, 0x40u);
  EXPECT_EQ(boxes[1].flags, 0x30u);
  EXPECT_EQ(boxes[1].text, "missing/place.txtに保存できません。");
  EXPECT_EQ(boxes[2].caption, "VKEditor");
}

// Dropped from 200.1 above the chosen height: over a ship's hull, farther from its origin than
// the 5 that would pick the ship, the unit lands on its model; on open ground on the height grid.
TEST_F(Editor, DropLandsOnAnotherUnitsModelOrTheGround) {
  gametest::LinkSampleRun(tmp_.path());
  g_PackageDefs.Reset();
  ASSERT_EQ(g_PackageDefs.ParseFile("sample.vkp", 0), 0);
  Click(64, 80);  // edit mode
  Frame();
  platform::Vector3 ground{}, open{};
  g_Editor.PickTerrain(&ground, 320, 240);
  g_Editor.PickTerrain(&open, 120, 420);
  ASSERT_GT(std::hypot(open.x - ground.x, open.z - ground.z), 60);
  PlacementRecord ship{};
  ship.unitId = 42;
  g_UnitDefinitions[42].scale = {3, 3, 3};  // a hull 36 long
  ship.position = {ground.x, ground.y, ground.z + 5.3f};
  ASSERT_EQ(g_EnemyPlacement.AddRecord(20, ship), 0);
  g_PlacementDialogRecord.group = 6;
  g_PlacementDialogRecord.unitId = 40;
  for (int k = 0; k < 2; ++k) platform::ScriptDialog([](DialogDriver& d) { d.Click(1); });
  Click(320, 240);
  Click(120, 420);
  const PlacementRecord& onDeck = g_EnemyPlacement.Record(6, 0);
  const PlacementRecord& onGround = g_EnemyPlacement.Record(6, 1);
  ASSERT_EQ(onDeck.unitId, 40);
  ASSERT_EQ(onGround.unitId, 40);
  EXPECT_GT(onDeck.position.y, ground.y + 1);
  EXPECT_NEAR(onGround.position.y, open.y, 1);
}

// A user mission's placement saved by the editor reads back the same in the editor, again
// byte for byte when saved twice, and in the battle, whose field origin it takes from the
// mission slot instead of the tile numbers.
TEST_F(Editor, SavedPlacementReadsBackInTheEditorAndTheBattle) {
  namespace fs = std::filesystem;
  g_Editor.End();
  g_Editor.frameCount = 0;
  gametest::LinkSampleRun(tmp_.path());
  CMission user;
  ASSERT_EQ(user.Load("edit\\u01.vke"), 0);
  g_Editor.mission = &user;
  ASSERT_EQ(Frame(), 7);

  // A unit placed through the dialog at a dropped height, and records with every field set.
  Click(64, 80);  // edit mode
  Frame();
  platform::ScriptDialog([](DialogDriver& d) {
    d.SetText(kIdcGroup, "4");
    d.Click(1);
  });
  Click(300, 200);
  platform::ResetDialogScripts();
  PlacementRecord r{};
  r.unitId = 30;
  r.position = {g_Editor.originX + 1234.5f, 17.25f, g_Editor.originZ + 987.125f};
  r.rotation = {0, 1.25f, 0};
  r.flag = 16;
  r.level = 2;
  r.label = 3;
  r.data[0] = 100;
  r.data[1] = 7;
  r.data[2] = -5;
  r.data[3] = 9;
  ASSERT_GE(g_EnemyPlacement.AddRecord(12, r), 0);
  r.flag = 32;
  r.rotation.y = 5.5f;
  ASSERT_GE(g_EnemyPlacement.AddRecord(kPlacementGroups - 1, r), 0);
  std::vector<PlacementRecord> before;
  int placed = 0;
  for (int g = 0; g < kPlacementGroups; ++g)
    for (int s = 0; s < kPlacementSlots; ++s) {
      before.push_back(g_EnemyPlacement.Record(g, s));
      placed += before.back().unitId != 0;
    }
  ASSERT_GT(placed, 3);

  auto expectSame = [&](const char* who) {
    SCOPED_TRACE(who);
    size_t i = 0;
    for (int g = 0; g < kPlacementGroups; ++g)
      for (int s = 0; s < kPlacementSlots; ++s, ++i) {
        const PlacementRecord& a = before[i];
        const PlacementRecord& b = g_EnemyPlacement.Record(g, s);
        ASSERT_EQ(b.unitId, a.unitId) << g << " " << s;
        if (a.unitId == 0) continue;
        EXPECT_NEAR(b.position.x, a.position.x, 1e-3) << g << " " << s;
        EXPECT_NEAR(b.position.y, a.position.y, 1e-3) << g << " " << s;
        EXPECT_NEAR(b.position.z, a.position.z, 1e-3) << g << " " << s;
        EXPECT_NEAR(std::remainder(b.rotation.y - a.rotation.y, 6.2831853f), 0, 1e-4) << g << " " << s;
        EXPECT_EQ(b.flag, a.flag);
        EXPECT_EQ(b.level, a.level);
        EXPECT_EQ(b.label, a.label);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(b.data[k], a.data[k]);
      }
  };

  EXPECT_EQ(Click(32, 112), 2);  // save and back to the title
  g_Editor.End();
  g_Editor.frameCount = 0;
  const std::string saved = vketest::ReadFile(tmp_.path() + "/edit/u01_place.txt");
  g_EnemyPlacement.Clear();
  ASSERT_EQ(Frame(), 7);
  expectSame("the editor");
  EXPECT_EQ(Click(96, 112), 7);  // saved again unchanged
  EXPECT_EQ(vketest::ReadFile(tmp_.path() + "/edit/u01_place.txt"), saved);
  g_Editor.End();
  g_Editor.frameCount = 0;

  g_EnemyPlacement.Clear();
  ASSERT_EQ(user.Install(40), 0);
  g_BattlePart.missionIndex = 40;
  g_BattlePart.Load();
  expectSame("the battle");
  g_BattlePart.End();
}

// The status text's three lines of size 24 advance 24 each and end at the screen's foot, also
// after a window of the screen before (the title's menus) has drawn its rows with a gap.
TEST_F(Editor, StatusLinesAdvanceByTheirHeight) {
  g_MsgWindows.Load(&g_DataLink);
  CMsgWindow* w = g_MsgWindows.OpenWindow(5, 100, 100, 0, 200, 100, -1);
  ASSERT_NE(w, nullptr);
  w->SetText(nullptr, "a\nb");
  w->SetMetrics(20, 8, 8, 8);
  for (int i = 0; i < 20; ++i) g_MsgWindows.UpdateAll(nullptr, nullptr, nullptr);
  dev_->ClearCalls();
  g_MsgWindows.DrawAll();
  std::vector<int32_t> rows;
  for (const platform::GpuCall* t : dev_->Calls(platform::GpuCallKind::Text)) rows.push_back(t->text.y);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2] - rows[0], 28);  // the window's own rows: font height and line gap
  g_MsgWindows.Release();

  dev_->ClearCalls();
  EXPECT_EQ(Frame(), 7);
  std::vector<std::pair<std::string, int32_t>> status;
  for (const platform::GpuCall* t : dev_->Calls(platform::GpuCallKind::Text))
    if (t->value != 0xFF000000u && t->text.x == 8) status.emplace_back(t->line, t->text.y);
  ASSERT_EQ(status.size(), 3u);
  EXPECT_EQ(status[0].first.substr(0, 2), "X:");
  EXPECT_EQ(status[2].first.substr(0, 4), "Dir:");
  for (int n = 0; n < 3; ++n) EXPECT_EQ(status[n].second, 408 + 24 * n) << status[n].first;
  EXPECT_EQ(dev_->Calls(platform::GpuCallKind::Text).back()->text.height, 24);
}

TEST(EditorStart, WithoutAMissionGoesBackToTheTitle) {
  g_Editor.mission = nullptr;
  g_Editor.frameCount = 0;
  EXPECT_EQ(g_Editor.Frame(), 2);
}

}  // namespace
