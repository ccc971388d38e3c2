// The slot lists kept beside the unit pool: whole while units are taken and let go during the
// world update, and a fight gives the same world with them as with the scans over every slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "battle/data/Mission.h"
#include "battle/world/BattleFrame.h"
#include "battle/world/UnitIndex.h"
#include "battle/world/WorldHash.h"
#include "platform/system/Clock.h"
#include "tests/battle/BattleRig.h"
#include "tests/battle/UnitPoolFixture.h"

namespace {

std::vector<int32_t> Listed(CUnitIndex::List list) {
  std::vector<int32_t> slots;
  g_UnitIndex.ForEach(list, g_BattlePart.unitCount, [&](int32_t i) {
    slots.push_back(i);
    return true;
  });
  return slots;
}

// Every slot in use whose unit has the list's attribute is listed, in ascending order.
void ExpectWhole(const char* when) {
  SCOPED_TRACE(when);
  const CBattlePart& b = g_BattlePart;
  for (CUnitIndex::List list : {CUnitIndex::kLarge, CUnitIndex::kTargetable}) {
    std::vector<int32_t> listed = Listed(list);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    std::set<int32_t> set(listed.begin(), listed.end());
    for (int32_t i = 0; i < b.unitCount; ++i) {
      const CUnit& u = b.units[i];
      if (!u.GetMesh()) continue;
      bool has = list == CUnitIndex::kLarge ? (u.definition.attributeBits & kUnitAttrLarge) != 0
                                            : (u.attributes & kUnitAttrTargetable) != 0;
      if (has) {
        EXPECT_TRUE(set.count(i)) << "list " << list << " slot " << i;
      }
    }
  }
}

class UnitIndexPool : public pooltest::Pool {
 protected:
  void TearDown() override {
    g_UnitIndex.End();
    pooltest::Pool::TearDown();
  }
};

TEST_F(UnitIndexPool, ListsStayWholeAsSlotsAreTakenAndReused) {
  Def(50, kUnitAttrLarge | kUnitAttrGround);
  Def(51, kUnitAttrTargetable | kUnitAttrAircraft);
  Def(52, kUnitAttrWeapon);
  std::vector<CUnit*> units;
  for (int i = 0; i < 12; ++i) units.push_back(Create(2, 50 + i % 3));
  for (CUnit* u : units) ASSERT_NE(u, nullptr);

  // Not kept: every slot is visited.
  EXPECT_EQ(Listed(CUnitIndex::kLarge).size(), static_cast<size_t>(g_BattlePart.unitCount));

  g_UnitIndex.Begin(g_BattlePart.unitCount);
  ExpectWhole("made from the pool");
  EXPECT_EQ(Listed(CUnitIndex::kLarge).size(), 4u);
  // Let go of two and take their slots again with other kinds, then more beyond the count.
  for (int k : {1, 4}) {
    units[k]->CObject3D::Reset();
    units[k]->Reset();
  }
  CUnit* a = Create(2, 51);
  CUnit* c = Create(2, 50);
  ASSERT_TRUE(a && c);
  EXPECT_EQ(a, units[1]);
  ExpectWhole("slots taken again");
  for (int i = 0; i < 6; ++i) ASSERT_NE(Launch(50 + i % 3), nullptr);
  ExpectWhole("slots beyond the old count");
  EXPECT_FALSE(g_UnitIndex.Contains(CUnitIndex::kLarge, a->userId));
  EXPECT_TRUE(g_UnitIndex.Contains(CUnitIndex::kTargetable, a->userId));

  // Early stop: the first listed slot only.
  int visits = 0;
  g_UnitIndex.ForEach(CUnitIndex::kTargetable, g_BattlePart.unitCount, [&](int32_t) { return ++visits < 1; });
  EXPECT_EQ(visits, 1);
  g_UnitIndex.End();
  EXPECT_FALSE(g_UnitIndex.Active());

  // Lists and grid made again for a few units keep nothing of the many before.
  CBattlePart& b = g_BattlePart;
  for (int32_t i = 3; i < b.unitCount; ++i) {
    b.units[i].CObject3D::Reset();
    b.units[i].Reset();
  }
  g_UnitIndex.Begin(3);
  ExpectWhole("made again for fewer");
  for (CUnitIndex::List list : {CUnitIndex::kLarge, CUnitIndex::kTargetable, CUnitIndex::kWeapon})
    for (int32_t slot : Listed(list)) EXPECT_LT(slot, 3) << "list " << list;
  int16_t near[kUnitIndexSlots];
  const int32_t n = g_UnitIndex.Around({0, 0, 0}, 1e5f, b.unitCount, near);
  for (int32_t k = 0; k < n; ++k) EXPECT_LT(near[k], 3);
  g_UnitIndex.End();
}

// Random pools: units with and without meshes, weapons, children of other units, wide ones,
// some at no finite place. A search around a point visits, from the top slot down, the units
// that the scan over every slot would find, while the units it finds move others about, take
// and let go of slots and move its centre, as the weapons' hit tests do.
class UnitIndexNear : public UnitIndexPool {
 protected:
  void SetUp() override {
    UnitIndexPool::SetUp();
    std::string small = meshtest::CubeX(-1, 1), wide = meshtest::CubeX(-70, 70);
    ASSERT_EQ(small_.LoadFromMemory(nullptr, small.data(), static_cast<int32_t>(small.size()), 0), 1);
    ASSERT_EQ(wide_.LoadFromMemory(nullptr, wide.data(), static_cast<int32_t>(wide.size()), 0), 1);
  }

