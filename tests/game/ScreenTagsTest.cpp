// The screens' tags as drawn, read back from the recording device on a 4:3 and a wide screen:
// the battle HUD's target boxes with their name plates, range digits and target signs over the
// pilot's flights of the sample missions, and the briefing's tags through its playback and its
// unit viewer. Every piece lies whole inside the screen (the briefing's below its header) and
// off the weapon panel; no label lies over another tag; no sign, mark or frame line lies over a
// name or the range; the target's label always shows, and each label stays beside its box.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "battle/data/Mission.h"
#include "battle/replay/Replay.h"
#include "battle/world/BattlePart.h"
#include "game/briefing/Briefing.h"
#include "tests/game/ScreenRig.h"

namespace {

using namespace gametest;
namespace fs = std::filesystem;
using platform::GpuCall;
using platform::GpuCallKind;
using platform::GpuTexture;

struct Box {
  float x0, y0, x1, y1;
  bool Empty() const { return !(x1 > x0 && y1 > y0); }
};

Box Union(const Box& a, const Box& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}
// Beyond a half-pixel sliver, as rounding leaves between boxes that only touch.
bool Overlap(const Box& a, const Box& b) {
  return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > 0.5f && std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > 0.5f;
}
// The gap between two boxes, 0 where they meet.
float Gap(const Box& a, const Box& b) { return std::max({0.0f, a.x0 - b.x1, b.x0 - a.x1, a.y0 - b.y1, b.y0 - a.y1}); }
std::string Text(const Box& b) {
  char s[96];
  std::snprintf(s, sizeof s, "(%.1f, %.1f)-(%.1f, %.1f)", b.x0, b.y0, b.x1, b.y1);
  return s;
}

// One sprite quad as drawn on the virtual screen (480 high, centred on x 320): where it lies,
// and the part of its texture it shows.
struct Quad {
  const GpuTexture* texture = nullptr;
  Box at{};
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // texture coordinates at at.x0/at.y0 and at at.x1/at.y1

  // The texel (x, y) holds something drawn: it is not the colour key, and not black, which
  // the additive pictures add as nothing.
  bool Ink(int32_t x, int32_t y) const {
    const auto* t = static_cast<const platform::RecordingTexture*>(texture);
    const platform::PixelImage& img = t->levels[0];
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return false;
    const size_t at = static_cast<size_t>(y) * img.width + x;
    int32_t r, g, b, a = 255;
    if (img.format == platform::kFmtR5G6B5) {
      const uint32_t p = img.bytes[2 * at] | (img.bytes[2 * at + 1] << 8);
      r = ((p >> 11) & 31) * 255 / 31, g = ((p >> 5) & 63) * 255 / 63, b = (p & 31) * 255 / 31;
    } else {
      b = img.bytes[4 * at], g = img.bytes[4 * at + 1], r = img.bytes[4 * at + 2];
      if (img.format == platform::kFmtA8R8G8B8) a = img.bytes[4 * at + 3];
    }
    return a > 0 && r + g + b > 48;
  }
  // The texels shown, as a box in texel units, less `inset` texels on every side.
  void Texels(int32_t inset, int32_t& tx0, int32_t& ty0, int32_t& tx1, int32_t& ty1) const {
    const float w = static_cast<float>(texture->Width()), h = static_cast<float>(texture->Height());
    tx0 = static_cast<int32_t>(std::min(u0, u1) * w + 0.5f) + inset;
    tx1 = static_cast<int32_t>(std::max(u0, u1) * w + 0.5f) - inset;
    ty0 = static_cast<int32_t>(std::min(v0, v1) * h + 0.5f) + inset;
    ty1 = static_cast<int32_t>(std::max(v0, v1) * h + 0.5f) - inset;
  }
  // Where the texel (x, y) lands on the screen.
  Box TexelBox(int32_t x, int32_t y) const {
    const float w = static_cast<float>(texture->Width()), h = static_cast<float>(texture->Height());
    auto sx = [&](float u) { return at.x0 + (u - u0) / (u1 - u0) * (at.x1 - at.x0); };
    auto sy = [&](float v) { return at.y0 + (v - v0) / (v1 - v0) * (at.y1 - at.y0); };
    const float a = sx(x / w), b = sx((x + 1) / w), c = sy(y / h), d = sy((y + 1) / h);
    return {std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d)};
  }
  // The box around what it draws; with inset 1, inside the picture's outer ring (a plate's frame).
  Box InkBox(int32_t inset = 0) const {
    int32_t tx0, ty0, tx1, ty1;
    Texels(inset, tx0, ty0, tx1, ty1);
    Box ink{0, 0, 0, 0};
    for (int32_t y = ty0; y < ty1; ++y)
      for (int32_t x = tx0; x < tx1; ++x)
        if (Ink(x, y)) ink = Union(ink, TexelBox(x, y));
    return ink;
  }
  // Whether it draws anything inside the box.
  bool InkIn(const Box& box) const {
    if (box.Empty() || !Overlap(at, box)) return false;
    int32_t tx0, ty0, tx1, ty1;
    Texels(0, tx0, ty0, tx1, ty1);
    // Only the texels under the box, and one beside it on each side.
    const float w = static_cast<float>(texture->Width()), h = static_cast<float>(texture->Height());
    auto tu = [&](float x) { return (u0 + (x - at.x0) / (at.x1 - at.x0) * (u1 - u0)) * w; };
    auto tv = [&](float y) { return (v0 + (y - at.y0) / (at.y1 - at.y0) * (v1 - v0)) * h; };
    const float a = tu(box.x0), b = tu(box.x1), c = tv(box.y0), d = tv(box.y1);
    tx0 = std::max(tx0, static_cast<int32_t>(std::min(a, b)) - 1);
    tx1 = std::min(tx1, static_cast<int32_t>(std::max(a, b)) + 2);
    ty0 = std::max(ty0, static_cast<int32_t>(std::min(c, d)) - 1);
    ty1 = std::min(ty1, static_cast<int32_t>(std::max(c, d)) + 2);
    for (int32_t y = ty0; y < ty1; ++y)
      for (int32_t x = tx0; x < tx1; ++x)
        if (Ink(x, y) && Overlap(TexelBox(x, y), box)) return true;
    return false;
  }
};

