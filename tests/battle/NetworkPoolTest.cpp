// Received messages against a real unit pool: how a record creates, classifies, moves and
// removes units, what the sender picks, and the id index against the pool's scan. The battle is
// the host of an open session; the peers' messages are posted into its queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "battle/world/BattlePart.h"
#include "battle/world/NetworkRecords.h"
#include "battle/world/WorldHash.h"
#include "engine/archive/Random.h"
#include "engine/map/Map.h"
#include "engine/session/Session.h"
#include "platform/system/Bytes.h"
#include "tests/battle/UnitPoolFixture.h"
#include "tests/engine/SoundFixtures.h"

namespace {

using platform::Vector3;

constexpr int32_t kAir = 5, kWeapon = 6, kOther = 7, kGun = 8, kGrenade = 9, kMissile = 10, kBeam = 11;

class BattleNetworkPool : public pooltest::Pool {
 protected:
  void SetUp() override {
    pooltest::Pool::SetUp();
    OpenAs("Blue");
    Def(kAir, kUnitAttrAircraft);
    Def(kWeapon, kUnitAttrWeapon);
    Def(kOther, 0x10);
    Def(kGun, kUnitAttrWeapon).typeCode = 50;
    Def(kGrenade, kUnitAttrWeapon).typeCode = 52;
    Def(kMissile, kUnitAttrWeapon).typeCode = 54;
    Def(kBeam, kUnitAttrWeapon).typeCode = 51;
    g_BattlePart.networkGame = 1;
    for (int32_t& f : g_BattlePart.memberFrames) f = 0;
    g_NetworkDrops = {};
  }
  void TearDown() override {
    g_BattlePart.networkGame = 0;
    g_Session.Close(-1);
    pooltest::Pool::TearDown();
  }
  // The host's name and team alike: the name class compares with whichever the session gives.
  void OpenAs(const char* team) {
    g_Session.Close(-1);
    ASSERT_EQ(g_Session.Open(nullptr, 0, kSessionModeServer, 4, team, team), 1);
    ASSERT_STREQ(g_Session.GetMemberTeamOrName(0), team);
    Drain();
  }
  static std::vector<std::pair<int32_t, int32_t>> Drain() {
    std::vector<std::pair<int32_t, int32_t>> seen;  // type, length
    uint8_t b[1024];
    int32_t type, length, source;
    while (g_Session.PeekQueued(&type, &length, &source) > 0) {
      seen.push_back({type, length});
      g_Session.PopQueued(b, sizeof b);
    }
    return seen;
  }
  static NetUnitState State(int32_t id, int32_t definition = kAir, const char* name = "Red") {
    NetUnitState s{};
    s.id = id;
    s.targetId = s.parentId = -1;
    s.definition = static_cast<int16_t>(definition);
    s.scale[0] = s.scale[1] = s.scale[2] = 100;
    s.direction[2] = 1000;
    std::snprintf(s.name, sizeof s.name, "%s", name);
    return s;
  }
  static void Receive(int32_t source, const NetUnitState& s) {
    uint8_t b[kNetStateSize];
    EncodeUnitState(s, b);
    ASSERT_EQ(g_Session.PostLocal(source, kNetUnitStates, kNetMask, b, kNetStateSize), 0);
    g_BattlePart.ReceiveNetwork();
  }
  static CUnit* Find(int32_t id) { return ScanNetworkUnit(id); }
};

TEST_F(BattleNetworkPool, NameClassesGiveSideFlagsAndKind) {
  struct Case {
    const char* own;  // the own member's team
    const char* name;
    uint16_t flags;
    int32_t side;
    uint32_t setFlags;  // bits the new unit must carry
    uint32_t clearFlags;
  } cases[] = {
      {"Blue", "Blue", 0x100, 1, kUnitFlagFriend, 0},
      {"Blue", "観戦中", 0, 1, kUnitFlagFriend, 0},
      {"観戦中", "Red", 0x100, 1, kUnitFlagFriend, 0},
      {"Blue", "", 0x40, -1, 0x40, 0},
      {"Blue", "_T_OBJECT", 0, -1, 0, kUnitFlagFriend},
      // A member's aircraft of another team becomes a target; a friend flag is never taken over.
      {"Blue", "Red", 0x100 | 0x20, 2, kUnitFlagTarget, 0x100 | 0x20},
      {"Blue", "Red", kUnitFlagFriend | 0x40, 2, 0, kUnitFlagFriend | 0x40},
      {"Blue", "Red", 0x40, 2, 0x40, 0},
  };
  int32_t serial = 1;
  for (const Case& c : cases) {
    OpenAs(c.own);
    NetUnitState s = State((1 << 16) | serial++, kAir, c.name);
    s.flags = static_cast<int16_t>(c.flags);
    Receive(1, s);
    CUnit* u = Find(s.id);
    ASSERT_NE(u, nullptr) << c.own << "/" << c.name;
    if (c.side >= 0) {
      EXPECT_EQ(u->side, c.side) << c.own << "/" << c.name;
    }
    EXPECT_EQ(u->flags & c.setFlags, c.setFlags) << c.own << "/" << c.name;
    EXPECT_EQ(u->flags & c.clearFlags, 0u) << c.own << "/" << c.name;
    EXPECT_STREQ(u->name, c.name);
    EXPECT_EQ(u->removeCountdown, 120);
  }

  // An existing unit is reclassified by every record: a friend keeps only the friend flag.
  OpenAs("Blue");
  NetUnitState s = State(0x10001, kAir, "Red");
  s.flags = 0x100;
  Receive(1, s);
  std::snprintf(s.name, sizeof s.name, "Blue");
  Receive(1, s);
  CUnit* u = Find(s.id);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->side, 1);
  EXPECT_EQ(u->flags, kUnitFlagFriend);
  std::snprintf(s.name, sizeof s.name, "Red");
  Receive(1, s);
  EXPECT_EQ(u->side, 2);
  EXPECT_EQ(u->flags, kUnitFlagTarget);
}