  void Build(uint32_t seed) {
    pooltest::ClearPools();
    std::mt19937 rng(seed);
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    CBattlePart& b = g_BattlePart;
    const int32_t count = 300 + static_cast<int32_t>(rng() % 300);
    for (int32_t i = 0; i < count; ++i) {
      CUnit& u = b.units[i];
      u.userId = i;
      if (chance(10)) continue;
      u.SetMesh(chance(5) ? &wide_ : &small_);
      u.attributes = chance(15) ? kUnitAttrWeapon : (chance(50) ? kUnitAttrAircraft : kUnitAttrGround);
      if (chance(70)) u.attributes |= kUnitAttrTargetable;
      u.side = static_cast<int32_t>(rng() % 3);
      SetName(u, chance(30) ? 0 : chance(50) ? 1 : 2, i);
      for (uint32_t f : {kUnitFlagPriorityGround, kUnitFlagPriorityAir, kUnitFlagPriorityTarget,
                         kUnitFlagPriorityNonTarget, kUnitFlagEventLayer, kUnitFlagNoAutoTarget})
        if (chance(10)) u.flags |= f;
      u.isTarget = chance(20);
      u.lazy = chance(5);
      u.SetDirection(real(-1, 1), real(-1, 1), real(-1, 1));
      u.SetScale(real(0.2f, 3), real(0.2f, 3), real(0.2f, 3));
      u.SetPivot(real(-2, 2), real(-2, 2), real(-2, 2));
      u.aimPoint = {real(-12, 12), real(-12, 12), real(-12, 12)};
      u.SetRotation(real(-3, 3), real(-3, 3), real(-3, 3));
      u.SetPosition(real(-200, 600), real(0, 300), real(-200, 600));
      if (chance(4)) u.SetPosition(real(-4000, 4000), real(0, 300), real(-4000, 4000));
      if (chance(2)) u.SetPosition(std::numeric_limits<float>::quiet_NaN(), 0, 0);
      if (chance(2)) u.SetPosition(3e9f, 10, -3e9f);
      if (i > 0 && chance(5)) u.CObject3D::SetParent(&b.units[rng() % i]);
    }
    b.unitCount = count;
  }

  // Team names as strncmp over the field sees them: "", "Blue" or "Red" by pick, some slots'
  // with bytes after the NUL that differ, spectators, names that fill the field without a NUL
  // and differ only in its last byte.
  static void SetName(CUnit& u, int32_t pick, int32_t slot) {
    std::memset(u.name, slot % 2 ? 'z' : 0, sizeof u.name);
    const char* texts[] = {"", "Blue", "Red", "観戦中"};
    if (slot % 11 == 5) {
      std::memset(u.name, 'W', sizeof u.name);
      u.name[sizeof u.name - 1] = pick == 1 ? 'W' : 'V';
    } else {
      const char* text = texts[slot % 7 == 3 ? 3 : pick];
      std::memcpy(u.name, text, std::strlen(text) + 1);
    }
  }