// The sprite quads of the last frame, in draw order.
std::vector<Quad> Quads(const std::vector<GpuCall>& calls) {
  std::vector<Quad> out;
  platform::Matrix world{}, view{}, both{};
  platform::MatrixIdentity(&world);
  platform::MatrixIdentity(&view);
  for (const GpuCall& c : calls) {
    if (c.kind == GpuCallKind::Transform && c.a == platform::kTsWorld) world = c.matrix;
    if (c.kind == GpuCallKind::Transform && c.a == platform::kTsView) view = c.matrix;
    if (c.kind != GpuCallKind::Draw || !c.texture || c.value != sizeof(SpriteVertex) ||
        c.vertices.size() != 4 * sizeof(SpriteVertex))
      continue;
    platform::MatrixMultiply(&both, &world, &view);
    SpriteVertex v[4];
    std::memcpy(v, c.vertices.data(), sizeof v);
    platform::Vector3 p0{v[0].x, v[0].y, v[0].z}, p2{v[2].x, v[2].y, v[2].z}, q0, q2;
    platform::Vec3TransformCoord(&q0, &p0, &both);
    platform::Vec3TransformCoord(&q2, &p2, &both);
    Quad q;
    q.texture = c.texture;
    q.at = {std::min(q0.x, q2.x), std::min(q0.y, q2.y), std::max(q0.x, q2.x), std::max(q0.y, q2.y)};
    q.u0 = q0.x <= q2.x ? v[0].u : v[2].u;
    q.u1 = q0.x <= q2.x ? v[2].u : v[0].u;
    q.v0 = q0.y <= q2.y ? v[0].v : v[2].v;
    q.v1 = q0.y <= q2.y ? v[2].v : v[0].v;
    out.push_back(q);
  }
  return out;
}

// A tag: its mark (a box, a frame) and what lies on it (a sign, a target mark), its label (a
// name plate, range digits).
struct Tag {
  std::vector<Quad> marks, texts;
  Box Mark() const {
    Box b{0, 0, 0, 0};
    for (const Quad& q : marks) b = Union(b, q.at);
    return b;
  }
  Box Label() const {
    Box b{0, 0, 0, 0};
    for (const Quad& q : texts) b = Union(b, q.at);
    return b;
  }
};

// The pictures loaded into a texture table.
template <size_t N>
std::set<const GpuTexture*> Loaded(const CTexture (&table)[N]) {
  std::set<const GpuTexture*> out;
  for (const CTexture& t : table)
    if (t.GetTexture()) out.insert(t.GetTexture());
  return out;
}

