// The HUD as a loaded sample mission draws it: every panel picture lands on the 640 x 480
// screen with its texture bound, in the chase and cockpit views only.
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "battle/world/WorldHash.h"
#include "tests/battle/BattleRig.h"

namespace {

using battletest::BattleRig;
using platform::GpuCall;
using platform::GpuCallKind;
using platform::Matrix;
using platform::Vector3;

struct HudDraw {
  const platform::GpuTexture* texture;
  Vector3 centre;  // in clip space
};

// What the HUD shows, folded into one number: the fields of every visible sprite (a hidden one
// may keep those of an older step) and the target box positions.
uint64_t HudPrint() {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  auto node = [&mix](const CObject3D& s) {
    int32_t visible = s.GetOwnVisible();
    Vector3 v[4] = {s.GetPosition(), s.GetRotation(), s.GetScale(), s.GetPivot()};
    const CTexture* t = s.GetSpriteTexture();
    mix(&visible, sizeof visible);
    if (!visible) return;
    mix(v, sizeof v);
    mix(&t, sizeof t);
    mix(s.GetSpriteVertices(), sizeof(SpriteVertex) * static_cast<size_t>(s.GetSpriteVertexCount()));
    if (s.GetDigitText()) mix(s.GetDigitText(), std::strlen(s.GetDigitText()));
  };
  CBattlePart& b = g_BattlePart;
  for (const CObject3D& s : b.hudSprites) node(s);
  for (const CObject3D& s : b.panelSprites) node(s);
  // The area map's marks draw only while it is open.
  for (int32_t row = 0; row < kUnitHudRows; ++row)
    for (int32_t i = 0; i < b.unitCount; ++i)
      if (row != 1 || b.panelSprites[10].GetOwnVisible()) node(b.unitHudSprites[row][i]);
  for (const CObject3D* s : {&b.centreMarker, &b.lockMarks[0], &b.lockMarks[1], &b.lockMarks2[0], &b.lockMarks2[1],
                             &b.timerSprites[0], &b.timerSprites[1]})
    node(*s);
  for (const CObject3D& s : b.clockTicks) node(s);
  mix(b.unitHudData, sizeof b.unitHudData);
  return h;
}

class HudFrame : public BattleRig {
 protected:
  void Play() {
    g_BattlePart.missionIndex = 0;
    ASSERT_EQ(Frame(), 6);
    for (int i = 0; i < 30; ++i) Frame();
    ASSERT_EQ(g_BattlePart.step, 10);
  }
  // The draws of one DrawHud, each with the texture bound and its quad's centre in clip space.
  std::vector<HudDraw> DrawnHud() {
    g_Graphics.SetInScene(1);
    g_Graphics.SetTexture(nullptr);
    Dev().ClearCalls();
    g_BattlePart.DrawHud();
    g_Graphics.SetInScene(0);
    std::vector<HudDraw> out;
    Matrix world{}, view = Dev().view, proj = Dev().projection;
    const platform::GpuTexture* bound = nullptr;
    for (const GpuCall& c : Dev().calls) {
      if (c.kind == GpuCallKind::Transform) {
        if (c.a == platform::kTsWorld) world = c.matrix;
        if (c.a == platform::kTsView) view = c.matrix;
        if (c.a == platform::kTsProjection) proj = c.matrix;
      } else if (c.kind == GpuCallKind::Texture) {
        bound = c.texture;
      } else if (c.kind == GpuCallKind::Draw && c.vertices.size() >= 4 * sizeof(SpriteVertex)) {
        SpriteVertex v[4];
        std::memcpy(v, c.vertices.data(), sizeof v);
        Vector3 local{(v[0].x + v[2].x) / 2, (v[0].y + v[2].y) / 2, (v[0].z + v[2].z) / 2}, clip;
        Matrix wv, wvp;
        platform::MatrixMultiply(&wv, &world, &view);
        platform::MatrixMultiply(&wvp, &wv, &proj);
        platform::Vec3TransformCoord(&clip, &local, &wvp);
        out.push_back({bound, clip});
      }
    }
    return out;
  }
  static bool OnScreen(const Vector3& c) { return c.x >= -1 && c.x <= 1 && c.y >= -1 && c.y <= 1; }
};

TEST_F(HudFrame, PanelPicturesLandOnTheScreenWithTheirTextures) {
  Play();
  CBattlePart& b = g_BattlePart;
  b.viewMode = 0;
  std::vector<HudDraw> draws = DrawnHud();
  ASSERT_GT(draws.size(), 40u);
  std::set<const platform::GpuTexture*> seen;
  for (const HudDraw& d : draws) {
    EXPECT_NE(d.texture, nullptr) << "a HUD sprite drawn flat";
    EXPECT_TRUE(OnScreen(d.centre)) << d.centre.x << " " << d.centre.y;
    if (OnScreen(d.centre)) seen.insert(d.texture);
  }
  // Radar face, compass, blips, weapon frame, row indicator, digits, the aircraft's damage
  // picture, the weapon names, the clock and the atlas.
  const std::pair<const char*, const CTexture*> pictures[] = {
      {"radar", &b.panelTextures[4]},      {"compass", &b.panelTextures[5]},
      {"blips", &b.panelTextures[6]},      {"weapon frame", &b.panelTextures[7]},
      {"weapon row", &b.panelTextures[9]}, {"digits", &b.panelTextures[2]},
      {"damage", &b.panelTextures[11]},    {"weapon name", &b.weaponNameTextures[0]},
      {"clock", &b.timerTexture},          {"atlas", &b.hudTexture}};
  for (auto [name, t] : pictures) {
    ASSERT_NE(t->GetTexture(), nullptr) << name;
    EXPECT_EQ(seen.count(t->GetTexture()), 1u) << name;
  }
  // A view from outside the aircraft draws no HUD.
  b.viewMode = 2;
  g_Graphics.SetTexture(nullptr);
  Dev().ClearCalls();
  b.DrawFrame();
  for (const GpuCall* c : Dev().Calls(GpuCallKind::Texture)) EXPECT_NE(c->texture, b.panelTextures[4].GetTexture());
}

TEST_F(HudFrame, MissingPicturesDrawNothing) {
  Play();
  CBattlePart& b = g_BattlePart;
  b.viewMode = 0;
  // Laid out again from an archive without the HUD's entries.
  b.hudTexture.Release();
  for (CTexture& t : b.panelTextures) t.Release();
  b.timerTexture.Release();
  ASSERT_EQ(g_DataLink.Open("data.dpd"), 1);
  b.LoadHud();
  b.UpdateHud();
  std::vector<HudDraw> draws = DrawnHud();
  for (const HudDraw& d : draws) EXPECT_NE(d.texture, nullptr) << "a HUD sprite drawn flat";
  // The weapon names come from their own files and still show.
  EXPECT_FALSE(draws.empty());
}

TEST_F(HudFrame, LaidOutBeforeTheDrawAsInEveryStep) {
  // The same battle, four steps to a frame, with a view switch and the area map opened and
  // closed: sprites laid out in every step, then only before each frame's draw; a third time
  // with the HUD describing another unit, which the world does not see.
  std::vector<uint64_t> prints[3], hashes[3];
  for (int way = 0; way < 3; ++way) {
    g_BattlePart.End();
    g_Replay.Rewind(0);
    platform::SetManualClock(true, 1000000);
    g_BattlePart.hudLayoutEveryStep = way == 0 ? 1 : 0;
    g_BattlePart.missionIndex = 0;
    for (int f = 0; f < 160; ++f) {
      int button = f == 40 || f == 100 ? 28 : f == 60 || f == 90 ? 26 : -1;
      if (button >= 0) Hold(button, true);
      if (way == 2 && g_BattlePart.unitCount > 1) g_BattlePart.focusUnit = g_BattlePart.unitCount - 1;
      Frame(15);
      if (button >= 0) Hold(button, false);
      prints[way].push_back(HudPrint());
      hashes[way].push_back(WorldHash());
    }
  }
  g_BattlePart.hudLayoutEveryStep = 0;
  ASSERT_EQ(hashes[0], hashes[1]);
  EXPECT_EQ(hashes[0], hashes[2]);
  EXPECT_NE(prints[0], prints[2]);
  EXPECT_GT(std::set<uint64_t>(prints[1].begin(), prints[1].end()).size(), 100u);
  for (size_t f = 0; f < prints[0].size(); ++f) ASSERT_EQ(prints[0][f], prints[1][f]) << "frame " << f;
}

TEST_F(HudFrame, ClockCountsDownWithoutDrawing) {
  Play();
  CBattlePart& b = g_BattlePart;
  b.timeLimit = 400;
  // Logic steps only, as headless: no frame is drawn, so no layout runs.
  for (int f = 0; f < 110; ++f) {
    platform::AdvanceManualTimeMs(66);
    g_Input.UpdateAll(0);
    g_Sound.Update(static_cast<int32_t>(platform::TimeGetTime()));
    b.RunLogicSteps(15);
  }
  EXPECT_EQ(b.timeLimit, 0);
  EXPECT_EQ(b.hudStep.pending, 1);
}

TEST_F(HudFrame, ReplayMarkOnlyInPlaybackOutsideTheHudViews) {
  Play();
  CBattlePart& b = g_BattlePart;
  ASSERT_NE(b.replayTexture.GetTexture(), nullptr);
  struct Case {
    int32_t playback, view, shown;
  };
  const Case cases[] = {{1, 2, 1}, {1, 1, 0}, {1, 0, 0}, {0, 2, 0}};
  for (const Case& k : cases) {
    b.replayPlayback = k.playback;
    b.viewMode = k.view;
    g_Graphics.SetTexture(nullptr);
    Dev().ClearCalls();
    b.DrawFrame();
    int32_t seen = 0;
    for (const GpuCall* c : Dev().Calls(GpuCallKind::Texture)) seen |= c->texture == b.replayTexture.GetTexture();
    EXPECT_EQ(seen, k.shown) << k.playback << " " << k.view;
  }
  b.replayPlayback = 0;
}

}  // namespace