  // The slots a search finds: within reach of the centre by place plus radius, or by aim point.
  // Every third find moves a lower unit next to the centre, every fifth lets a unit go and takes
  // a slot again, every seventh moves the centre onto the unit found.
  std::vector<int32_t> Search(platform::Vector3 centre, float reach) {
    CBattlePart& b = g_BattlePart;
    std::vector<int32_t> found;
    CUnitIndex::Near near(centre, reach, b.unitCount);
    for (int32_t i; (i = near.Next()) >= 0;) {
      CUnit& u = b.units[i];
      if (!u.GetMesh() || (u.attributes & kUnitAttrWeapon)) continue;
      platform::Vector3 p = u.GetWorldPosition(), aim{}, d, e;
      u.LocalToWorld(&aim, u.aimPoint.x, u.aimPoint.y, u.aimPoint.z);
      platform::Vec3Subtract(&d, &p, &centre);
      platform::Vec3Subtract(&e, &aim, &centre);
      if (!(u.GetRadius() > platform::Vec3Length(&d) - reach) && !(platform::Vec3Length(&e) < reach)) continue;
      found.push_back(i);
      const size_t n = found.size();
      if (n % 3 == 0) b.units[i / 2].SetPosition(centre.x + 1, centre.y, centre.z - 1);
      if (n % 5 == 0) {
        b.units[i / 3].CObject3D::Reset();
        b.units[i / 3].Reset();
        if (CUnit* made = b.AllocUnit()) {
          made->SetMesh(&small_);
          made->SetPosition(centre.x, centre.y + 2, centre.z);
        }
      }
      if (n % 7 == 0) {
        centre = p;
        near.Recentre(centre);
      }
    }
    return found;
  }

  CMesh small_, wide_;
};

TEST_F(UnitIndexNear, ASearchFindsWhatTheScanFinds) {
  struct Query {
    platform::Vector3 centre;
    float reach;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Query queries[] = {
      {{100, 50, 100}, 5},    {{0, 0, 0}, 30},         {{400, 150, 300}, 0}, {{250, 100, 250}, -3},
      {{300, 200, -100}, 80}, {{200, 100, 200}, 3000}, {{nan, 0, 0}, 10},    {{100, 50, 100}, nan},
      {{3e9f, 10, -3e9f}, 5}, {{-150, 0, 550}, 12},    {{599, 299, 599}, 1}, {{64, 0, 64}, 64},
  };
  size_t total = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    for (const Query& q : queries) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " centre " << q.centre.x << " reach " << q.reach);
      Build(seed);
      g_UnitIndex.Enable(false);
      g_UnitIndex.Begin(g_BattlePart.unitCount);
      const std::vector<int32_t> scanned = Search(q.centre, q.reach);
      g_UnitIndex.End();
      g_UnitIndex.Enable(true);
      Build(seed);
      g_UnitIndex.Begin(g_BattlePart.unitCount);
      ASSERT_TRUE(g_UnitIndex.Active());
      const std::vector<int32_t> indexed = Search(q.centre, q.reach);
      g_UnitIndex.End();
      EXPECT_EQ(indexed, scanned);
      total += scanned.size();
    }
  }
  EXPECT_GT(total, 500u);
}

// The searches for the nearest enemy end on the unit of the scan over every slot, equal
// distances going to the lowest slot.
TEST_F(UnitIndexNear, NearestEnemySearchesEndOnTheUnitOfTheScan) {
  CBattlePart& b = g_BattlePart;
  auto searches = [&] {
    std::vector<const CUnit*> found;
    for (int32_t i = 0; i < b.unitCount; ++i) {
      CUnit& u = b.units[i];
      if (!u.GetMesh()) continue;
      u.target = nullptr;
      u.SearchTarget();
      found.push_back(u.target);
      found.push_back(b.FindNearestEnemy(&u));
    }
    return found;
  };
  size_t some = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Build(seed);
    g_UnitIndex.Enable(false);
    g_UnitIndex.Begin(b.unitCount);
    const std::vector<const CUnit*> scanned = searches();
    g_UnitIndex.End();
    g_UnitIndex.Enable(true);
    g_UnitIndex.Begin(b.unitCount);
    const std::vector<const CUnit*> indexed = searches();
    g_UnitIndex.End();
    ASSERT_EQ(indexed.size(), scanned.size());
    for (size_t k = 0; k < scanned.size(); ++k) {
      EXPECT_EQ(indexed[k], scanned[k]) << (k % 2 ? "nearest enemy" : "target") << " of unit " << k / 2;
      some += scanned[k] != nullptr;
    }
  }
  EXPECT_GT(some, 1000u);
}

