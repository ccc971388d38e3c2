// The briefing screen on the recording device: the opening states, message and arrow timing,
// the gathering and order of the markers, the unit viewer and the way out; the sample briefings'
// cameras and screen tags.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/data/Mission.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Records.h"
#include "game/briefing/Briefing.h"
#include "tests/game/ScreenFixture.h"
#include "tests/game/ScreenRig.h"

using namespace screentest;

namespace {

int32_t BriefingFrameForTest() { return g_Briefing.Frame(); }

constexpr int kDecide = 8, kCancel = 9, kUp = 0, kDown = 1, kRight = 3, kPause = 25;

class Briefing : public Screen {
 protected:
  void SetUp() override {
    Screen::SetUp();
    g_Briefing.state = 0;
    g_Briefing.frameCount = 0;
    g_MissionSlots[0].briefingEnabled = 1;
  }
  void TearDown() override {
    if (g_Briefing.state != 0) g_Briefing.Unload();
    Screen::TearDown();
  }
  int32_t Run(int steps, const PartButtons& b = Buttons()) {
    int32_t r = 4;
    for (int i = 0; i < steps && r == 4; ++i) {
      g_Briefing.fade = 0;
      g_Briefing.result = 4;
      r = OneStep(g_Briefing, 4, b);
    }
    return r;
  }
  void Message(int k, int time, const char* text) {
    g_BriefingSlots[0].messages[k].time = time;
    std::snprintf(g_BriefingSlots[0].messages[k].text, 128, "%s", text);
  }
  void Arrow(int k, int time, platform::Vector3 p) {
    g_BriefingSlots[0].arrows[k].time = time;
    g_BriefingSlots[0].arrows[k].position = p;
  }
};

TEST_F(Briefing, WithoutCaptionOrMessagesGoesStraightToTheViewer) {
  Define(1, "start", 0x2);
  Define(30, "enemy", 0x2);
  g_BriefingSlots[0].briefingGroups[0][0] = 1;
  g_BriefingSlots[0].briefingGroups[0][1] = 0;
  g_MissionSlots[0].playerStart = {0, 0, 0};
  std::string place = Placement({{0, 0, 1, 0, 100, 0, 100}, {1, 0, 30, 2, 2000, 0, 2000}});
  std::snprintf(g_MissionSlots[0].placementFile, 256, "%s", place.c_str());

  EXPECT_EQ(Run(1), 4);
  EXPECT_EQ(g_Briefing.state, 20);
  EXPECT_EQ(g_Briefing.plateDown[0] + g_Briefing.plateDown[3] + g_Briefing.plateDown[4], 3);
  // Only the labels on plates show the label sheet; without a caption 6 and 7 stay empty.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(g_Briefing.labelSprites[k].GetSpriteTexture() != nullptr, k < 5) << k;
  ASSERT_EQ(g_Briefing.markerCount, 2);
  Run(2);
  // The viewer opens on the player's start marker; right steps to the enemy and cancel jumps back.
  const int start = g_Briefing.markerSprites[0].userId == 1 ? 0 : 1;
  EXPECT_EQ(g_Briefing.currentMarker, start);
  Run(1, Buttons().Press(kRight));
  EXPECT_EQ(g_Briefing.currentMarker, 1 - start);
  Run(1, Buttons().Press(kCancel));
  EXPECT_EQ(g_Briefing.state, 20);
  EXPECT_EQ(g_Briefing.currentMarker, start);
}

TEST_F(Briefing, MessagesAndArrowsFollowTheirTimes) {
  Message(0, 3, "first");
  Message(1, 0, "never");  // a time of 0 ends the list
  Message(2, 5, "after the end");
  Arrow(0, 0, {0, 0, 0});
  Arrow(1, 20, {1200, 0, 0});
  Arrow(2, 50, {1200, 0, 1800});

  EXPECT_EQ(Run(1), 4);
  ASSERT_EQ(g_Briefing.state, 8);
  Run(18);
  ASSERT_EQ(g_Briefing.state, 10);
  Run(78);
  ASSERT_NE(g_Briefing.messageWindow, nullptr);
  EXPECT_STREQ(g_Briefing.messageWindow->GetText(nullptr, nullptr), "");
  Run(1);  // playback step 78
  EXPECT_STREQ(g_Briefing.messageWindow->GetText(nullptr, nullptr), "first");

  // Arrow 1 is reached at step 120, arrow 2 at step 300, then the look point stays.
  Run(120 - 79);
  EXPECT_NEAR(g_Briefing.lookTarget.x, 1200, 0.5);
  EXPECT_NEAR(g_Briefing.lookTarget.z, 0, 0.5);
  Run(180);
  EXPECT_NEAR(g_Briefing.lookTarget.z, 1800, 0.5);
  Run(50);
  EXPECT_NEAR(g_Briefing.lookTarget.z, 1800, 0.5);
  EXPECT_STREQ(g_Briefing.messageWindow->GetText(nullptr, nullptr), "first");
}

TEST_F(Briefing, ZeroStepSegmentsStandStill) {
  Message(0, 1, "m");
  Arrow(0, 0, {10, 0, 0});
  Arrow(1, 0, {500, 0, 0});  // the two unused-looking arrows of time 0 meet at step 0
  Run(1);
  Run(18);
  ASSERT_EQ(g_Briefing.state, 10);
  Run(30);
  EXPECT_TRUE(std::isfinite(g_Briefing.lookTarget.x));
  EXPECT_NEAR(g_Briefing.lookTarget.x, 10, 0.01);
}

TEST_F(Briefing, ButtonsWaitThirtyStepsThenLeaveThroughTheViewer) {
  Message(0, 1, "m");
  Run(1);
  Run(18);
  ASSERT_EQ(g_Briefing.state, 10);
  Run(30, Buttons().Press(kDecide));
  EXPECT_EQ(g_Briefing.state, 10);
  Run(2, Buttons().Press(kDecide));
  EXPECT_EQ(g_Briefing.state, 19);
  Run(17);
  ASSERT_EQ(g_Briefing.state, 20);
  Run(1);
  EXPECT_EQ(Run(1, Buttons().Press(kDecide)), 4);
  ASSERT_EQ(g_Briefing.state, 99);
  // The sixth step of state 99 leaves for the sortie, and leaving resets the screen.
  EXPECT_EQ(Run(5), 4);
  EXPECT_EQ(Run(1), 5);
  EXPECT_EQ(g_Briefing.state, 0);
}

TEST_F(Briefing, PauseDuringPlaybackLeaves) {
  Message(0, 1, "m");
  Run(19);
  Run(31);
  Run(1, Buttons().Press(kPause).Press(kDecide));
  EXPECT_EQ(g_Briefing.state, 99);
}

TEST_F(Briefing, MarkersGatherTheDifficultyRowInOrderOfDistance) {
  for (int id : {40, 41, 42, 43}) Define(id, "u", 0x1);
  g_GameRecord.difficulty = 7;  // a save file's value: taken into the three rows
  auto& rows = g_BriefingSlots[0].briefingGroups;
  rows[2][0] = 3;
  rows[2][1] = 500;  // outside the table: skipped, the gathering goes on
  rows[2][2] = 4;
  rows[2][3] = -1;
  rows[2][4] = 5;  // after the end
  rows[0][0] = 5;
  Arrow(0, 0, {0, 0, 0});
  g_MissionSlots[0].playerStart = {0, 0, 0};
  // Two markers at the same distance keep their gathered order; unit id 0 and 2000 are none.
  std::string place = Placement({{3, 0, 40, 0, 3000, 0, 3000},
                                 {3, 1, 41, 0, 2000, 0, 3000},
                                 {3, 2, 0, 0, 0, 0, 0},
                                 {4, 0, 42, 0, 2000, 0, 3000},
                                 {4, 1, 2000, 0, 0, 0, 0},
                                 {5, 0, 43, 0, 0, 0, 0}});
  std::snprintf(g_MissionSlots[0].placementFile, 256, "%s", place.c_str());
  Run(1);
  ASSERT_EQ(g_Briefing.markerCount, 3);
  int ids[3];
  for (int k = 0; k < 3; ++k) ids[k] = g_Briefing.markerSprites[k].userId;
  // The reference point lies far out beyond the start, away from the markers' centre.
  EXPECT_EQ(ids[0], 41);
  EXPECT_EQ(ids[1], 42);
  EXPECT_EQ(ids[2], 40);
}

TEST_F(Briefing, NoMarkersLeaveTheViewerStill) {
  Run(1);
  ASSERT_EQ(g_Briefing.state, 20);
  EXPECT_EQ(g_Briefing.markerCount, 0);
  Run(3, Buttons().Press(kRight));
  EXPECT_EQ(g_Briefing.currentMarker, 0);
}

TEST_F(Briefing, ViewerZoomStaysWithinItsLimits) {
  Run(2);
  ASSERT_EQ(g_Briefing.state, 20);
  Run(60, Buttons().Hold(kUp));
  EXPECT_FLOAT_EQ(g_Briefing.orbitRadius, 60);
  Run(200, Buttons().Hold(kDown));
  EXPECT_LE(g_Briefing.orbitRadius, 280);
  EXPECT_GT(g_Briefing.orbitRadius, 270);
}

TEST_F(Briefing, DisabledBriefingWithoutCaptionLeavesAtOnce) {
  g_MissionSlots[0].briefingEnabled = 0;
  EXPECT_EQ(Run(1), 5);
  EXPECT_EQ(g_Briefing.state, 0);
}

// A state change in a frame's last step must not count as entering again.
struct EntryPart {
  int32_t frameCount = 0;
  int32_t& frameCounter = frameCount;
  int32_t state = 0, entered = 0;
  int32_t IsEntering() const { return state == 0 && frameCount == 0; }
  void Enter() { ++entered; }
  int32_t Step(const PartButtons&) {
    if (state == 0 && frameCount == 3) state = 1;
    return 4;
  }
  void AfterStep() {
    if (state == 1 && frameCount == 4) frameCount = 0;
  }
  void Draw() {}
  void Leave() {}
};

// Where the sample missions' briefing cameras rest, the view's centre meets the flat field close
// enough that the black fog (80 to 1000) leaves it more than half its colour.
TEST(SampleBriefings, CamerasLookAtTheFieldFromCloseAbove) {
  // Data names are relative to the run folder, as the game reads them.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(std::getenv("VKE_BINARY_DIR")) / "run");
  for (const char* name : {"m01", "m02", "m03", "m04"}) {
    CMission m;
    const bool read = m.Load((std::string("mission\\") + name + ".vke").c_str()) == 0;
    EXPECT_TRUE(read) << name;
    if (!read) continue;
    for (int k = 0; k < 20; ++k) {
      const BriefingArrow& a = m.arrows[k];
      if (k > 0 && a.time < m.arrows[k - 1].time) break;  // the camera stops at arrow k - 1
      const platform::Vector3& o = a.offset;
      EXPECT_GT(o.y, 0) << name << " arrow " << k;
      if (o.y <= 0) continue;
      const float toGround = (a.position.y + o.y) * std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z) / o.y;
      EXPECT_LE(toGround, 500) << name << " arrow " << k;
    }
  }
  std::filesystem::current_path(was);
}