TEST_F(BattleNetworkPool, CreationFollowsTheDefinitionAndAFullPoolSkipsTheRecord) {
  Receive(1, State(0x10001, kWeapon, "Blue"));
  Receive(2, State(0x20001, kWeapon, "Red"));
  Receive(1, State(0x10002, kOther, "Red"));
  ASSERT_NE(Find(0x10001), nullptr);
  EXPECT_EQ(Find(0x10001)->side, 1);
  ASSERT_NE(Find(0x20001), nullptr);
  EXPECT_EQ(Find(0x20001)->side, 2);
  EXPECT_EQ(Find(0x10002), nullptr);  // neither air, surface nor weapon: ignored

  CBattlePart& b = g_BattlePart;
  for (int32_t i = 0; i < kUnitPoolSize; ++i)
    if (!b.units[i].GetMesh()) {
      b.units[i].SetMesh(&b.meshCacheA[1023]);
      b.units[i].userId = i;
    }
  b.unitCount = kUnitPoolSize;
  Receive(1, State(0x10003));
  EXPECT_EQ(g_NetworkDrops.counts[NetworkDropCounts::kPoolFull], 1);
  EXPECT_EQ(Find(0x10003), nullptr);
}

TEST_F(BattleNetworkPool, AnUnknownParentTakesTheUnitOutOfTheWorldAndTheStatistics) {
  using S = MissionStatistics;
  NetUnitState s = State(0x10001);
  s.flags = 0x100;
  Receive(1, s);
  CUnit* u = Find(s.id);
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(u->side, 2);
  const int32_t alive = Stat(S::kEnemy, S::kAlive, S::kAll);
  s.parentId = 0x10077;
  Receive(1, s);
  EXPECT_EQ(Find(s.id), nullptr);
  EXPECT_EQ(Stat(S::kEnemy, S::kAlive, S::kAll), alive - 1);
  EXPECT_EQ(g_NetworkDrops.counts[NetworkDropCounts::kUnknownParent], 1);

  // A known parent holds the child in its own space; the host's aircraft (id 0) is a parent too.
  CBattlePart& b = g_BattlePart;
  b.PermitPlayerSlot();
  CUnit* host = Create(1, kAir);
  ASSERT_EQ(host, &b.units[0]);
  host->networkId = 0;
  NetUnitState child = State(0x10005);
  child.parentId = 0;
  child.targetId = 0;
  Receive(1, child);
  CUnit* c = Find(child.id);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->CObject3D::GetParent(), host);
  EXPECT_EQ(c->target, host);
}