// ECM bombs flying through the random pools jam, with the lists, the units the scan over every
// slot jams, weapons that cannot be targeted among them.
TEST_F(UnitIndexNear, EcmBombsJamWhatTheScanJams) {
  constexpr int32_t kEcm = 26;
  g_UnitDefinitions[kEcm].attributeBits = kUnitAttrWeapon | 0x1000;
  g_UnitDefinitions[kEcm].typeCode = 65;
  CBattlePart& b = g_BattlePart;
  auto jammed = [&](uint32_t seed, bool indexed) {
    Build(seed);
    std::vector<int32_t> bombs;
    for (int32_t i = 3; i < b.unitCount; i += 23) {
      CUnit& u = b.units[i];
      if (!u.GetMesh()) continue;
      u.definitionId = kEcm;
      u.definition = g_UnitDefinitions[kEcm];
      u.attributes = kUnitAttrWeapon;
      u.flags |= kUnitFlagNoGravity;
      u.state = kStateReleased;
      u.SetSpeed(4);
      bombs.push_back(i);
    }
    g_UnitIndex.Enable(indexed);
    g_UnitIndex.Begin(b.unitCount);
    for (int32_t step = 0; step < 3; ++step)
      for (int32_t i : bombs) b.units[i].UpdateBomb();
    g_UnitIndex.End();
    g_UnitIndex.Enable(true);
    std::vector<int32_t> out;
    for (int32_t i = 0; i < b.unitCount; ++i) out.push_back(b.units[i].flightState[kFlightJammed]);
    return out;
  };
  int weapons = 0, others = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::vector<int32_t> scanned = jammed(seed, false);
    const std::vector<int32_t> indexed = jammed(seed, true);
    EXPECT_EQ(indexed, scanned);
    for (size_t i = 0; i < scanned.size(); ++i)
      if (scanned[i]) (b.units[i].attributes & kUnitAttrWeapon ? weapons : others) += 1;
  }
  EXPECT_GT(weapons, 20);
  EXPECT_GT(others, 100);
}

// Two enemies at the same whole distance, the nearer one in the next cell and the lower slot one
// cell farther: the lower slot, as by the scan. An enemy at no finite place is never the nearest.
TEST_F(UnitIndexNear, EqualDistancesGoToTheLowerSlotAcrossCells) {
  CBattlePart& b = g_BattlePart;
  auto put = [&](int32_t slot, float x, int32_t side) {
    CUnit& u = b.units[slot];
    u.userId = slot;
    u.SetMesh(&small_);
    u.SetPosition(x, 0, 32);
    u.side = side;
    u.attributes = kUnitAttrGround | kUnitAttrTargetable;
    return &u;
  };
  CUnit* from = put(20, 63.5f, 1);
  put(10, 127.9f, 2);
  CUnit* lower = put(5, 128.2f, 2);
  put(2, std::numeric_limits<float>::quiet_NaN(), 2);
  b.unitCount = 21;
  EXPECT_EQ(b.FindNearestEnemy(from), lower);
  g_UnitIndex.Begin(b.unitCount);
  EXPECT_EQ(b.FindNearestEnemy(from), lower);
  g_UnitIndex.End();
}

// The look before a box test never turns away a box the test finds: random turns, pivots and
// scales (some negative, some tiny), boxes between two points around the unit.
TEST_F(UnitIndexNear, TheLookBeforeABoxTestKeepsEveryBoxItFinds) {
  std::mt19937 rng(7);
  auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  CUnit& o = g_BattlePart.units[1];
  int found = 0, turned = 0;
  for (int k = 0; k < 20000; ++k) {
    o.CObject3D::Reset();
    o.SetMesh(k % 2 ? &small_ : &wide_);
    const float s = k % 7 == 0 ? 0.01f : 1.0f;
    o.SetScale(real(-3, 3) * s, real(-3, 3), real(-3, 3));
    o.SetPivot(real(-5, 5), real(-5, 5), real(-5, 5));
    o.SetRotation(real(-3.2f, 3.2f), real(-3.2f, 3.2f), real(-3.2f, 3.2f));
    o.SetPosition(real(-100, 100), real(-100, 100), real(-100, 100));
    const platform::Vector3 from{real(-300, 300), real(-300, 300), real(-300, 300)};
    const platform::Vector3 to{from.x + real(-200, 200), from.y + real(-200, 200), from.z + real(-200, 200)};
    platform::Vector3 d;
    platform::Vec3Subtract(&d, &to, &from);
    const float span = platform::Vec3Length(&d);
    const bool hit = o.HitTestBox(std::min(from.x, to.x), std::min(from.y, to.y), std::min(from.z, to.z),
                                  std::max(from.x, to.x), std::max(from.y, to.y), std::max(from.z, to.z)) != 0;
    const platform::Vector3 middle{(from.x + to.x) / 2, (from.y + to.y) / 2, (from.z + to.z) / 2};
    float base = 0, ratio = 0;
    const bool may = !CUnitIndex::BoxReach(o, &base, &ratio) ||
                     !CUnitIndex::BoxOutOfReach(o.GetWorldPosition(), base, ratio, middle, span / 2);
    if (hit) {
      ++found;
      ASSERT_TRUE(may) << "box " << k;
    }
    turned += !may;
  }
  EXPECT_GT(found, 1000);
  EXPECT_GT(turned, 1000);
}