// The sample briefings' screen tags as drawn, through the playback and the unit viewer at every
// difficulty and on a 4:3 and a wide screen: each tag's frame, mark and name plate lie inside
// the screen and below the header the plates make (60 high), so none is cut or covered, and no
// tag of a frame lies over another.
class SampleBriefingTags : public gametest::ScreenRig, public ::testing::WithParamInterface<int> {
 protected:
  struct Box {
    float x0, y0, x1, y1;
  };
  // Per tag drawn in the last frame, its quads (the frame, the target mark, the name plate), in
  // the sprite camera's units (the screen is 480 high, centred on x 320); a tag starts with its
  // frame, the one quad of the tag sheet 128 wide.
  std::vector<std::vector<Box>> Tags() {
    const platform::GpuTexture* sheet = g_Briefing.tagTexture.GetTexture();
    std::vector<const platform::GpuTexture*> names;
    for (const CTexture& t : g_Briefing.nameTextures)
      if (t.GetTexture()) names.push_back(t.GetTexture());
    std::vector<std::vector<Box>> tags;
    for (const DrawnQuad& q : DrawnQuads()) {
      const platform::GpuTexture* t = q.call->texture;
      if (t != sheet && std::find(names.begin(), names.end(), t) == names.end()) continue;
      const Box b{q.x0, q.y0, q.x1, q.y1};
      if (t == sheet && b.x1 - b.x0 > 127 && b.x1 - b.x0 < 129) tags.emplace_back();
      if (!tags.empty()) tags.back().push_back(b);
    }
    return tags;
  }
  static Box Around(const std::vector<Box>& quads) {
    Box u{1e9f, 1e9f, -1e9f, -1e9f};
    for (const Box& b : quads)
      u = {std::min(u.x0, b.x0), std::min(u.y0, b.y0), std::max(u.x1, b.x1), std::max(u.y1, b.y1)};
    return u;
  }
  static std::string Text(const Box& b) {
    return "(" + std::to_string(static_cast<int>(b.x0)) + ", " + std::to_string(static_cast<int>(b.y0)) + ")-(" +
           std::to_string(static_cast<int>(b.x1)) + ", " + std::to_string(static_cast<int>(b.y1)) + ")";
  }
};