TEST_F(BattleNetworkPool, LagIsCompensatedWithinTwelveStepsAndGlidesOrJumps) {
  struct Case {
    int32_t memberFrame;  // the receiver's count for the owner
    uint16_t frame;       // the record's
    float offset;         // of the record's position from the unit's
    int32_t keptFrame;    // the owner's count afterwards
    int32_t glide;        // correction steps
    float expectX;        // the unit's x right after the record
  } cases[] = {
      // Ten steps late at speed 1 along +x: predicted 10 ahead; 10 + 5 is within 24: glide.
      {100, 90, 5, 100, 60, 0},
      // Beyond 12 steps: the count is reset and nothing is predicted.
      {100, 80, 5, 80, 60, 0},
      {100, 120, 5, 120, 60, 0},
      // Farther than 24: a jump to the prediction.
      {100, 90, 30, 100, 0, 40},
  };
  int32_t serial = 1;
  for (const Case& c : cases) {
    const int32_t id = (1 << 16) | serial++;
    NetUnitState s = State(id);
    Receive(1, s);  // the unit at the origin
    CUnit* u = Find(id);
    ASSERT_NE(u, nullptr);
    g_BattlePart.memberFrames[1] = c.memberFrame;
    s.frame = c.frame;
    s.position = {c.offset, 0, 0};
    s.motion[0] = 1000;
    s.speed = 1000;
    Receive(1, s);
    EXPECT_EQ(g_BattlePart.memberFrames[1], c.keptFrame) << c.frame;
    EXPECT_EQ(u->correctionFrames, c.glide) << c.frame;
    EXPECT_FLOAT_EQ(u->GetWorldPosition().x, c.expectX) << c.frame;
    if (c.glide) {
      const float predicted = c.offset + static_cast<float>(c.keptFrame - c.frame);
      EXPECT_FLOAT_EQ(u->positionCorrection.x * 60, predicted) << c.frame;
    }
  }
  // Surface units take the record's position as it stands.
  Def(12, kUnitAttrGround);
  NetUnitState g = State(0x10040, 12);
  g.position = {300, 0, 0};
  g.speed = 1000;
  g.motion[0] = 1000;
  Receive(1, g);
  ASSERT_NE(Find(g.id), nullptr);
  EXPECT_FLOAT_EQ(Find(g.id)->GetWorldPosition().x, 300);
}

// A peer may move its units anywhere a float reaches; far beyond the field the record is no
// battle position and is dropped, and so is a launch from there.
TEST_F(BattleNetworkPool, PositionsFarBeyondTheFieldAreRefused) {
  const int32_t id = (1 << 16) | 1;
  Receive(1, State(id));
  CUnit* u = Find(id);
  ASSERT_NE(u, nullptr);
  const Vector3 c = g_Map.GetCentre(nullptr);
  const struct {
    Vector3 position;
    bool taken;
  } cases[] = {{{1e30f, 0, 0}, false},
               {{c.x, -2e5f, c.z}, false},
               {{c.x, 0, c.z + 2e5f}, false},
               {{c.x + 5e4f, 300, c.z}, true},
               {{c.x - 3000, 0, c.z}, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.position.x);
    g_NetworkDrops = {};
    const Vector3 before = u->GetWorldPosition();
    NetUnitState s = State(id);
    s.position = k.position;
    Receive(1, s);
    EXPECT_EQ(g_NetworkDrops.counts[NetworkDropCounts::kBadFloat], k.taken ? 0 : 1);
    EXPECT_FLOAT_EQ(u->GetWorldPosition().x, k.taken ? k.position.x : before.x);
  }

  for (int32_t type : {kNetLaunch, kNetAttachedLaunch}) {
    SCOPED_TRACE(type);
    g_NetworkDrops = {};
    uint8_t b[36] = {};
    platform::ByteWriter w(b, sizeof b);
    w.I32((1 << 16) | 50);
    w.I32(id);
    for (float v : {1e30f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}) w.F32(v);
    w.I16(kGun);
    const int32_t count = g_BattlePart.unitCount;
    ASSERT_EQ(g_Session.PostLocal(1, type, kNetMask, b, sizeof b), 0);
    g_BattlePart.ReceiveNetwork();
    EXPECT_EQ(g_NetworkDrops.counts[NetworkDropCounts::kBadFloat], 1);
    EXPECT_EQ(Find((1 << 16) | 50), nullptr);
    EXPECT_EQ(g_BattlePart.unitCount, count);
  }
}