// The first look at four boxes together turns a unit away only when each box's own look would:
// boxes about a centre at random spans, units at random places and reaches, some of them huge,
// boxes just inside and just outside their reach.
TEST_F(UnitIndexNear, TheLookAtFourBoxesTurnsAwayOnlyWhatEachBoxLookWould) {
  std::mt19937 rng(11);
  auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  int away = 0;
  for (int k = 0; k < 200000; ++k) {
    const float scale = k % 5 == 0 ? 1e6f : k % 5 == 1 ? 0.01f : 1.0f;
    const platform::Vector3 centre{real(-500, 500) * scale, real(-500, 500) * scale, real(-500, 500) * scale};
    const platform::Vector3 at{centre.x + real(-900, 900) * scale, centre.y + real(-900, 900) * scale,
                               centre.z + real(-900, 900) * scale};
    const float base = real(0, 300) * scale, ratio = k % 3 == 0 ? 1.0f : real(1, 40);
    platform::Vector3 middles[4];
    float halves[4], span = 0, half = 0;
    for (int j = 0; j < 4; ++j) {
      const float r = real(0, 300) * scale;
      platform::Vector3 d{real(-1, 1), real(-1, 1), real(-1, 1)};
      platform::Vec3Normalize(&d, &d);
      middles[j] = {centre.x + d.x * r, centre.y + d.y * r, centre.z + d.z * r};
      platform::Vector3 off;
      platform::Vec3Subtract(&off, &middles[j], &centre);
      span = std::max(span, platform::Vec3Length(&off));
      halves[j] = real(0, 200) * scale;
      half = std::max(half, halves[j]);
    }
    if (!CUnitIndex::BoxesOutOfReach(at, base, ratio, centre, span, half)) continue;
    ++away;
    for (int j = 0; j < 4; ++j)
      ASSERT_TRUE(CUnitIndex::BoxOutOfReach(at, base, ratio, middles[j], halves[j])) << "case " << k << " box " << j;
  }
  EXPECT_GT(away, 10000);
  // A span or half at no finite place turns nothing away.
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(CUnitIndex::BoxesOutOfReach({1e6f, 0, 0}, 1, 1, {0, 0, 0}, inf, 1));
  EXPECT_FALSE(CUnitIndex::BoxesOutOfReach({1e6f, 0, 0}, 1, 1, {0, 0, 0}, 1, inf));
  EXPECT_FALSE(CUnitIndex::BoxesOutOfReach({std::numeric_limits<float>::quiet_NaN(), 0, 0}, 1, 1, {0, 0, 0}, 1, 1));
}

// The first large unit a segment hits, and where, is the one the scan over every slot finds:
// segments of every length about the random pools, some from or to no finite place.
TEST_F(UnitIndexNear, ASegmentHitsTheLargeUnitOfTheScan) {
  CBattlePart& b = g_BattlePart;
  std::mt19937 rng(3);
  auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Hit {
    const CUnit* unit;
    platform::Vector3 point, normal;
  };
  size_t hits = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Build(seed);
    for (int32_t i = 0; i < b.unitCount; ++i)
      if (i % 3) b.units[i].definition.attributeBits |= kUnitAttrLarge;
    std::vector<std::pair<platform::Vector3, platform::Vector3>> segments;
    for (int k = 0; k < 300; ++k) {
      const float span = k % 4 == 0 ? real(0, 5) : k % 4 == 1 ? real(0, 60) : real(0, 900);
      platform::Vector3 from{real(-250, 650), real(-20, 320), real(-250, 650)};
      platform::Vector3 to{from.x + real(-span, span), from.y + real(-span, span), from.z + real(-span, span)};
      if (k % 2) {
        // Through a unit's place, which lies anywhere along the segment.
        const platform::Vector3 p = b.units[rng() % b.unitCount].GetWorldPosition();
        const platform::Vector3 d{real(-1, 1), real(-1, 1), real(-1, 1)};
        const float ahead = real(0, span), behind = real(0, span);
        from = {p.x - d.x * behind, p.y - d.y * behind, p.z - d.z * behind};
        to = {p.x + d.x * ahead, p.y + d.y * ahead, p.z + d.z * ahead};
      }
      if (k == 7) to.x = nan;
      if (k == 11) to = {3e9f, 0, 0};
      segments.push_back({from, to});
    }
    auto run = [&] {
      std::vector<Hit> found;
      for (const auto& [from, to] : segments) {
        Hit h{nullptr, {}, {}};
        h.unit = b.HitTestUnits(&b.units[0], &h.point, &h.normal, from, to);
        found.push_back(h);
      }
      return found;
    };
    g_UnitIndex.Enable(false);
    g_UnitIndex.Begin(b.unitCount);
    const std::vector<Hit> scanned = run();
    g_UnitIndex.End();
    g_UnitIndex.Enable(true);
    g_UnitIndex.Begin(b.unitCount);
    ASSERT_TRUE(g_UnitIndex.Active());
    const std::vector<Hit> indexed = run();
    g_UnitIndex.End();
    for (size_t k = 0; k < scanned.size(); ++k) {
      EXPECT_EQ(indexed[k].unit, scanned[k].unit) << "segment " << k;
      if (!scanned[k].unit || indexed[k].unit != scanned[k].unit) continue;
      ++hits;
      EXPECT_EQ(std::memcmp(&indexed[k].point, &scanned[k].point, sizeof(platform::Vector3)), 0) << "segment " << k;
      EXPECT_EQ(std::memcmp(&indexed[k].normal, &scanned[k].normal, sizeof(platform::Vector3)), 0) << "segment " << k;
    }
  }
  EXPECT_GT(hits, 500u);
}