// The HUD's tags, drawn one after the other: a box, then its plate, digits and sign.
std::vector<Tag> HudTags(const std::vector<Quad>& quads) {
  const CBattlePart& b = g_BattlePart;
  const GpuTexture *atlas = b.hudTexture.GetTexture(), *digits = b.panelTextures[2].GetTexture();
  auto rect = [](const Quad& q, int32_t& x, int32_t& y) {
    x = static_cast<int32_t>(std::min(q.u0, q.u1) * static_cast<float>(q.texture->Width()) + 0.5f);
    y = static_cast<int32_t>(std::min(q.v0, q.v1) * static_cast<float>(q.texture->Height()) + 0.5f);
  };
  const std::set<const GpuTexture*> plates = Loaded(b.textureCacheB);
  std::vector<Tag> tags;
  bool in = false;
  for (const Quad& q : quads) {
    int32_t x = 0, y = 0;
    rect(q, x, y);
    const bool plate = plates.count(q.texture) != 0;
    if (q.texture == atlas && x == 320 && (y == 32 || y == 64)) {
      tags.emplace_back().marks.push_back(q);
      in = true;
    } else if (in && q.texture == atlas && x == 320 && y == 128) {
      tags.back().marks.push_back(q);
    } else if (in && (plate || q.texture == digits)) {
      tags.back().texts.push_back(q);
    } else {
      in = false;
    }
  }
  return tags;
}

// The briefing's tags: the frame, the target mark and the name plate (the dark backing under
// them is left out).
std::vector<Tag> BriefingTags(const std::vector<Quad>& quads) {
  const GpuTexture* sheet = g_Briefing.tagTexture.GetTexture();
  const std::set<const GpuTexture*> plates = Loaded(g_Briefing.nameTextures);
  std::vector<Tag> tags;
  for (const Quad& q : quads) {
    const bool plate = plates.count(q.texture) != 0;
    if (q.texture == sheet && q.at.x1 - q.at.x0 > 127) {
      tags.emplace_back().marks.push_back(q);
    } else if (!tags.empty() && q.texture == sheet) {
      tags.back().marks.push_back(q);
    } else if (!tags.empty() && plate) {
      tags.back().texts.push_back(q);
    }
  }
  return tags;
}

// What the frame's tags break; empty when nothing.
std::string Faults(const std::vector<Tag>& tags, const Box& screen, const Box& panel) {
  for (size_t i = 0; i < tags.size(); ++i) {
    const Tag& t = tags[i];
    for (const std::vector<Quad>* pieces : {&t.marks, &t.texts})
      for (const Quad& q : *pieces) {
        if (q.at.x0 < screen.x0 - 0.5f || q.at.x1 > screen.x1 + 0.5f || q.at.y0 < screen.y0 - 0.5f ||
            q.at.y1 > screen.y1 + 0.5f)
          return "a piece cut by the screen's edge: " + Text(q.at);
        if (Overlap(q.at, panel)) return "a piece over the weapon panel: " + Text(q.at);
      }
    // Where it cannot touch its box, a label stands at most about a box's width off it.
    if (!t.texts.empty() && Gap(t.Mark(), t.Label()) > 24.5f)
      return "a label " + Text(t.Label()) + " away from its box " + Text(t.Mark());
    for (size_t j = 0; j < tags.size(); ++j) {
      if (j == i) continue;
      for (const Quad& q : t.texts)
        for (const std::vector<Quad>* pieces : {&tags[j].marks, &tags[j].texts})
          for (const Quad& o : *pieces)
            if (Overlap(q.at, o.at)) return "a label " + Text(q.at) + " over another tag's " + Text(o.at);
    }
  }
  // No mark, sign or frame line draws on a name or a range, nor one text on another.
  for (const Tag& t : tags)
    for (const Quad& text : t.texts) {
      const Box ink = text.InkBox(1);
      for (const Tag& o : tags) {
        for (const Quad& q : o.marks)
          if (q.InkIn(ink)) return "a mark " + Text(q.at) + " drawn on the text at " + Text(ink);
        for (const Quad& q : o.texts)
          if (&q != &text && q.InkIn(ink)) return "a text " + Text(q.at) + " drawn on the text at " + Text(ink);
      }
    }
  return "";
}

int32_t BriefingFrame() { return g_Briefing.Frame(); }

enum class Screen { kHud, kBriefing };
struct Case {
  Screen screen;
  int32_t mission;  // the package's index
};