TEST_F(BattleNetworkPool, SendPicksOwnUnitsAndPacksTenRecordsAMessage) {
  CBattlePart& b = g_BattlePart;
  b.PermitPlayerSlot();
  for (int32_t i = 0; i < 25; ++i) ASSERT_NE(Create(1, kAir), nullptr);
  b.units[0].networkId = 0;  // the host's aircraft
  // Left out: another member's unit, a suspended one, one marked for no network, a weapon still
  // on its pylon; a weapon in flight goes.
  CUnit* remote = Create(1, kAir);
  remote->networkId = 0x30001;
  Create(1, kAir)->state = 990;
  Create(1, kAir)->attributes |= kUnitAttrNoNetwork;
  CUnit* pylon = Create(1, kWeapon);
  pylon->state = 1;
  CUnit* flying = Create(1, kWeapon);
  flying->state = 2;
  Drain();
  EXPECT_EQ(b.SendNetworkState(0), 26);
  const std::vector<std::pair<int32_t, int32_t>> expect = {
      {kNetUnitStates, 800}, {kNetUnitStates, 800}, {kNetUnitStates, 480}, {kNetSessionInBattle, 0}};
  EXPECT_EQ(Drain(), expect);

  // A partial send keeps member aircraft and whatever hangs on nothing or on one.
  CUnit* child = Create(1, kAir);
  child->parent = flying;
  EXPECT_EQ(b.SendNetworkState(1), 26);
  child->parent = &b.units[0];
  EXPECT_EQ(b.SendNetworkState(1), 27);
}

TEST_F(BattleNetworkPool, DamageReachesOnlyLocalUnitsAndDrawsByWeaponType) {
  CBattlePart& b = g_BattlePart;
  struct Case {
    int32_t weapon;
    int32_t soundDraws;  // after the hit's own draw
    int32_t smoke;       // the smoke's kind, -1 for none
  } cases[] = {{kGun, 2, 0}, {kGrenade, 1, 0}, {kMissile, 0, 1}, {kBeam, 0, -1}, {-1, 0, -1}};
  for (const Case& c : cases) {
    // The hit's own draws, measured on a twin of the unit hit.
    CUnit* twin = Create(2, kAir, 0, 0, {10, 20, 30});
    CUnit* u = Create(2, kAir, 0, 0, {10, 20, 30});
    ASSERT_NE(u, nullptr);
    twin->SetHp(1000, 1000);
    u->SetHp(1000, 1000);
    vke::srand(7);
    uint8_t p[kNetDamageSize];
    EncodeDamage({u->networkId, 0x10000, 10, static_cast<int16_t>(c.weapon)}, p);
    g_Session.PostLocal(1, kNetDamage, kNetMask, p, kNetDamageSize);
    b.ReceiveNetwork();
    EXPECT_LT(u->hp, 1000) << c.weapon;
    const uint32_t after = vke::GetRandState();
    // The same draws in the order the message makes them.
    vke::srand(7);
    twin->ApplyDamage(10, c.weapon, 0x10000);
    for (int32_t k = 0; k < c.soundDraws; ++k) vke::rand();
    const Vector3 d = u->GetDirection();
    const float v = u->GetSpeed();
    if (c.smoke >= 0) b.SpawnSmoke(u->GetWorldPosition(), {d.x * v, d.y * v, d.z * v}, c.smoke, 0);
    EXPECT_EQ(after, vke::GetRandState()) << c.weapon;
    EXPECT_EQ(u->hp, twin->hp) << c.weapon;
  }
  // Damage to another member's unit is that member's to apply.
  Receive(1, State(0x10001));
  CUnit* r = Find(0x10001);
  ASSERT_NE(r, nullptr);
  r->SetHp(500, 500);
  uint8_t p[kNetDamageSize];
  EncodeDamage({0x10001, 0x20000, 50, -1}, p);
  g_Session.PostLocal(2, kNetDamage, kNetMask, p, kNetDamageSize);
  b.ReceiveNetwork();
  EXPECT_EQ(r->hp, 500);
}