// A unit that the scan's radius test lets through, at the edge of the segment's reach and in the
// next cell, is among the units a segment's look gathers.
TEST_F(UnitIndexNear, ASegmentGathersAUnitAtTheEdgeOfItsReach) {
  CBattlePart& b = g_BattlePart;
  pooltest::ClearPools();
  CUnit& u = b.units[0];
  u.SetMesh(&small_);
  u.attributes = kUnitAttrGround;
  u.definition.attributeBits = kUnitAttrLarge;
  u.SetScale(48.1426468f, 0, 0);
  u.SetPosition(64, 10, 10);
  b.unitCount = 1;
  const platform::Vector3 end{9.50166607f, 10, 10}, at = u.GetWorldPosition();
  const float length = 6.35568428f;
  platform::Vector3 d;
  platform::Vec3Subtract(&d, &end, &at);
  ASSERT_EQ(u.GetRadius(), 48.1426468f);
  ASSERT_FALSE(u.GetRadius() < platform::Vec3Length(&d) - length) << "the scan tests the unit";
  g_UnitIndex.Begin(b.unitCount);
  ASSERT_TRUE(g_UnitIndex.Active());
  int16_t near[kUnitIndexSlots];
  EXPECT_EQ(g_UnitIndex.Around(end, length, b.unitCount, near), 1);
}

// The look the index keeps of each large unit is the one made from its node now, while the
// units are moved, scaled, turned, given other meshes and parents, let go and taken again.
TEST_F(UnitIndexNear, TheLookKeptOfALargeUnitIsTheOneMadeNow) {
  CBattlePart& b = g_BattlePart;
  std::mt19937 rng(5);
  auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  auto same = [](const CUnitIndex::Look& a, const CUnitIndex::Look& c) {
    return std::memcmp(&a.at, &c.at, sizeof a.at) == 0 && std::memcmp(&a.extent, &c.extent, sizeof a.extent) == 0 &&
           a.judged == c.judged &&
           (!a.judged || (std::memcmp(&a.base, &c.base, sizeof a.base) == 0 &&
                          std::memcmp(&a.ratio, &c.ratio, sizeof a.ratio) == 0));
  };
  size_t judged = 0;
  size_t compared = 0;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    Build(seed);
    for (int32_t i = 0; i < b.unitCount; i += 2) b.units[i].definition.attributeBits |= kUnitAttrLarge;
    g_UnitIndex.Begin(b.unitCount);
    for (int round = 0; round < 40; ++round) {
      for (int n = 0; n < 30; ++n) {
        CUnit& u = b.units[rng() % b.unitCount];
        switch (rng() % 7) {
          case 0: u.SetPosition(real(-300, 300), real(0, 300), real(-300, 300)); break;
          case 1: u.SetScale(real(-3, 3), real(0, 3), rng() % 4 == 0 ? 0.0f : real(0.1f, 3)); break;
          case 2: u.SetPivot(real(-4, 4), real(-4, 4), real(-4, 4)); break;
          case 3: u.SetMesh(rng() % 2 ? &small_ : &wide_); break;
          case 4: u.CObject3D::SetParent(rng() % 3 ? nullptr : &b.units[rng() % b.unitCount]); break;
          case 5: u.SetRotation(real(-3, 3), real(-3, 3), real(-3, 3)); break;
          default: {
            u.CObject3D::Reset();
            u.Reset();
            if (CUnit* made = b.AllocUnit()) {
              made->SetMesh(&wide_);
              made->definition.attributeBits |= kUnitAttrLarge;
              made->SetPosition(real(-300, 300), 10, real(-300, 300));
            }
          }
        }
      }
      g_UnitIndex.ForEach(CUnitIndex::kLarge, b.unitCount, [&](int32_t i) {
        CUnitIndex::Look scratch, now;
        const CUnitIndex::Look& kept = g_UnitIndex.LookOf(i, scratch);
        CUnitIndex::MakeLook(b.units[i], now);
        EXPECT_TRUE(same(kept, now)) << "seed " << seed << " round " << round << " slot " << i;
        ++compared;
        judged += now.judged;
        return true;
      });
    }
    g_UnitIndex.End();
  }
  EXPECT_GT(compared, 10000u);
  EXPECT_GT(judged, compared / 2);
}

