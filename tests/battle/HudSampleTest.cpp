// The HUD on the sample ground-strike mission: its guard beside the targets stays active and
// shows in the guard colour, and the harness's pilot, flying it with bombs, sees the bomb
// sight and drops bombs that fall to the ground.
#include <cmath>
#include <cstdio>
#include <vector>

#include "tests/battle/BattleRig.h"
#include "tools/battlerun/BattleRun.h"

namespace {

using battletest::BattleRig;
using platform::Vector3;

constexpr int32_t kGroundStrike = 1;  // package index of the second sample mission
constexpr int32_t kBomb = 23;         // the sample free-fall bomb

float Distance(const Vector3& a, const Vector3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

bool ColourIs(const CObject3D& s, int32_t r, int32_t g, int32_t b) {
  int32_t cr = -1, cg = -1, cb = -1;
  s.GetColor(&cr, &cg, &cb, nullptr);
  return cr == r && cg == g && cb == b;
}

class HudSample : public BattleRig {};

TEST_F(HudSample, GuardStaysActiveAndShowsInTheGuardColour) {
  CBattlePart& b = g_BattlePart;
  b.missionIndex = kGroundStrike;
  // The hardest level keeps only the player's own aircraft of the friendly air force active.
  g_GameRecord.difficulty = 4;
  ASSERT_EQ(Frame(), 6);
  for (int i = 0; i < 30; ++i) Frame();
  ASSERT_EQ(b.step, 10);

  int32_t guard = -1, wingmen = 0;
  for (int32_t i = 1; i < b.unitCount; ++i) {
    const CUnit& u = b.units[i];
    if (!u.GetMesh() || u.side != 1 || !(u.attributes & kUnitAttrAircraft)) continue;
    if (u.isGuard) {
      EXPECT_EQ(guard, -1) << "one guard";
      guard = i;
      EXPECT_EQ(u.lazy, 0);
      EXPECT_EQ(u.isTarget, 0);
    } else {
      ++wingmen;
      EXPECT_EQ(u.lazy, 1) << i;
    }
  }
  ASSERT_GE(guard, 0);
  EXPECT_EQ(wingmen, 2);
  // Beside the convoy, one of the mission's targets.
  float nearest = 1e30f;
  int32_t target = -1;
  for (int32_t i = 1; i < b.unitCount; ++i) {
    const CUnit& u = b.units[i];
    if (!u.isTarget || !u.GetMesh()) continue;
    float d = Distance(u.GetWorldPosition(), b.units[guard].GetWorldPosition());
    if (d < nearest) nearest = d, target = i;
  }
  ASSERT_GE(target, 0);
  EXPECT_LT(nearest, 400.0f);

  // Seen from the target, on its radar and on the open area map, the guard is green and the
  // target white.
  b.panelSprites[10].SetVisible(1);
  b.focusUnit = target;
  b.UpdateHud();
  b.LayoutHud();
  for (int32_t row : {0, 1}) {
    SCOPED_TRACE(row);
    const CObject3D& mark = b.unitHudSprites[row][guard];
    EXPECT_EQ(mark.GetOwnVisible(), 1);
    EXPECT_TRUE(ColourIs(mark, 0, 255, 64));
  }
  // From the player's seat the guard is on its side: no target box.
  b.focusUnit = 0;
  b.UpdateHud();
  b.LayoutHud();
  EXPECT_EQ(b.unitHudSprites[2][guard].GetOwnVisible(), 0);
  EXPECT_TRUE(ColourIs(b.unitHudSprites[1][guard], 0, 255, 64));
}

// What the pilot's bomb run showed, gathered after every logic step in play.
struct BombRun {
  int64_t steps = 0;
  int64_t sightWithBombs = 0;   // steps with the sight shown while a bomb hung on a pylon
  int64_t sightOutOfReach = 0;  // the sight shown although a bomb would fall 400 steps or more
  int32_t released = 0;
  int32_t landed = 0;               // bombs that reached the ground or a unit
  int32_t hits = 0;                 // of those, ones whose blast took hit points from an enemy
  std::vector<float> lastY;         // per pool slot, the height of a released bomb a step ago
  std::vector<float> releasedAt;    // per pool slot, the height at which the bomb left its pylon
  std::vector<float> hp[2];         // per pool slot, the hit-point ratios two steps and a step ago
  std::vector<int32_t> wasFalling;  // per pool slot
};
BombRun g_Run;

// Steps a bomb dropped now takes to the ground height the HUD uses, as it counts them.
int32_t FallSteps(const CUnit& u, float G) {
  Vector3 p = u.GetWorldPosition(), v = u.moveDirection;
  float sp = u.GetSpeed();
  int32_t n = 0;
  while (p.y > G && n < 420) {
    Vector3 step{v.x * sp, v.y * sp, v.z * sp};
    if (n % 10 == 0) {
      step.y -= 0.015625f;
      platform::Vec3Normalize(&v, &step);
      sp = std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z);
    }
    p = {p.x + step.x, p.y + step.y, p.z + step.z};
    ++n;
  }
  return n == 0 ? 420 : n;
}

void WatchBombs(int64_t) {
  CBattlePart& b = g_BattlePart;
  if (b.step != 10 || b.paused || b.eventMode) return;
  BombRun& r = g_Run;
  ++r.steps;
  // Headless nothing is drawn: lay the sprites out as a drawn frame would.
  b.LayoutHud();
  CUnit& player = b.units[0];
  const bool sight = b.lockMarks2[0].GetOwnVisible() && b.lockMarks2[1].GetOwnVisible();
  int32_t carried = 0;
  for (CUnit* m : player.mountedWeapons)
    if (m && m->definitionId == kBomb) ++carried;
  if (sight && carried > 0) ++r.sightWithBombs;
  if (sight) {
    const CUnit* t = player.target;
    bool ground = t && t->side > 0 && (t->attributes & kUnitAttrGround);
    if (FallSteps(player, ground ? t->GetWorldPosition().y : 0) >= 400) ++r.sightOutOfReach;
  }
  r.lastY.resize(kUnitPoolSize, 0);
  r.releasedAt.resize(kUnitPoolSize, 0);
  for (std::vector<float>& h : r.hp) h.resize(kUnitPoolSize, 0);
  r.wasFalling.resize(kUnitPoolSize, 0);
  for (int32_t i = 0; i < b.unitCount; ++i) {
    CUnit& u = b.units[i];
    const bool bomb =
        u.GetMesh() && u.definitionId == kBomb && u.GetParent() == &player && u.CObject3D::GetParent() == nullptr;
    const bool falling = bomb && u.state == kStateReleased;
    const float y = u.GetWorldPosition().y;
    if (falling && !r.wasFalling[i]) {
      ++r.released;
      r.releasedAt[i] = y;
    } else if (falling) {
      // Gravity wins within a few hundred steps: a bomb well on its way only goes down.
      if (u.GetSpeed() > 0 && u.GetDirection().y < -0.2f) {
        EXPECT_LT(y, r.lastY[i]) << "slot " << i;
      }
    }
    if (!falling && r.wasFalling[i] && bomb && u.state == kStateDestroyed) {
      ++r.landed;
      EXPECT_LT(y, r.releasedAt[i] - 50) << "slot " << i;
      for (int32_t k = 0; k < b.unitCount; ++k) {
        const CUnit& e = b.units[k];
        if (e.GetMesh() && !(e.attributes & kUnitAttrWeapon) && e.GetHpRatio() < r.hp[0][k] &&
            Distance(e.GetWorldPosition(), u.GetWorldPosition()) < 40.0f)
          ++r.hits;
      }
    }
    r.wasFalling[i] = falling;
    r.lastY[i] = y;
  }
  // The blast lands in the step before the bomb is seen gone.
  r.hp[0].swap(r.hp[1]);
  for (int32_t i = 0; i < b.unitCount; ++i) r.hp[1][i] = b.units[i].GetHpRatio();
}

TEST(HudSampleRun, PilotDropsBombsUnderTheBombSight) {
  vketest::ScopedTempDir dir;
  battletest::LinkSampleRun(dir.path());
  g_Run = BombRun();
  BattleRunOptions o;
  o.mission = std::to_string(kGroundStrike);
  o.logicOnly = true;
  o.pilot = true;
  o.aircraft = 10;
  o.weapons[0] = kBomb;
  o.steps = 4000;
  o.onStep = WatchBombs;
  FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_EQ(RunBattle(o, sink, stderr), 0);
  std::fclose(sink);
  SCOPED_TRACE(testing::Message() << "steps " << g_Run.steps << ", sight with bombs " << g_Run.sightWithBombs
                                  << ", released " << g_Run.released << ", landed " << g_Run.landed << ", hits "
                                  << g_Run.hits);
  EXPECT_GT(g_Run.sightWithBombs, 0);
  EXPECT_EQ(g_Run.sightOutOfReach, 0);
  EXPECT_GE(g_Run.landed, 1);
  EXPECT_GE(g_Run.hits, 1);
}

}  // namespace