// Serials count every unit a member has made, shells included, so a long game passes 4096:
// its later units still travel both ways. Owners end at the member table's 20.
TEST_F(BattleNetworkPool, IdsTakeTheWholeSerialAndOwnersBelowTwenty) {
  struct Case {
    int32_t id, source;
    bool taken;
  } cases[] = {
      {(1 << 16) | 4096, 1, true},   {(1 << 16) | 4097, 1, true}, {(1 << 16) | 0xFFFF, 1, true},
      {(19 << 16) | 4097, 19, true}, {(20 << 16) | 1, 1, false},
  };
  for (const Case& c : cases) {
    g_NetworkDrops = {};
    Receive(c.source, State(c.id));
    EXPECT_EQ(Find(c.id) != nullptr, c.taken) << std::hex << c.id;
    EXPECT_EQ(g_NetworkDrops.counts[NetworkDropCounts::kBadId], c.taken ? 0 : 1) << std::hex << c.id;
  }
  g_BattlePart.networkSerial = 5000;
  CUnit* late = Create(1, kAir);
  ASSERT_NE(late, nullptr);
  EXPECT_GE(late->networkId, 5000);
  EXPECT_LT(late->networkId, 0x10000);
  Drain();
  EXPECT_EQ(g_BattlePart.SendNetworkState(0), 1);
}

// A gun hit picks its sound with the first of its two draws and its pitch with the second.
TEST_F(BattleNetworkPool, GunHitDrawsItsSoundBeforeItsFrequency) {
  platform::SetAudioBackend(platform::AudioBackend::Manual);
  ASSERT_EQ(g_Sound.Create(nullptr), 0);
  const std::string tone = soundtest::Wave(soundtest::Samples16(std::vector<int16_t>(44100, 1000)), {1, 16, 44100});
  for (int32_t slot : {14, 15, 16})
    ASSERT_EQ(g_Sound.CreateBuffers(slot, soundtest::Bytes(tone), tone.size(), 1, 0), 0);
  CUnit* twin = Create(2, kAir, 0, 0, {10, 20, 30});
  CUnit* u = Create(2, kAir, 0, 0, {10, 20, 30});
  ASSERT_NE(u, nullptr);
  // A seed whose two draws after the hit's own point at different sounds and pitches.
  int32_t first = 0, second = 0;
  uint32_t seed = 1;
  for (;; ++seed) {
    twin->SetHp(1000, 1000);
    vke::srand(seed);
    twin->ApplyDamage(10, kGun, 0x10000);
    first = vke::rand();
    second = vke::rand();
    if (first % 3 != second % 3 && std::abs(first % 50 - second % 50) > 5) break;
  }
  u->SetHp(1000, 1000);
  vke::srand(seed);
  uint8_t p[kNetDamageSize];
  EncodeDamage({u->networkId, 0x10000, 10, static_cast<int16_t>(kGun)}, p);
  g_Session.PostLocal(1, kNetDamage, kNetMask, p, kNetDamageSize);
  g_BattlePart.ReceiveNetwork();
  const int32_t sound = 14 + first % 3;
  for (int32_t slot : {14, 15, 16}) EXPECT_EQ((g_Sound.GetStatus(slot, 0) & 2) != 0, slot == sound) << slot;
  // A tenth of a second of output moves the sound by a tenth of its frequency.
  std::vector<int16_t> out(2 * 4410);
  g_Sound.Device()->Pull(out.data(), 4410);
  EXPECT_NEAR(g_Sound.GetPlayPosition(sound, 0), (second % 50 + 75) * 22, 3);
  g_Sound.Release();
  platform::SetAudioBackend(platform::AudioBackend::Sdl);
}