// Team ids are equal exactly where strncmp over the name field finds the names equal; when
// more names are in use than ids, the others have none, until the next lists hand them out again.
TEST_F(UnitIndexPool, TeamIdsAreEqualExactlyWhereTheNamesCompareEqual) {
  using Field = std::array<char, CUnitIndex::kTeamNameBytes>;
  std::vector<Field> names;
  auto add = [&](const char* text, char after) {
    Field f;
    f.fill(after);
    std::memcpy(f.data(), text, std::min(std::strlen(text) + 1, f.size()));
    names.push_back(f);
  };
  const std::string full(CUnitIndex::kTeamNameBytes, 'A');
  std::string last = full, shorter = full;
  last.back() = 'B';
  shorter.pop_back();
  for (char after : {'\0', 'q'})
    for (const char* text :
         {"", "_T_ENEMY", "_T_ENEMYX", "_T_ENEM", "観戦中", full.c_str(), last.c_str(), shorter.c_str()})
      add(text, after);
  int equal = 0;
  for (const Field& a : names) {
    for (const Field& b : names) {
      const bool same = std::strncmp(a.data(), b.data(), a.size()) == 0;
      const int32_t ta = g_UnitIndex.TeamOf(a.data()), tb = g_UnitIndex.TeamOf(b.data());
      ASSERT_GE(ta, 0);
      EXPECT_EQ(ta == tb, same) << std::string(a.data(), strnlen(a.data(), a.size())) << " / "
                                << std::string(b.data(), strnlen(b.data(), b.size()));
      equal += same;
    }
  }
  EXPECT_EQ(equal, 2 * 2 * 8);
  Field f{};
  int32_t none = 0;
  for (int k = 0; k < 100; ++k) {
    std::snprintf(f.data(), f.size(), "team %d", k);
    none += g_UnitIndex.TeamOf(f.data()) < 0;
  }
  EXPECT_GT(none, 0);
  g_UnitIndex.Begin(0);
  g_UnitIndex.End();
  EXPECT_GE(g_UnitIndex.TeamOf(f.data()), 0);
}