class ScreenTags : public ScreenRig, public ::testing::WithParamInterface<std::tuple<Case, int32_t>> {
 protected:
  void SetUp() override {
    ScreenRig::SetUp();
    width_ = std::get<1>(GetParam());
    OpenScreen(width_, 480);
    LoadSampleGame();
    // The pilot's recordings go in an empty replay folder of this test's own.
    fs::remove_all("replay");
    fs::create_directory("replay");
  }
  void TearDown() override {
    g_BattlePart.End();
    g_Replay.Rewind(0);
    ScreenRig::TearDown();
  }
  Box ScreenBox(float top) const {
    const float half = 240.0f * static_cast<float>(width_) / 480.0f;
    return {320 - half, top, 320 + half, 480};
  }
  // The weapon panel: its frame, name, bars and row mark.
  static Box WeaponPanel(const std::vector<Quad>& quads) {
    const CBattlePart& b = g_BattlePart;
    Box panel{0, 0, 0, 0};
    for (const Quad& q : quads)
      if (q.texture == b.panelTextures[7].GetTexture() || q.texture == b.panelTextures[9].GetTexture() ||
          std::any_of(std::begin(b.weaponNameTextures), std::end(b.weaponNameTextures),
                      [&](const CTexture& t) { return t.GetTexture() == q.texture; }))
        panel = Union(panel, q.at);
    return panel;
  }

  // A box marks a unit on the screen: it lies on the unit's point, or as near as it goes to lie
  // whole on the screen with the sign over it (16 across, 26 up), or next to the weapon panel
  // where the point is behind it.
  std::string OffTheirUnits(const Box& panel) {
    CBattlePart& b = g_BattlePart;
    const float aspect = static_cast<float>(width_) / 480.0f;
    for (int32_t i = 0; i < b.unitCount; ++i) {
      if (!b.hudBoxShown[i]) continue;
      CUnit& u = b.units[i];
      platform::Vector3 p = u.GetWorldPosition(), s;
      if (!(u.attributes & kUnitAttrAircraft)) u.LocalToWorld(&p, u.aimPoint.x, u.aimPoint.y, u.aimPoint.z);
      g_Graphics.ProjectPoint(&s, p.x, p.y, p.z);
      const float x = 320 + s.x * aspect * 240, y = 240 - s.y * 240;
      if (s.x < -1 || s.x > 1 || s.y < -1 || s.y > 1)
        return "slot " + std::to_string(i) + " has a box but lies off the screen at " + Text({x, y, x, y});
      const platform::Vector3 at = b.unitHudSprites[2][i].GetPosition();
      const float across = 16.5f, up = 26.5f;
      const Box near{panel.x0 - 2 * up, panel.y0 - 2 * up, panel.x1 + 2 * up, panel.y1 + 2 * up};
      if ((std::fabs(at.x - x) > across || std::fabs(at.y - y) > up) && !Overlap(Box{x, y, x + 1, y + 1}, near))
        return "slot " + std::to_string(i) + "'s box at " + Text({at.x, at.y, at.x, at.y}) + " away from its unit at " +
               Text({x, y, x, y});
    }
    return "";
  }

  // The pilot's flight of the mission, recorded by the harness, played back frame by frame
  // (four steps each) in the chase and the cockpit view, as a player switches them.
  void FlyHud(int32_t mission) {
    const std::string binary = (fs::path(std::getenv("VKE_BINARY_DIR")) / "bin" / "battlerun").string();
    const std::string replay = "replay/pilot.rep";
    const std::string command = binary + " --mission " + std::to_string(mission) +
                                " --difficulty 1 --pilot on --steps 9000 --record " + replay + " >battlerun.out 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    CBattlePart& b = g_BattlePart;
    b.End();
    ASSERT_EQ(g_Replay.LoadUserFile(replay.c_str(), 1), 0);
    char path[256] = {};
    int32_t difficulty = 0, result = 0;
    g_Replay.GetHeader(path, &b.aircraftId, b.weapons, &difficulty);
    g_Replay.GetResult(&b.clearFrames, &result);
    g_GameRecord.difficulty = static_cast<int16_t>(difficulty);
    mission_.Clear();
    ASSERT_EQ(mission_.Load(path), 0);
    mission_.Install(40);
    b.missionIndex = 40;
    b.demoMode = 1;
    b.networkGame = 0;
    b.userMission = nullptr;
    int32_t tags = 0, targets = 0;
    for (int32_t f = 0; f < 2250; ++f) {
      const int32_t view = f / 300 % 2;
      if (b.eventMode == 0 && b.viewMode != view) b.SetViewMode(view);
      g_FrameRate = 15;
      g_Input.UpdateAll(0);
      g_Graphics.SetInScene(1);
      Dev().ClearCalls();
      const int32_t code = b.Frame(15);
      g_Graphics.SetInScene(0);
      if (code != kPartBattle) break;
      const std::vector<Quad> quads = Quads(Dev().calls);
      const std::vector<Tag> drawn = HudTags(quads);
      tags += static_cast<int32_t>(drawn.size());
      const std::string when = "frame " + std::to_string(f) + ": ";
      const std::string fault = Faults(drawn, ScreenBox(0), WeaponPanel(quads));
      ASSERT_EQ(fault, "") << when << drawn.size() << " tags";
      if (b.viewMode == 0 || b.viewMode == 1) {
        const std::string off = OffTheirUnits(WeaponPanel(quads));
        ASSERT_EQ(off, "") << when;
      }
      // The target's label always shows: its name and its range.
      const CUnit* target = b.units[b.hudStep.unit].target;
      const int32_t slot = target ? static_cast<int32_t>(target - b.units) : -1;
      if (slot >= 0 && slot < kUnitPoolSize && b.hudBoxShown[slot] && (b.viewMode == 0 || b.viewMode == 1)) {
        ++targets;
        EXPECT_EQ(b.unitHudSprites[5][slot].GetOwnVisible(), 1) << when << "the target's range";
        if (b.unitHudSprites[4][slot].GetSpriteTexture()) {
          EXPECT_EQ(b.unitHudSprites[4][slot].GetOwnVisible(), 1) << when << "the target's name";
        }
      }
    }
    EXPECT_GT(tags, 0);
    EXPECT_GT(targets, 0);
  }