TEST_F(BattleNetworkPool, RemovalReleasesEveryCopyOfTheOwnersId) {
  Receive(1, State(0x10001));
  Receive(1, State(0x10002));
  uint8_t p[kNetRemovedSize];
  platform::PutI32(p, 0x10001);
  g_Session.PostLocal(2, kNetUnitRemoved, kNetMask, p, kNetRemovedSize);  // not the owner
  g_BattlePart.ReceiveNetwork();
  EXPECT_NE(Find(0x10001), nullptr);
  g_Session.PostLocal(1, kNetUnitRemoved, kNetMask, p, kNetRemovedSize);
  g_BattlePart.ReceiveNetwork();
  EXPECT_EQ(Find(0x10001), nullptr);
  EXPECT_NE(Find(0x10002), nullptr);
}

TEST_F(BattleNetworkPool, TheIdIndexGivesTheScansAnswerOnRandomPools) {
  CBattlePart& b = g_BattlePart;
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int32_t round = 0; round < 20; ++round) {
    pooltest::ClearPools();
    b.networkGame = 1;
    b.unitCount = 1 + static_cast<int32_t>(next(kUnitPoolSize));
    // Few ids, so that copies and released slots holding them are common.
    auto randomId = [&] { return static_cast<int32_t>(((next(3)) << 16) | next(40)); };
    for (int32_t i = 0; i < b.unitCount; ++i) {
      if (next(4) != 0) b.units[i].SetMesh(&b.meshCacheA[1023]);
      b.units[i].userId = i;
      b.units[i].networkId = randomId();
    }
    g_NetworkIdIndex.Rebuild();
    for (int32_t step = 0; step < 300; ++step) {
      CUnit& u = b.units[next(static_cast<uint32_t>(b.unitCount))];
      switch (next(5)) {
        case 0: u.CObject3D::Reset(); break;
        case 1:
          u.networkId = randomId();
          g_NetworkIdIndex.Note(&u);
          break;
        case 2:
          // A unit the pool makes meanwhile takes the own member's next serial.
          if (CUnit* made = b.AllocUnit()) made->SetMesh(&b.meshCacheA[1023]);
          break;
        case 3:
          // Released by its think: the slot is free for the pool again.
          u.CObject3D::Reset();
          u.userId = 0;
          break;
        default: break;
      }
      const int32_t id = next(2) ? randomId() : static_cast<int32_t>(next(static_cast<uint32_t>(b.networkSerial + 1)));
      ASSERT_EQ(b.FindNetworkUnit(id), ScanNetworkUnit(id)) << "round " << round << " step " << step;
    }
    g_NetworkIdIndex.Stop();
  }
}

TEST_F(BattleNetworkPool, NetworkFieldsEnterTheHashOnlyInNetworkGames) {
  CBattlePart& b = g_BattlePart;
  Create(2, kAir);
  b.networkGame = 0;
  const uint64_t single = WorldHash();
  // An open session and a network past (ids, serials, frame counts) leave a single-player
  // battle's hash alone.
  b.networkSerial = 77;
  b.memberFrames[3] = 9;
  b.units[1].networkId = 0x30004;
  EXPECT_EQ(WorldHash(), single);
  b.networkGame = 1;
  const uint64_t network = WorldHash();
  EXPECT_NE(network, single);
  b.memberFrames[3] = 10;
  EXPECT_NE(WorldHash(), network);
}

TEST_F(BattleNetworkPool, DropsAreLoggedAtMostOncePerSecondOfDrains) {
  // A peer flooding bad messages: one dropped in every world step for two seconds of battle.
  for (int32_t drain = 0; drain < 120; ++drain) {
    uint8_t p[kNetRemovedSize] = {};
    g_Session.PostLocal(25, kNetUnitRemoved, kNetMask, p, kNetRemovedSize);
    g_BattlePart.ReceiveNetwork();
  }
  EXPECT_EQ(g_NetworkDrops.counts[NetworkDropCounts::kBadId], 120);
  EXPECT_EQ(Count(Log(), "受信メッセージを破棄しました"), 2) << Log();
  // The second line counts the drops since the first.
  EXPECT_NE(Log().find("ID 60 "), std::string::npos) << Log();
}

}  // namespace
