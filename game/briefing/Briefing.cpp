/*
 * Runs the briefing screen as a state machine. Step acts on state and frameCount and names a
 * nextState, and AfterStep makes the change and restarts the count. State 0 loads, 5 and 6 show
 * the caption, 8 fades in, 10 plays the camera path with its messages, 19 fades the trail, 20 lets
 * the player look round the markers and 99 fades out. Load fills arrays that share one marker
 * index, which the viewer and Draw rely on. The states move only the camera's goals or velocities,
 * as a rule, and the end of Step eases the real camera after them.
 */
#include "game/briefing/Briefing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "battle/data/EnemyPlacement.h"
#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/DataLink.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Geometry.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/LoadingPicture.h"
#include "engine/log/LogSystem.h"
#include "engine/map/Map.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "game/menuback/MenuBack.h"

using platform::Vector3;

CBriefing g_Briefing;

namespace {

// The same number serves as the stream's slot and as its volume group in SetGroupVolume.
constexpr int32_t kMusicSlot = 87;
constexpr int32_t kVoiceSlot = 127;
constexpr int32_t kCancelSound = 1, kDecideSound = 2, kCursorSound = 30;
constexpr int32_t kButtonUp = 0, kButtonDown = 1, kButtonLeft = 2, kButtonRight = 3, kButtonDecide = 8,
                  kButtonCancel = 9, kButtonDecide2 = 12, kButtonCancel2 = 13, kButtonPause = 25;

// A mission index outside the table falls back to slot 0, so the lookups made with the result stay
// in bounds.
int32_t Slot() {
  int32_t m = g_BattlePart.missionIndex;
  return m >= 0 && m < kMissionSlotCount ? m : 0;
}

Vector3 Add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Scale(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vector3 Normalised(const Vector3& v) {
  Vector3 out;
  platform::Vec3Normalize(&out, &v);
  return out;
}
float Length(const Vector3& v) { return platform::Vec3Length(&v); }

// The plates' lowest place: the bottom of the header they make along the screen's top.
constexpr float kPlatesDown = 60;
// A screen tag reaches up from its marker to the top of its name plate, and right over its frame
// (128 wide) or its name plate (50 in), whichever ends farther.
constexpr float kTagHeight = 68, kTagFrameWidth = 128, kTagPlateX = 50;

// Where a tag's point goes for a marker at (sx, sy): on the marker, pushed back inside the
// screen's edges and down below the header where the tag would reach past them, so that every
// tag reads whole. A marker under the header has no tag, as one above the screen has none: false.
bool PlaceTag(float& sx, float& sy, float width, float left, float right) {
  // With edges 0 and 640, a 128 wide tag wanted at (600, 70) ends at (512, 128): 640 - 128 across,
  // 60 + 68 down.
  if (sy < kPlatesDown) return false;
  // The left edge is applied last, so a tag wider than the screen starts at the left and runs off
  // the right.
  sx = std::max(left, std::min(sx, right - width));
  sy = std::clamp(sy, kPlatesDown + kTagHeight, 480.0f);
  return true;
}

// A tag on the screen: its point (the frame's bottom left corner) and its width; it reaches
// kTagHeight up from its point.
struct TagSpot {
  float x, y, width;
};

// Tags that only touch, or share a sliver left by rounding, do not cover one another.
bool TagsCover(const TagSpot& a, const TagSpot& b) {
  constexpr float kTouch = 0.5f;
  // Both overlaps must exceed the tolerance. Tags are equally high, so the vertical one needs only
  // their points: at y 200 and 250 it is 200 - 250 + 68 = 18.
  return std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x) > kTouch &&
         std::min(a.y, b.y) - std::max(a.y, b.y) + kTagHeight > kTouch;
}

// Moves each tag that would cover one placed before it to the nearest place inside the screen
// (below the header) where it covers none. The tags come in marker order, not in the order of
// their distance from the camera, so that a frame's placement depends only on where its markers
// are on the screen. The nearest free place of a box among boxes lies with each coordinate
// either where the tag wants it or against an edge of another tag or of the screen, so only
// those places are tried. A tag with no free place anywhere stays where it wanted to be.
void SpreadTags(TagSpot* tags, int32_t count, float left, float right) {
  // The range for a tag's point, which is its bottom edge: at 128 its top just meets the header.
  constexpr float kTop = kPlatesDown + kTagHeight, kBottom = 480;
  std::vector<float> xs, ys;
  std::vector<std::pair<float, int32_t>> tries;
  // No free place for a tag this wide means none for a wider one; and once a few tags have found
  // none, the screen is full and the rest are not searched for.
  float noRoomFrom = 1e30f;
  int32_t roomless = 0;
  constexpr int32_t kMaxRoomless = 4;
  // The first tag has nothing before it and keeps its place.
  for (int32_t i = 1; i < count; ++i) {
    TagSpot& t = tags[i];
    // Looks only at tags already settled; the later ones will make way for this one in their turn.
    auto clear = [&](float x, float y) {
      const TagSpot at{x, y, t.width};
      for (int32_t j = 0; j < i; ++j)
        if (TagsCover(at, tags[j])) return false;
      return true;
    };
    if (clear(t.x, t.y) || t.width >= noRoomFrom || roomless >= kMaxRoomless) continue;
    const float maxX = std::max(left, right - t.width);
    // The wanted place and the screen's edges come first, so they win ties against places beside
    // other tags.
    xs.assign({t.x, left, maxX});
    ys.assign({t.y, kTop, kBottom});
    for (int32_t j = 0; j < i; ++j) {
      // Just left and just right of tag j, then just above and just below it. They touch tag j,
      // which TagsCover lets pass.
      xs.push_back(tags[j].x - t.width);
      xs.push_back(tags[j].x + tags[j].width);
      ys.push_back(tags[j].y - kTagHeight);
      ys.push_back(tags[j].y + kTagHeight);
    }
    tries.clear();
    for (int32_t a = 0; a < static_cast<int32_t>(ys.size()); ++a) {
      if (ys[a] < kTop || ys[a] > kBottom) continue;
      for (int32_t b = 0; b < static_cast<int32_t>(xs.size()); ++b) {
        if (xs[b] < left || xs[b] > maxX) continue;
        const float dx = xs[b] - t.x, dy = ys[a] - t.y;
        // The pair of indices is packed as row times width plus column. With 5 xs, a = 2 and b = 3
        // give 13, and 13 / 5 and 13 % 5 give them back below.
        tries.emplace_back(dx * dx + dy * dy, a * static_cast<int32_t>(xs.size()) + b);
      }
    }
    // Equal distances keep the order in which the places were listed.
    std::stable_sort(tries.begin(), tries.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    bool placed = false;
    for (const auto& p : tries) {
      const float x = xs[p.second % xs.size()], y = ys[p.second / xs.size()];
      if (clear(x, y)) {
        t.x = x;
        t.y = y;
        placed = true;
        break;
      }
    }
    if (!placed) {
      // Tags at least this wide are skipped from now on unless their wanted place is free, since
      // settled tags only add obstacles.
      noRoomFrom = t.width;
      ++roomless;
    }
  }
}

// The settings' volume as a group offset: -3000 and below is silence.
int32_t GroupVolume(int32_t v) { return v <= -3000 ? -10000 : v; }

void OpenMusic(const char* file, int32_t number) {
  // A negative number opens the stream with 0 and sets no flag; from zero up it opens with 1 and
  // the number becomes the stream's flag.
  g_Sound.OpenStreamFile(kMusicSlot, file, number < 0 ? 0 : 1);
  if (number >= 0) g_Sound.SetStreamFlag(kMusicSlot, number);
}

}  // namespace

// Needs room for five plates. Plates 0 to 2 share one picture and place, 3 stands at the left and
// 4 at x 440. With bottom alignment a plate's y is its lower edge, so at y 0 it is hidden above
// the screen until SlidePlates lowers it.
void LayOutPlates(CTexture& texture, CObject3D* plates) {
  texture.Load(&g_DataLink, "briefing_plate.bmp", 0, 0);
  static const int32_t kPlateRects[5][4] = {
      {0, 64, 256, 127}, {0, 64, 256, 127}, {0, 64, 256, 127}, {0, 0, 256, 60}, {16, 128, 256, 188}};
  for (int k = 0; k < 5; ++k) {
    CObject3D& p = plates[k];
    p.SetSprite(&texture);
    p.SetSpriteRect(kPlateRects[k][0], kPlateRects[k][1], kPlateRects[k][2], kPlateRects[k][3]);
    p.AlignSprite(nullptr, kAlignLeft | kAlignBottom);
    p.SetPosition(200, 0, 0);
    p.SetColor(-1, -1, -1, 96);
  }
  plates[3].SetPosition(0, 0, 0);
  plates[4].SetPosition(440, 0, 0);
}

// Moves each plate 10 per call, so a full slide from 0 to 60 takes six calls. Both arrays need
// five entries, and a plate may turn back halfway.
void SlidePlates(CObject3D* plates, const int32_t* down) {
  for (int k = 0; k < 5; ++k) {
    Vector3 p = plates[k].GetPosition();
    if (down[k] && p.y < kPlatesDown)
      p.y += 10;
    else if (!down[k] && p.y > 0)
      p.y -= 10;
    plates[k].SetPosition(p.x, p.y, p.z);
  }
}

// Clamped because the record comes from a saved game, while the result picks a row of
// briefingGroups and of the label sheet.
int32_t BriefingDifficulty() { return std::clamp<int32_t>(g_GameRecord.difficulty, 0, 2); }

CBriefing::CBriefing() { Reset(); }
CBriefing::~CBriefing() = default;

// The windows are only forgotten here, not closed, so whoever opened them must have let them go
// first.
void CBriefing::Reset() {
  frameCount = 0;
  for (CObject3D*& p : attachedPictures) p = nullptr;
  for (int k = 0; k < kBriefingMarkers; ++k) {
    tagFrames[k].Init();
    namePlates[k].Init();
    tagBackings[k].Init();
    targetMarks[k].Init();
  }
  unitInfoWindow = nullptr;
  messageWindow = nullptr;
}

// Looks for the marker of unit id 1, after Load has stored the ids. The result is -1 when there is
// none, which callers must test.
int32_t CBriefing::FirstStartMarker() const {
  for (int32_t k = 0; k < markerCount; ++k)
    if (markerSprites[k].userId == 1) return k;
  return -1;
}

// Must run after Reset. Markers are gathered first, then sorted, and only then given sprites, so
// that index k means the same marker in every array.
void CBriefing::Load() {
  const MissionSlot& slot = g_MissionSlots[Slot()];
  const BriefingSlot& brief = g_BriefingSlots[Slot()];
  const int32_t d = BriefingDifficulty();

  g_Log.Printf(1, "\n--------- ブリーフィング画面パート起動準備 ---------\n\n");
  fadeTexture.Load(&g_DataLink, "fade.bmp", 0, 0);
  g_MenuBack.Load();

  // Whole tiles of 1000, cut toward zero. A centre of (5500, 7200) gives tile (5, 7), and the
  // placements get the corner 3000 and -10000: z is negated on the way into the world.
  const int32_t tileX = brief.centreX / 1000, tileZ = brief.centreZ / 1000;
  g_EnemyPlacement.Load(slot.placementFile[0] ? slot.placementFile : nullptr, (tileX - 2) * 1000, -(tileZ + 3) * 1000);
  if (slot.briefingEnabled) {
    g_Map.LoadTiles(tileX - 2, tileZ - 2, tileX + 2, tileZ + 2, 1);
    g_Map.Load(tileX - 2, tileZ - 2, 0x83, nullptr);
  }

  g_Map.SetView(eyePos.x, eyePos.y, eyePos.z, 1000);
  g_Graphics.SetNearFar(1, 2048);
  g_Graphics.SetFog(80, 1000, 0);
  g_Graphics.SetLight(1, -0.5f, 1, 0xFFFFFF, 0x404040);

  arrowTexture.Load(&g_DataLink, "briefing_arr.bmp", 0, 0);
  g_MsgWindows.Load(&g_DataLink);

  LayOutPlates(plateTexture, plateSprites);

  labelTextures[0].Load(&g_DataLink, "briefing_level.bmp", 0, 6);
  // Labels 5 to 7 sit on no plate: given the sheet they would show all of it in the top left
  // corner, over the caption. 6 and 7 take the caption picture when there is one.
  for (int k = 0; k < 5; ++k) labelSprites[k].SetSprite(&labelTextures[0]);
  for (int k = 0; k < 3; ++k) labelSprites[k].SetSpriteRect(0, 32 * k, 192, 32 * k + 32);
  if (brief.captionFile[0]) {
    labelTextures[1].Load(&g_DataLink, brief.captionFile, 0, 6);
    labelSprites[3].SetSprite(&labelTextures[1]);
    labelSprites[3].SetSpriteRect(128, 0, 384, 32);
  } else {
    labelSprites[3].SetSpriteRect(0, 0, 1, 1);
  }
  // The difficulty names follow in the same sheet from row 4: difficulty 2 takes y 192 to 224.
  labelSprites[4].SetSpriteRect(0, 32 * (d + 4), 192, 32 * (d + 5));
  for (int k = 0; k < 5; ++k) {
    labelSprites[k].SetPosition(32, 12, 0);
    // As children the labels slide with their plates, and the positions here are offsets from the
    // plate.
    labelSprites[k].SetParent(&plateSprites[k]);
  }
  labelSprites[3].SetPosition(0, 8, 0);
  labelSprites[4].SetPosition(16, 8, 0);
  for (int32_t& p : plateDown) p = 0;

  markerTexture.Load(&g_DataLink, "レーダー.bmp", 0, 0);
  for (CObject3D& m : markerSprites) {
    m.SetSpriteShape(&markerTexture, 1);
    m.SetVisible(0);
  }

  // Gathering of the groups listed for the difficulty, in their order.
  markerCount = 0;
  Vector3 sum{0, 0, 0};
  Vector3 positions[kBriefingMarkers];
  // A negative entry ends the list, while a group number that is too large is logged and passed
  // over.
  for (int g = 0; g < kBriefingGroupsPerRow; ++g) {
    const int32_t n = brief.briefingGroups[d][g];
    if (n < 0) break;
    if (n >= kPlacementGroups) {
      g_Log.Printf(1, "ブリーフィンググループ[%d]は範囲外です。\n", n);
      continue;
    }
    // The second condition keeps the marker arrays in bounds; placements beyond the limit are
    // dropped without a message.
    for (int s = 0; s < kPlacementSlots && markerCount < kBriefingMarkers; ++s) {
      const PlacementRecord& rec = g_EnemyPlacement.Record(n, s);
      if (rec.unitId <= 0 || rec.unitId >= kUnitDefinitionCount) continue;
      // Group and slot in one number, taken apart by division and remainder after the sort.
      markerEntries[markerCount] = n * kPlacementSlots + s;
      positions[markerCount] = rec.position;
      sum = Add(sum, rec.position);
      ++markerCount;
    }
  }

  tagTexture.Load(&g_DataLink, "briefing_flame.bmp", 0, 0);
  for (int k = 0; k < markerCount; ++k) {
    tagFrames[k].SetSprite(&tagTexture);
    tagFrames[k].SetSpriteRect(0, 64, 128, 128);
    tagFrames[k].AlignSprite(nullptr, kAlignLeft | kAlignBottom);
    tagBackings[k].SetSprite(&fadeTexture);
    tagBackings[k].SetScale(2.5f, 1.15f, 1);
    tagBackings[k].AlignSprite(nullptr, kAlignLeft | kAlignBottom);
    tagBackings[k].SetColor(0, 0, 0, 128);
    targetMarks[k].SetSprite(&tagTexture);
    targetMarks[k].SetSpriteRect(0, 32, 48, 48);
    targetMarks[k].SetColor(255, 0, 0, 255);
    targetMarks[k].SetScale(1.2f, 1.2f, 1);
    targetMarks[k].SetVisible(0);
  }

  // Nearest to a point far out beyond the start first; without markers there is nothing to order.
  if (markerCount > 0) {
    const Vector3 c = Scale(sum, 1.0f / static_cast<float>(markerCount));
    // The first camera point decides from which side the markers are approached. One within 10 of
    // the origin counts as not set, and the player's start, with z negated, takes its place.
    Vector3 p = brief.arrows[0].position;
    if (Length(p) < 10) p = {slot.playerStart.x, 0, -slot.playerStart.z};
    const Vector3 dir = Normalised(Sub(p, c));
    // The reference lies 5000 beyond the start, seen from the markers' centre. With the centre at
    // 0 and the start at z -1000 it is at z -6000, so a marker at z -500 (5500 away) comes before
    // one at z 500 (6500 away).
    const float rx = p.x + 5000 * dir.x, rz = p.z + 5000 * dir.z;
    float dist[kBriefingMarkers];
    for (int k = 0; k < markerCount; ++k) {
      const Vector3& q = positions[k];
      dist[k] = std::sqrt((q.x - rx) * (q.x - rx) + q.y * q.y + (q.z - rz) * (q.z - rz));
    }
    // A bubble sort that swaps the distance, entry and position together, since all three are
    // indexed alike. Equal distances keep their listed order.
    for (int i = 0; i < markerCount - 1; ++i)
      for (int j = 0; j < markerCount - 1 - i; ++j)
        if (dist[j + 1] < dist[j]) {
          std::swap(dist[j], dist[j + 1]);
          std::swap(markerEntries[j], markerEntries[j + 1]);
          std::swap(positions[j], positions[j + 1]);
        }
  }

  for (int k = 0; k < markerCount; ++k) {
    const PlacementRecord& rec =
        g_EnemyPlacement.Record(markerEntries[k] / kPlacementSlots, markerEntries[k] % kPlacementSlots);
    const int32_t id = rec.unitId;
    const UnitDefinition& def = g_UnitDefinitions[id];
    const UnitDefinitionFiles& files = g_UnitDefinitionFiles[id];
    // A building is drawn as a wireframe model. Its marker sprite is left without a picture, and
    // that is how the viewer knows to skip it and Draw to give it no tag.
    if (def.attributeBits & kUnitAttrBuilding) {
      markerSprites[k].Init();
      buildingObjects[k].Init();
      buildingObjects[k].SetPosition(rec.position.x, rec.position.y, rec.position.z);
      buildingObjects[k].SetRotation(rec.rotation.x, rec.rotation.y, rec.rotation.z);
      // A scale of all zeros means none was given; applying it would flatten the model to nothing.
      if (Length(def.scale) != 0) buildingObjects[k].SetScale(def.scale.x, def.scale.y, def.scale.z);
      g_BattlePart.LoadUnitModel(&buildingObjects[k], id, 0x20000);
      buildingObjects[k].AddFlags(kNodeWireframe);
      attachedPictures[k] = &pictureSprites[k];
      continue;
    }
    buildingObjects[k].Init();
    CObject3D& m = markerSprites[k];
    m.userId = id;
    m.SetVisible(1);
    m.SetPosition(rec.position.x, rec.position.y + 0.4f, rec.position.z);
    m.SetRotation(0, rec.rotation.y, 0);
    if (def.attributeBits & kUnitAttrAircraft)
      m.SetSpriteRect(0, 0, 32, 32);
    else if (def.attributeBits & kUnitAttrFacility)
      m.SetSpriteRect(32, 32, 64, 64);
    else
      m.SetSpriteRect(0, 32, 32, 64);
    m.AlignSprite(nullptr, 0);
    // The first matching bit decides the colour: a record with flag 6 has both 2 and 4 and comes
    // out red.
    if (rec.flag & 2)
      m.SetColor(255, 0, 0, 64);
    else if (rec.flag & 4)
      m.SetColor(0, 0, 255, 192);
    else if (rec.flag & 16)
      m.SetColor(0, 255, 0, 64);
    else
      m.SetColor(255, 255, 0, 64);
    m.SetScale(0.5f, 0.5f, -0.5f);
    if (rec.flag & 2) targetMarks[k].SetVisible(1);
    // Textures are kept per unit id, so markers of the same unit share one. A width of 1 or less
    // means it has not been loaded yet.
    if (pictureTextures[id].GetWidth() <= 1) pictureTextures[id].Load(&g_DataLink, files.briefingFile, 0, 0);
    pictureSprites[k].SetSprite(&pictureTextures[id]);
    pictureSprites[k].SetPosition(20, 4, 0);
    pictureSprites[k].SetScale(0.75f, 0.75f, 1);
    // Starts fully transparent; StepViewer raises the alpha of the selected marker's picture.
    pictureSprites[k].SetColor(-1, -1, -1, 0);
    attachedPictures[k] = &pictureSprites[k];
    if (nameTextures[id].GetWidth() <= 1) nameTextures[id].Load(&g_DataLink, files.hudNameFile, 0, 6);
    namePlates[k].SetSprite(&nameTextures[id]);
    namePlates[k].SetScale(1.2f, 1.2f, 1);
    namePlates[k].SetColor(-1, -1, -1, 192);
  }

  g_Sound.SetGroupVolume(kMusicSlot, GroupVolume(g_Settings.musicVolume));
  g_Sound.SetGroupVolume(0, GroupVolume(g_Settings.effectVolume));
  g_Sound.SetGroupVolume(kVoiceSlot, GroupVolume(g_Settings.voiceVolume));

  hudTexture.Load(&g_DataLink, "HUD.bmp", 0, 0);
  focusMarker.SetSpriteShape(&hudTexture, 1);
  focusMarker.SetSpriteRect(320, 32, 352, 64);
  focusMarker.SetPivot(16, -1, 16);
  focusMarker.SetVisible(0);
}

// Null is accepted. The pointer is cleared at once although the window is only starting to close,
// so nothing here may touch that window again.
void CBriefing::CloseWindow(CMsgWindow*& window) {
  if (window) window->BeginClose();
  window = nullptr;
}

// Puts the camera, trail and selection back to the start of the playback. The eye begins 400 above
// its goal, so the easing in Step makes it sink into place.
void CBriefing::Restart() {
  const BriefingSlot& brief = g_BriefingSlots[Slot()];
  CloseWindow(messageWindow);
  const BriefingArrow& a0 = brief.arrows[0];
  const BriefingArrow& a1 = brief.arrows[1];
  lookTarget = lookPoint = a0.position;
  eyeGoal = Add(a0.position, a0.offset);
  eyePos = Add(eyeGoal, {0, 400, 0});
  // A segment of no steps stands still.
  const int32_t n = 6 * a1.time;
  if (n != 0) {
    // Arrow times count in units of six steps: a time of 50 spreads the way to the second arrow
    // over 300 steps.
    lookVelocity = Scale(Sub(a1.position, lookTarget), 1.0f / static_cast<float>(n));
    eyeVelocity = Scale(Sub(Add(a1.position, a1.offset), eyeGoal), 1.0f / static_cast<float>(n));
  } else {
    lookVelocity = eyeVelocity = {0, 0, 0};
  }
  // Every piece but the head starts hidden and with no size; StepPlayback passes position, turn
  // and visibility down the chain.
  for (int k = 0; k < kBriefingTrail; ++k) {
    CObject3D& t = trailSprites[k];
    t.SetPosition(0, 0, 0);
    t.SetSpriteShape(&arrowTexture, 1);
    t.SetSpriteRect(128, 0, 256, 128);
    t.AlignSprite(nullptr, kAlignTop);
    t.SetScale(0, 0, 0);
    t.SetColor(0, 0, 255 - 2 * k, 128 - k);
    t.SetVisible(0);
  }
  // Piece 0 is the arrow's head and uses another part of the sheet than the tail.
  trailSprites[0].SetSpriteRect(1, 1, 127, 128);
  trailSprites[0].AlignSprite(nullptr, kAlignBottom);
  trailSprites[0].SetVisible(1);
  viewDir = {0, -1, 0};
  focusMarker.SetVisible(0);
  currentMarker = 0;
  g_Sound.Stop(kVoiceSlot, -1);
}

// Opens the window only if there is none, so messages that follow replace the text in place. If no
// window can be had, the text is dropped.
int32_t CBriefing::ShowMessage(const char* text) {
  if (!messageWindow) {
    messageWindow = g_MsgWindows.OpenWindow(2, 320, 420, 0, 480, 70, 0);
    if (messageWindow) {
      messageWindow->SetAnchor(0);
      messageWindow->SetMetrics(20, 8, 8, 8);
    }
  }
  if (messageWindow) messageWindow->SetText(nullptr, text);
  return 0;
}

void CBriefing::StartMusic() {
  const MissionSlot& slot = g_MissionSlots[Slot()];
  // Without a file of its own the mission leaves whatever is playing alone.
  if (!slot.briefingMusicFile[0]) return;
  g_Sound.Stop(kMusicSlot, -1);
  OpenMusic(slot.briefingMusicFile, slot.briefingMusicNumber);
}

// An id outside the definitions leaves the previous text standing.
void CBriefing::ShowMarkerName() {
  if (!unitInfoWindow || markerCount <= 0) return;
  const int32_t id = markerSprites[currentMarker].userId;
  if (id > 0 && id < kUnitDefinitionCount) unitInfoWindow->SetText(nullptr, g_UnitDefinitions[id].briefingName);
}

// Advances one step and returns result, where 4 keeps the part going and 5 ends it. A state names
// its successor in nextState; the switch itself is left to AfterStep.
int32_t CBriefing::Step(const PartButtons& b) {
  const MissionSlot& slot = g_MissionSlots[Slot()];
  const BriefingSlot& brief = g_BriefingSlots[Slot()];
  const auto pressed = [&](int32_t button) { return b.pressed[button] != 0; };

  switch (state) {
    case 0:
      Reset();
      Load();
      // Far above the 16 that is already full black, so the load is hidden.
      fade = 255;
      // A caption is shown first; without one, a mission with messages goes to the playback and
      // one without goes straight to the viewer.
      if (brief.captionFile[0]) {
        nextState = 5;
      } else {
        if (!brief.messages[0].text[0]) {
          Restart();
          plateDown[0] = plateDown[3] = plateDown[4] = 1;
          // Replaces the camera that Restart has just set: 100 above the centre of the area, with
          // no way left to travel.
          eyePos = eyeGoal = {static_cast<float>(brief.centreX), 100, static_cast<float>(-brief.centreZ)};
          nextState = 20;
        } else {
          nextState = 8;
        }
        // A mission without a briefing ends the part at once on a black screen. With a caption,
        // state 6 makes the same test after showing it.
        if (!slot.briefingEnabled) {
          result = 5;
          fade = 16;
        }
      }
      break;
    case 5:
      if (frameCount == 0) {
        for (int k = 6; k < 8; ++k) {
          labelSprites[k].SetSprite(&labelTextures[1]);
          if (k == 6)
            labelSprites[k].SetSpriteRect(128, 0, 384, 32);
          else
            labelSprites[k].SetSpriteRect(0, 32, 512, 64);
          labelSprites[k].AlignSprite(nullptr, 0);
          labelSprites[k].SetPosition(320, k == 6 ? 200.0f : 280.0f, 0);
        }
      }
      // Position and goal are set alike, so the easing below has nothing to move and the camera
      // stays parked.
      eyePos = eyeGoal = {-800, -800, -800};
      lookPoint = lookTarget = {-1000, -1000, -1000};
      // Falls by one every four steps, from 16 to 0 at count 64, where the state moves on unless a
      // button did so earlier.
      fade = std::max(0, 16 - frameCount / 4);
      if (fade == 0 || pressed(kButtonDecide) || pressed(kButtonCancel) || pressed(kButtonPause) || frameCount > 200)
        nextState = 6;
      break;
    case 6:
      fade = frameCount / 4;
      if (fade > 16) {
        // Draw goes through all eight labels in every state, so the caption must be taken off
        // before the next one.
        labelSprites[6].Reset();
        labelSprites[7].Reset();
        nextState = 8;
        if (!slot.briefingEnabled) {
          result = 5;
          fade = 16;
        }
      }
      break;
    case 8:
      // Needed although state 0 or the viewer may have set the camera: the playback has to start
      // from the first arrow.
      if (frameCount == 0) Restart();
      if (frameCount == 2) {
        g_Sound.Stop(kVoiceSlot, -1);
        StartMusic();
      }
      // From 16 down; the last step gives -1, which Draw clamps to a transparent quad.
      fade = 16 - frameCount;
      if (frameCount > 16) nextState = 10;
      break;
    case 10: StepPlayback(b); break;
    case 19:
      for (CObject3D& t : trailSprites) {
        int32_t r, g, bl, a;
        t.GetColor(&r, &g, &bl, &a);
        // Takes 8 off per step, so a piece at 128 is gone after 16 steps, the length of this
        // state. The test keeps the alpha from going below zero.
        if (a - 8 >= 0) t.SetColor(-1, -1, -1, a - 8);
      }
      if (frameCount > 15) nextState = 20;
      break;
    case 20: StepViewer(b); break;
    case 99:
      // Full black is reached at count 4, and the part ends one step later.
      fade = 4 * frameCount;
      if (frameCount > 4) result = 5;
      break;
    default: break;
  }

  SlidePlates(plateSprites, plateDown);

  // The eye covers a twentieth of its remaining way per step: 400 off becomes 380, then 361. The
  // look point covers a fifth and the direction a tenth, which is normalised again because a blend
  // of unit vectors is shorter than one.
  eyePos = Scale(Add(Scale(eyePos, 19), eyeGoal), 0.05f);
  lookPoint = Scale(Add(Scale(lookPoint, 4), lookTarget), 0.2f);
  const Vector3 u = Normalised(Sub(lookPoint, eyePos));
  viewDir = Normalised(Scale(Add(Scale(viewDir, 9), u), 0.1f));
  return result;
}

// Everything is timed by exact matches on frameCount, so a count that is skipped would lose its
// event. Restart must have run before, for the first segment's velocities.
void CBriefing::StepPlayback(const PartButtons& b) {
  const BriefingSlot& brief = g_BriefingSlots[Slot()];
  if (frameCount == 0) {
    currentMarker = 0;
    plateDown[0] = plateDown[3] = plateDown[4] = 1;
  }
  if (frameCount == 50) {
    messageWindow = g_MsgWindows.OpenWindow(5, 320, 420, 0, 480, 70, 0);
    if (messageWindow) {
      messageWindow->SetAnchor(0);
      messageWindow->SetMetrics(20, 8, 8, 8);
    }
  }
  if (frameCount == 60 && brief.briefingVoiceFile[0]) g_Sound.OpenStreamFile(kVoiceSlot, brief.briefingVoiceFile, 0);
  for (int k = 0; k < kBriefingMessageCount; ++k) {
    // A time of zero ends the list.
    if (brief.messages[k].time == 0) break;
    // Counted from the voice's start at 60: a time of 10 shows the message at count 120.
    if (frameCount == 6 * brief.messages[k].time + 60) ShowMessage(brief.messages[k].text);
  }
  // Starts segment i when arrow i - 1 is due. With times 50 and then 120 this happens at count
  // 300, and the rest of the way is spread over 720 - 300 = 420 steps. Measuring from the present
  // goal also takes up any rounding drift.
  for (int i = 1; i < kBriefingArrowCount; ++i) {
    if (frameCount != 6 * brief.arrows[i - 1].time) continue;
    const int32_t n = 6 * brief.arrows[i].time - frameCount;
    // A time earlier than the present, such as the zero of an unused entry, marks the end of the
    // path, and the camera stops.
    if (n < 0) {
      lookVelocity = eyeVelocity = {0, 0, 0};
      break;
    }
    if (n == 0) continue;  // a segment of no steps: the velocities stay as they are
    const BriefingArrow& a = brief.arrows[i];
    lookVelocity = Scale(Sub(a.position, lookTarget), 1.0f / static_cast<float>(n));
    eyeVelocity = Scale(Sub(Add(a.position, a.offset), eyeGoal), 1.0f / static_cast<float>(n));
  }

  trailSprites[0].SetPosition(lookTarget.x, lookTarget.y, lookTarget.z);
  if (Length(lookVelocity) > 0.01f) {
    // From the tail forward, so that each piece takes the place its predecessor still holds; the
    // other way round all would land on the head.
    for (int k = kBriefingTrail - 1; k >= 1; --k) {
      CObject3D& t = trailSprites[k];
      const CObject3D& prev = trailSprites[k - 1];
      const Vector3 p = prev.GetWorldPosition();
      const Vector3 r = prev.GetRotation();
      t.SetPosition(p.x, p.y, p.z);
      t.SetRotation(r.x, r.y, r.z);
      t.SetVisible(prev.IsVisible());
      if (k == kBriefingTrail - 1) {
        t.SetScale(0.05f, 0.05f, 0);
      } else {
        // Piece k + 1 was moved just before, so this is the gap between the two. Piece k is
        // stretched to fill it: a gap of 64 gives a z scale of -0.5. A gap of 100 or more, as from
        // the origin where Restart puts the pieces, hides it.
        const float dist = Length(Sub(trailSprites[k + 1].GetWorldPosition(), p));
        if (dist >= 100)
          t.SetScale(0, 0, 0);
        else
          t.SetScale(0.05f, 0.05f, -dist / 128);
      }
    }
    Vector3 angles{}, up{0, 1, 0};
    VectorsToAngles(&angles, &lookVelocity, &up);
    trailSprites[0].SetRotation(angles.x, angles.y, angles.z);
    trailSprites[0].SetScale(0.1f, 0.1f, -0.1f);
  }
  eyeGoal = Add(eyeGoal, eyeVelocity);
  lookTarget = Add(lookTarget, lookVelocity);

  // Buttons are ignored for the first steps. Pause is tested last, so pressed together with
  // another button it still wins and leaves the briefing.
  if (frameCount > 30) {
    if (b.pressed[kButtonDecide] || b.pressed[kButtonCancel]) {
      CloseWindow(messageWindow);
      CloseWindow(unitInfoWindow);
      g_Sound.FadeTo(kVoiceSlot, 0, -10000, 100);
      nextState = 19;
    }
    if (b.pressed[kButtonPause]) {
      g_Sound.FadeTo(kVoiceSlot, 0, -10000, 100);
      g_Sound.FadeTo(kMusicSlot, 0, -10000, 100);
      nextState = 99;
    }
  }
}

// Circles the selected marker and handles the player's choices. It is reached after the playback,
// or directly from loading when the mission has no messages.
void CBriefing::StepViewer(const PartButtons& b) {
  const BriefingSlot& brief = g_BriefingSlots[Slot()];
  const bool noPlayback = brief.messages[0].text[0] == 0;
  if (frameCount == 0) {
    // Overwrites the pointer, so an earlier window must be closed by now; the playback does that
    // before it leaves.
    messageWindow = g_MsgWindows.OpenWindow(5, 320, 420, 0, 520, 74, 0);
    if (messageWindow) {
      messageWindow->SetText(nullptr,
                             "方向キー左右　　：敵情報を見る\nキャンセルボタン：ブリーフィングを最初から見る\n"
                             "決定ボタン　　　：武装選択画面へ");
      messageWindow->SetFontName("ＭＳ 明朝");
      messageWindow->SetAnchor(0);
      messageWindow->SetMetrics(20, 2, 4, 4);
    }
    if (int32_t start = FirstStartMarker(); start >= 0) currentMarker = start;
    unitInfoWindow = g_MsgWindows.OpenWindow(5, 40, 100, 0, 232, 200, 0);
    if (unitInfoWindow) {
      unitInfoWindow->SetAttachedSprites(attachedPictures);
      unitInfoWindow->SetMetrics(18, 8, 8, 8);
      ShowMarkerName();
    }
    orbitRadius = 180;
    for (CObject3D& t : trailSprites) t.Reset();
    focusMarker.SetVisible(1);
  }
  // This path never passed through state 8, which starts the music otherwise.
  if (frameCount == 5 && noPlayback) {
    g_Sound.Stop(kMusicSlot, -1);
    g_Sound.Stop(kVoiceSlot, -1);
    StartMusic();
  }

  // Without markers the goal stays where it was and the camera circles that point.
  if (markerCount > 0) lookTarget = markerSprites[currentMarker].GetWorldPosition();
  const float t = 0.01f * static_cast<float>(frameCount);
  // The eye is as high above the target as it is far out, and goes round at 0.01 radians per step,
  // a full turn in about 628 steps.
  eyeGoal = Add(lookTarget, {orbitRadius * std::sin(t), orbitRadius, orbitRadius * std::cos(t)});
  focusMarker.SetPosition(lookTarget.x, lookTarget.y, lookTarget.z);

  for (int k = 0; k < markerCount; ++k) {
    int32_t r = 0, g = 0, bl = 0, a = 0;
    pictureSprites[k].GetColor(&r, &g, &bl, &a);
    // The selected picture fades in while the others fade out; from 0 to 255 by 24 takes eleven
    // steps. Fully faded pictures are hidden.
    a = std::clamp(a + (k == currentMarker ? 24 : -24), 0, 255);
    pictureSprites[k].SetColor(-1, -1, -1, a);
    pictureSprites[k].SetVisible(a != 0);
  }

  if (b.pressed[kButtonCancel] || b.pressed[kButtonCancel2]) {
    g_Sound.Play(kCancelSound, 0, 0, 0, 0);
    // With no playback to return to, cancel only goes back to the start marker.
    if (noPlayback) {
      if (int32_t start = FirstStartMarker(); start >= 0) currentMarker = start;
      ShowMarkerName();
    } else {
      Restart();
      CloseWindow(messageWindow);
      CloseWindow(unitInfoWindow);
      nextState = 8;
    }
  } else if (b.pressed[kButtonDecide] || b.pressed[kButtonDecide2]) {
    plateDown[0] = plateDown[3] = plateDown[4] = 0;
    CloseWindow(messageWindow);
    g_Sound.Play(kDecideSound, 0, 0, 0, 0);
    g_Sound.FadeTo(kMusicSlot, 0, -10000, 100);
    nextState = 99;
  } else {
    if ((b.pressed[kButtonRight] || b.pressed[kButtonLeft]) && markerCount > 0) {
      g_Sound.Play(kCursorSound, 0, 0, 0, 0);
      const int32_t step = b.pressed[kButtonRight] ? 1 : -1;
      // Buildings are skipped; one full turn at most.
      int32_t m = currentMarker;
      for (int32_t tries = 0; tries < markerCount; ++tries) {
        // Adding markerCount keeps the remainder from going negative: of 5 markers, left from 0
        // gives 4.
        m = (m + step + markerCount) % markerCount;
        if (markerSprites[m].GetSpriteTexture()) {
          currentMarker = m;
          break;
        }
      }
      ShowMarkerName();
    }
    // The factor for closing in is 1 / 1.02, so one step each way cancels out. The radius stays
    // within 60 and 280.
    if (b.held[kButtonUp])
      orbitRadius = std::max(60.0f, orbitRadius * 0.98039216f);
    else if (b.held[kButtonDown])
      orbitRadius = std::min(280.0f, orbitRadius * 1.02f);
  }
}

void CBriefing::UpdateBackground() { g_MenuBack.Update(); }

void CBriefing::AfterStep() {
  // A state change is taken only while the part goes on. The count restarts at 0, on which the
  // states rely for their set-up, and -1 means no change is asked for.
  if (result == 4 && nextState >= 0) {
    state = nextState;
    frameCount = 0;
  }
  nextState = -1;
}

// Draws the scene first, then the tags, plates and labels, then the message windows, and last the
// fade, which therefore covers them all.
void CBriefing::Draw() {
  g_Graphics.SetInScene(1);
  g_MenuBack.Draw(0);
  g_Graphics.SetCameraAngles(eyePos.x, eyePos.y, eyePos.z, viewDir.x, viewDir.y, viewDir.z, 0, 0.6981316f);
  g_Map.SetView(eyePos.x, eyePos.y, eyePos.z, 1000);
  g_Map.Draw();

  platform::Matrix view;
  g_Graphics.GetViewMatrix(&view);
  const float fov = g_Graphics.GetFov();
  for (int k = 0; k < markerCount; ++k) {
    if (buildingObjects[k].IsInView(&view, fov, 1000)) buildingObjects[k].Draw();
    if (markerSprites[k].IsInView(&view, fov, 1000)) {
      markerTexture.SetFlags(0);
      markerSprites[k].Draw();
      markerTexture.SetFlags(6);
      markerSprites[k].Draw();
    }
  }
  focusMarker.Draw();
  arrowTexture.SetFlags(0);
  for (CObject3D& t : trailSprites) t.Draw();
  arrowTexture.SetFlags(6);
  for (CObject3D& t : trailSprites) t.Draw();

  // Screen tags: placed in marker order, drawn farthest first.
  int32_t sw = 640, sh = 480;
  g_Graphics.GetScreenSize(&sw, &sh);
  const float aspect = sh > 0 ? static_cast<float>(sw) / static_cast<float>(sh) : 4.0f / 3.0f;
  platform::Matrix viewProjection;
  g_Graphics.GetViewProjection(&viewProjection);
  // Positions on the screen use a 480 high space centred on x 320. A 16:9 screen reaches from
  // about -107 to 747.
  const float left = 320 - 240 * aspect, right = 320 + 240 * aspect;
  int32_t dist[kBriefingMarkers], spotOf[kBriefingMarkers];
  TagSpot spots[kBriefingMarkers];
  int32_t spotCount = 0;
  for (int k = 0; k < kBriefingMarkers; ++k) {
    // Filled in for every slot, even those without a tag, because the sort below compares them
    // all.
    dist[k] = static_cast<int32_t>(Length(Sub(markerSprites[k].GetWorldPosition(), eyePos)));
    spotOf[k] = -1;
    // A slot without a marker picture (a building, or no marker at all) has no tag.
    if (k >= markerCount || !markerSprites[k].GetSpriteTexture()) continue;
    if (dist[k] > 1000) continue;
    const Vector3 w = markerSprites[k].GetWorldPosition();
    Vector3 v;
    platform::Vec3TransformCoord(&v, &w, &view);
    // Points behind the camera would be projected mirrored onto the screen.
    if (v.z < 0) continue;
    Vector3 s;
    platform::Vec3TransformCoord(&s, &w, &viewProjection);
    // The margins are wider on the left and at the bottom because a tag reaches right and up from
    // its marker and may show when the marker itself is just outside.
    if (s.x < -1.4f || s.x > 1 || s.y < -1.3f || s.y > 1) continue;
    float sx = 320 + 240 * aspect * s.x, sy = 240 - 240 * s.y;
    int32_t plateLeft = 0, plateRight = 0;
    namePlates[k].GetSpriteRect(&plateLeft, nullptr, &plateRight, nullptr);
    // A name picture 100 wide at scale 1.2 reaches 50 + 120 = 170, farther than the frame's 128.
    const float width =
        std::max(kTagFrameWidth, kTagPlateX + static_cast<float>(plateRight - plateLeft) * namePlates[k].GetScale().x);
    if (!PlaceTag(sx, sy, width, left, right)) continue;
    // The spots are packed without gaps for SpreadTags, so this keeps the way from a marker to its
    // spot, with -1 for no tag.
    spotOf[k] = spotCount;
    spots[spotCount++] = {sx, sy, width};
  }
  SpreadTags(spots, spotCount, left, right);
  int32_t order[kBriefingMarkers];
  for (int k = 0; k < kBriefingMarkers; ++k) order[k] = k;
  // Sorts only the order of drawing, farthest first, so that nearer tags come out on top; the
  // arrays by marker stay untouched.
  for (int i = 0; i < kBriefingMarkers - 1; ++i)
    for (int j = 0; j < kBriefingMarkers - 1 - i; ++j)
      if (dist[order[j + 1]] > dist[order[j]]) std::swap(order[j], order[j + 1]);
  for (int i = 0; i < kBriefingMarkers; ++i) {
    const int32_t k = order[i];
    if (spotOf[k] < 0) continue;
    const float sx = spots[spotOf[k]].x, sy = spots[spotOf[k]].y;
    tagBackings[k].DrawAt(sx + 48, sy - 30, 0);
    tagFrames[k].DrawAt(sx, sy, 0);
    if (targetMarks[k].GetOwnVisible()) {
      // The flags belong to the texture, which the frames share, so they are put back before the
      // next tag is drawn.
      tagTexture.SetFlags(6);
      targetMarks[k].DrawAt(sx + 54, sy - 48, 0);
      tagTexture.SetFlags(0);
    }
    namePlates[k].DrawAt(sx + kTagPlateX, sy - kTagHeight, 0);
  }

  g_MenuBack.Draw(1);
  // All eight are gone through, since labels 6 and 7 carry the caption even though no plate goes
  // with them.
  for (int k = 0; k < 8; ++k) {
    plateSprites[k].Draw();
    labelSprites[k].Draw();
  }
  g_Graphics.SetInScene(0);
  g_MsgWindows.DrawAll();

  if (fade != 0) {
    CObject3D quad;
    quad.SetSprite(&fadeTexture);
    // A fade of 8 gives alpha 128, and 16 or more is opaque. The clamp takes care of the -1 and
    // 255 that some states set.
    quad.SetColor(0, 0, 0, std::clamp(16 * fade, 0, 255));
    quad.SetScale(15 * aspect, 15, 1);
    quad.AlignSprite(nullptr, 0);
    quad.DrawAt(320, 240, 0);
  }
  if (state == 99) {
    g_LoadingPicture.Draw(16 * fade);
    g_Graphics.SetFont("ＭＳ Ｐ明朝", 28, g_Graphics.GetTextColour());
    g_Graphics.SetFont("ＭＳ Ｐ明朝", 18, g_Graphics.GetTextColour());
    g_Graphics.DrawText(0, 460, "画像データ読み込み中...");
  }
}

// Lets go of all that Load and the states took. It also sets state back to 0, so the next run
// loads again.
void CBriefing::Unload() {
  const MissionSlot& slot = g_MissionSlots[Slot()];
  g_Log.Printf(1, "\n--------- ブリーフィング画面パート終了 ---------\n\n");
  fadeTexture.Release();
  g_MenuBack.Free();
  // Released at once rather than by CloseWindow, as no further steps follow in which they could
  // close gradually.
  for (CMsgWindow** w : {&messageWindow, &unitInfoWindow}) {
    if (*w) (*w)->Release();
    *w = nullptr;
  }
  markerTexture.Release();
  tagTexture.Release();
  for (CTexture& t : pictureTextures) t.Release();
  for (CTexture& t : nameTextures) t.Release();
  for (int k = 0; k < kBriefingMarkers; ++k) {
    markerSprites[k].Reset();
    tagFrames[k].Reset();
    namePlates[k].Reset();
    tagBackings[k].Reset();
    targetMarks[k].Reset();
    buildingObjects[k].Reset();
    pictureSprites[k].Reset();
  }
  for (CObject3D& p : plateSprites) p.Reset();
  for (CObject3D& l : labelSprites) l.Reset();
  for (CObject3D& t : trailSprites) t.Reset();
  focusMarker.Reset();
  plateTexture.Release();
  labelTextures[0].Release();
  labelTextures[1].Release();
  hudTexture.Release();
  arrowTexture.Release();
  g_Map.Unload();
  g_Map.FreeObjects();
  g_Map.FreeTiles();
  g_Sound.Stop(kVoiceSlot, -1);
  // When both names match, also when both are empty, the stream is not stopped here and stays in
  // its slot.
  if (std::strcmp(slot.briefingMusicFile, slot.selectMusicFile) == 0)
    g_Sound.Pause(kMusicSlot, 0);
  else
    g_Sound.Stop(kMusicSlot, -1);
  frameCount = 0;
  state = 0;
}

// Fade and result are set afresh each frame, so a state that touches neither draws no fade and
// keeps the part running.
int32_t CBriefing::Frame() {
  fade = 0;
  result = 4;
  return RunPartFrame(*this, 4);
}