  // The briefing at every difficulty: the caption, the flight along the arrows until the camera
  // rests, then the unit viewer orbiting each unit in turn.
  void WatchBriefing(int32_t mission) {
    for (int32_t difficulty = 0; difficulty < 3; ++difficulty) {
      g_BattlePart.missionIndex = mission;
      g_GameRecord.difficulty = static_cast<int16_t>(difficulty);
      g_Briefing.state = 0;
      g_Briefing.frameCount = 0;
      int32_t tags = 0;
      auto frame = [&](int32_t key = -1) {
        if (key >= 0) input_.Device(0).keys[key] = 0x80;
        Dev().ClearCalls();
        EXPECT_EQ(Frame(BriefingFrame), kPartBriefing);
        if (key >= 0) input_.Device(0).keys[key] = 0;
        const std::vector<Tag> drawn = BriefingTags(Quads(Dev().calls));
        tags += static_cast<int32_t>(drawn.size());
        return Faults(drawn, ScreenBox(60), Box{0, 0, 0, 0});
      };
      const std::string which = "difficulty " + std::to_string(difficulty) + ", ";
      for (int32_t i = 0; i < 1200 && g_Briefing.state != 10; ++i) ASSERT_EQ(frame(), "") << which << "caption";
      const BriefingSlot& brief = g_BriefingSlots[mission];
      int32_t last = 0;
      for (int32_t k = 1; k < 20 && brief.arrows[k].time >= brief.arrows[k - 1].time; ++k) last = brief.arrows[k].time;
      while (g_Briefing.state == 10 && g_Briefing.frameCount < 6 * last + 120)
        ASSERT_EQ(frame(), "") << which << "flight step " << g_Briefing.frameCount;
      ASSERT_EQ(frame(kKeyDecide), "") << which << "leaving the flight";
      for (int32_t i = 0; i < 30; ++i) ASSERT_EQ(frame(), "") << which << "the trail fading";
      ASSERT_EQ(g_Briefing.state, 20);
      for (int32_t m = 0; m < g_Briefing.markerCount; ++m)
        for (int32_t i = 0; i < 60; ++i)
          ASSERT_EQ(frame(i == 0 ? kKeyRight : -1), "") << which << "viewer, marker " << g_Briefing.currentMarker;
      EXPECT_GT(tags, 0) << which;
      g_Briefing.Unload();
      g_Briefing.state = 0;
      g_Briefing.frameCount = 0;
    }
  }

  int32_t width_ = 640;
  CMission mission_;
};

TEST_P(ScreenTags, LieWholeOnTheScreenClearOfEachOtherAndOfTheirMarks) {
  const Case c = std::get<0>(GetParam());
  if (c.screen == Screen::kHud)
    FlyHud(c.mission);
  else
    WatchBriefing(c.mission);
}

const Case kCases[] = {{Screen::kHud, 0},      {Screen::kHud, 1},      {Screen::kHud, 2},      {Screen::kHud, 3},
                       {Screen::kBriefing, 0}, {Screen::kBriefing, 1}, {Screen::kBriefing, 2}, {Screen::kBriefing, 3}};

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Case, int32_t>>& info) {
  const Case c = std::get<0>(info.param);
  return std::string(c.screen == Screen::kHud ? "Hud" : "Briefing") + "Mission" + std::to_string(c.mission + 1) +
         "Width" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(SampleMissions, ScreenTags,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(640, 854)), CaseName);

}  // namespace