TEST_P(SampleBriefingTags, EveryTagLiesInsideTheScreenBelowTheHeaderClearOfTheOthers) {
  const int width = GetParam();
  OpenScreen(width, 480);
  const float half = 240.0f * static_cast<float>(width) / 480.0f;
  // Tags may touch, or overlap by a few pixels where their pictures' edges are faint.
  constexpr float kSlack = 3;
  g_PackageDefs.Reset();
  ASSERT_EQ(g_PackageDefs.ParseFile("sample.vkp", 0), 0);
  for (int32_t mission = 0; mission < 4; ++mission)
    for (int32_t difficulty = 0; difficulty < 3; ++difficulty) {
      g_BattlePart.missionIndex = mission;
      g_BattlePart.networkGame = 0;
      g_GameRecord.difficulty = static_cast<int16_t>(difficulty);
      g_Briefing.state = 0;
      g_Briefing.frameCount = 0;
      int tags = 0, crowded = 0;
      std::string outside, over;  // the first tag out of place and the first two on each other
      auto frame = [&](int key = -1) {
        if (key >= 0) input_.Device(0).keys[key] = 0x80;
        Dev().ClearCalls();
        EXPECT_EQ(Frame(BriefingFrameForTest), 4);
        if (key >= 0) input_.Device(0).keys[key] = 0;
        const std::string when =
            "state " + std::to_string(g_Briefing.state) + " step " + std::to_string(g_Briefing.frameCount) + ": ";
        std::vector<Box> drawn;
        for (const std::vector<Box>& quads : Tags()) {
          ++tags;
          for (const Box& b : quads)
            if (outside.empty() &&
                (b.x0 < 320 - half - 0.5f || b.x1 > 320 + half + 0.5f || b.y0 < 59.5f || b.y1 > 480.5f))
              outside = when + Text(b);
          drawn.push_back(Around(quads));
        }
        crowded = std::max(crowded, static_cast<int>(drawn.size()));
        for (size_t i = 0; i < drawn.size(); ++i)
          for (size_t j = 0; j < i; ++j) {
            const Box &a = drawn[i], &b = drawn[j];
            if (over.empty() && std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > kSlack &&
                std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > kSlack)
              over = when + Text(a) + " over " + Text(b);
          }
      };
      // The caption plays out by itself, then the flight along the arrows until the camera rests.
      for (int i = 0; i < 1200 && g_Briefing.state != 10; ++i) frame();
      const BriefingSlot& brief = g_BriefingSlots[mission];
      int32_t last = 0;
      for (int k = 1; k < 20 && brief.arrows[k].time >= brief.arrows[k - 1].time; ++k) last = brief.arrows[k].time;
      while (g_Briefing.state == 10 && g_Briefing.frameCount < 6 * last + 120) frame();
      // Decide ends the flight; the viewer then orbits each unit in turn.
      frame(gametest::kKeyDecide);
      for (int i = 0; i < 30; ++i) frame();
      EXPECT_EQ(g_Briefing.state, 20) << mission;
      for (int m = 0; m < g_Briefing.markerCount; ++m) {
        frame(gametest::kKeyRight);
        for (int i = 0; i < 60; ++i) frame();
      }
      const std::string which = "mission " + std::to_string(mission + 1) + " difficulty " + std::to_string(difficulty) +
                                " width " + std::to_string(width);
      EXPECT_GT(tags, 0) << which;
      EXPECT_EQ(outside, "") << which;
      EXPECT_EQ(over, "") << which << " (at most " << crowded << " tags in a frame)";
      g_Briefing.Unload();
      g_Briefing.state = 0;
      g_Briefing.frameCount = 0;
    }
}
INSTANTIATE_TEST_SUITE_P(FourByThreeAndWide, SampleBriefingTags, ::testing::Values(640, 854));

TEST(PartFrameEntry, StateChangeInTheLastStepIsNotAnEntry) {
  EntryPart part;
  g_FrameRate = 60;
  for (int i = 0; i < 8; ++i) RunPartFrame(part, 4);
  EXPECT_EQ(part.entered, 1);
}

}  // namespace