// The obstacle look of aircraft flying about the random pools, a third of whose units are large
// (some tunnels, sprites or turned singular, some moved and turned between the looks): with the
// lists, the same steering goals, render modes, flights, and inverse matrices kept in every
// node (which a singular matrix shows) as with the scan over every slot.
TEST_F(UnitIndexNear, TheObstacleLookSteersAsTheScan) {
  CBattlePart& b = g_BattlePart;
  constexpr int32_t kFighter = 27;
  UnitDefinition& d = g_UnitDefinitions[kFighter];
  d.typeCode = 11;
  d.mobility = 80;
  d.stability = 70;
  d.power = 110;
  auto fly = [&](uint32_t seed, bool indexed) {
    Build(seed);
    std::mt19937 rng(seed * 31);
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    std::vector<int32_t> aircraft;
    for (int32_t i = 1; i < b.unitCount; ++i) {
      CUnit& u = b.units[i];
      if (!u.GetMesh()) continue;
      if (i % 3 == 1) {
        u.definition.attributeBits |= kUnitAttrLarge;
        // Mostly near even scales, so that the looks' reach leaves far units to pass over.
        const float scale = real(0.5f, 1.5f);
        if (rng() % 8) u.SetScale(scale, scale * real(0.9f, 1.1f), scale);
        if (rng() % 10 == 0) u.attributes |= kUnitAttrTunnel;
        if (rng() % 20 == 0) u.AddFlags(kNodeShapeSprite);
        if (rng() % 20 == 0) u.SetScale(0, 0, 0);
      } else if (i % 7 == 2 && !u.CObject3D::GetParent() && !(u.attributes & kUnitAttrWeapon)) {
        u.definition = d;
        u.definitionId = kFighter;
        u.state = 0;
        u.level = 5;
        u.SetScale(1, 1, 1);
        u.SetSpeed(real(0.3f, 1.5f));
        u.SetPosition(real(-100, 500), real(20, 280), real(-100, 500));
        aircraft.push_back(i);
      }
    }
    g_UnitIndex.Enable(indexed);
    g_UnitIndex.Begin(b.unitCount);
    g_Graphics.SetRenderMode(0);
    dev_->ClearCalls();
    std::vector<uint32_t> out;
    auto bits = [&](const platform::Vector3& v) {
      uint32_t w[3];
      std::memcpy(w, &v, sizeof w);
      out.insert(out.end(), w, w + 3);
    };
    for (int round = 0; round < 6; ++round) {
      for (int32_t i : aircraft) {
        CUnit& a = b.units[i];
        a.userCounter = 100 + i % 10;
        a.CacheMatrices();
        a.UpdateAircraft();
        bits(a.homeVector);
        bits(a.GetWorldPosition());
        out.push_back(static_cast<uint32_t>(a.behaviourWord));
        // The render modes the hit tests went through, as the device saw them.
        out.push_back(static_cast<uint32_t>(g_Graphics.GetRenderMode()));
        for (const platform::GpuCall& c : dev_->calls) {
          out.push_back(c.a);
          out.push_back(c.value);
        }
        dev_->ClearCalls();
        // Now and then a large unit moves, turns or turns singular between the looks.
        CUnit& o = b.units[(rng() % (b.unitCount / 3)) * 3 + 1];
        switch (rng() % 4) {
          case 0: o.SetPosition(real(-100, 500), real(0, 300), real(-100, 500)); break;
          case 1: o.SetRotation(real(-3, 3), real(-3, 3), real(-3, 3)); break;
          case 2: o.SetScale(0, 0, 0); break;
          default: break;
        }
      }
    }
    g_UnitIndex.End();
    g_UnitIndex.Enable(true);
    for (int32_t i = 0; i < b.unitCount; ++i) {
      CUnit& u = b.units[i];
      u.SetScale(0, 0, 0);
      platform::Vector3 p;
      u.WorldToLocal(&p, 3.5f, -1.25f, 7.75f);
      bits(p);
    }
    return std::make_pair(out, aircraft.size());
  };
  size_t flown = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const auto scanned = fly(seed, false);
    const auto indexed = fly(seed, true);
    ASSERT_EQ(indexed.first.size(), scanned.first.size());
    for (size_t k = 0; k < scanned.first.size(); ++k) ASSERT_EQ(indexed.first[k], scanned.first[k]) << "word " << k;
    flown += scanned.second;
  }
  EXPECT_GT(flown, 100u);
}

class UnitIndexBattle : public battletest::BattleRig {};

// The searches run from the first logic step on; the sanitizer builds take a shorter fight.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kFrames = 200;
#else
constexpr int kFrames = 400;
#endif

// The 250-unit stress mission: the world hash after every logic step, with the lists and with
// the scans over every slot.
TEST_F(UnitIndexBattle, AFightGivesTheWorldOfTheScans) {
  static std::vector<uint64_t> hashes;
  auto run = [&](bool indexed) {
    hashes.clear();
    g_UnitIndex.Enable(indexed);
    platform::SetManualClock(true, 1000000);
    CMission mission;
    EXPECT_EQ(mission.Load("bench\\stress0250.vke"), 0);
    mission.Install(40);
    CBattlePart& b = g_BattlePart;
    b.missionIndex = 40;
    b.userMission = &mission;
    b.Start(0);
    g_BattleStepHook = [] { hashes.push_back(WorldHash()); };
    for (int i = 0; i < kFrames && Frame() == 6; ++i) {
    }
    g_BattleStepHook = nullptr;
    b.End();
    b.userMission = nullptr;
    g_UnitIndex.Enable(true);
    return hashes;
  };
  std::vector<uint64_t> indexed = run(true);
  std::vector<uint64_t> scanned = run(false);
  ASSERT_GT(indexed.size(), static_cast<size_t>(kFrames) * 3 / 4);
  ASSERT_EQ(indexed.size(), scanned.size());
  for (size_t i = 0; i < indexed.size(); ++i) ASSERT_EQ(indexed[i], scanned[i]) << "logic step " << i + 1;
}

}  // namespace
