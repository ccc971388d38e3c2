// The battle's network messages: the records' bytes and scalings, and what a received message
// may change. The battle runs on a real session as its host; crafted messages are posted into
// its queue with the source a peer would have.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "battle/world/BattlePart.h"
#include "battle/world/NetworkRecords.h"
#include "engine/session/Session.h"
#include "engine/session/SessionProtocol.h"
#include "platform/system/Bytes.h"

namespace {

// Encodes one record and reads the wire bytes back at fixed offsets, so a field that moves or
// changes width fails here even when encoder and decoder still agree with each other.
TEST(NetworkRecords, UnitStateBytesAndScalings) {
  NetUnitState s{};
  s.id = 0x00010002;
  s.targetId = -1;
  s.parentId = 0x00020000;
  s.frame = 0xFFFE;
  s.state = 998;
  s.flags = 0x0102;
  s.definition = 1023;
  s.position = {1.5f, -2, 3};
  // 1.5707963 x 1000 is 1570.7963 and the fraction is cut off, not rounded, which is why 1570 is
  // expected at offset 34 and again after decoding.
  s.rotation[1] = NetScale16(1.5707963f, 1000);
  s.speed = NetScale16(40.0f, 1000);  // beyond the field: saturates
  s.scale[0] = NetScale16(400.0f, 100);
  // NaN has no integer value, so the scaling must choose one itself: offset 38 expects 0.
  s.direction[0] = NetScale16(std::numeric_limits<float>::quiet_NaN(), 1000);
  s.motion[0] = NetScale16(-0.0019f, 1000);  // toward zero
  // -2 x 100 is -200, below the range of a signed byte, so the field stops at -128 instead of
  // wrapping to 56.
  s.controls[0] = NetScale8(-2.0f, 100);
  std::memset(s.name, 'A', sizeof s.name);  // no NUL: one is forced on the wire
  uint8_t b[kNetStateSize];
  EncodeUnitState(s, b);
  EXPECT_EQ(platform::GetI32(b + 0), 0x00010002);
  EXPECT_EQ(platform::GetI32(b + 4), -1);
  EXPECT_EQ(platform::GetU16(b + 12), 0xFFFE);
  EXPECT_EQ(platform::GetI16(b + 14), 998);
  EXPECT_EQ(platform::GetI16(b + 18), 1023);
  EXPECT_EQ(platform::GetF32(b + 20), 1.5f);
  EXPECT_EQ(platform::GetI16(b + 34), 1570);
  EXPECT_EQ(platform::GetI16(b + 38), 0);
  EXPECT_EQ(platform::GetI16(b + 44), -1);
  EXPECT_EQ(platform::GetI16(b + 50), 32767);
  // The buffer is unsigned; without the cast this byte would read as 128 and never equal -128.
  EXPECT_EQ(static_cast<int8_t>(b[56]), -128);
  EXPECT_EQ(platform::GetI16(b + 60), 32767);
  EXPECT_EQ(b[62], 'A');
  // The name fills bytes 62 to 79. Its last byte gives way to the NUL, so 17 of the 18 letters
  // survive the round trip.
  EXPECT_EQ(b[79], 0);

  NetUnitState back{};
  DecodeUnitState(b, &back);
  EXPECT_EQ(back.parentId, s.parentId);
  EXPECT_EQ(back.rotation[1], 1570);
  EXPECT_EQ(std::strlen(back.name), 17u);

  NetDamage d{0x30005, 0, -7, 54};
  uint8_t db[kNetDamageSize];
  EncodeDamage(d, db);
  // Both ids take four bytes and the last two fields two, low byte first: 0x30005 becomes 5, 0, 3,
  // 0 and -7 becomes F9 FF.
  const uint8_t golden[kNetDamageSize] = {5, 0, 3, 0, 0, 0, 0, 0, 0xF9, 0xFF, 54, 0};
  EXPECT_EQ(std::memcmp(db, golden, sizeof golden), 0);
}

TEST(NetworkRecords, SpriteRecordAndNotice) {
  NetSpriteObject s{};
  s.id = 0x10009;
  s.parentId = -1;
  s.rect[2] = 64;
  s.colour[3] = 255;
  std::snprintf(s.name, sizeof s.name, "_T_OBJECT");
  uint8_t b[kNetSpriteSize];
  EncodeSpriteObject(s, b);
  EXPECT_EQ(platform::GetI16(b + 56), 64);
  EXPECT_EQ(platform::GetI16(b + 66), 255);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 36), "_T_OBJECT");

  uint8_t n[kNetNoticeSize];
  // No byte here is a NUL, so both texts end only if the decoder ends them itself, at 63
  // characters each.
  std::memset(n, 'x', sizeof n);
  NetNotice notice;
  DecodeNotice(n, &notice);
  EXPECT_EQ(std::strlen(notice.first), 63u);
  EXPECT_EQ(std::strlen(notice.second), 63u);
}

// Opens a hosting session for each test and closes it afterwards. The battle and its drop counters
// are globals, so SetUp puts back what an earlier test may have changed.
class BattleNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(g_Session.Open(nullptr, 0, kSessionModeServer, 4, "Host", "Blue"), 1);
    // The upper half of a unit id is its owner. The tests count on the host being member 0:
    // 0x00000003 is then its own unit and 0x00010003 one of member 1's.
    ASSERT_EQ(g_Session.GetOwnId(), 0);
    // Must follow Open: a message left queued by it would be counted or peeked at as if the test
    // had posted it.
    Drain();
    g_NetworkDrops = {};
    g_BattlePart.networkGame = 1;
    g_BattlePart.unitCount = 0;
    for (int32_t& f : g_BattlePart.memberFrames) f = 0;
    for (int i = 0; i < kUnitDefinitionCount; ++i) g_UnitDefinitions[i] = UnitDefinition{};
    g_UnitDefinitions[5].attributeBits = kUnitAttrAircraft;
  }
  void TearDown() override {
    g_BattlePart.networkGame = 0;
    g_Session.Close(-1);
  }
  void Drain() {
    uint8_t b[1024];
    while (g_Session.GetQueuedCount() > 0) g_Session.PopQueued(b, sizeof b);
  }
  // One unit-state message from a peer.
  void PostState(int32_t source, const NetUnitState& s) {
    uint8_t b[kNetStateSize];
    EncodeUnitState(s, b);
    ASSERT_EQ(g_Session.PostLocal(source, kNetUnitStates, kNetMask, b, kNetStateSize), 0);
  }
  // A record with nothing wrong in it: definition 5 is the one SetUp fills in, and a scale of 100
  // is 1.0 in hundredths. Tests then change the one field they are about, so the drop has a single
  // cause.
  NetUnitState State(int32_t id) {
    NetUnitState s{};
    s.id = id;
    s.targetId = s.parentId = -1;
    s.definition = 5;
    s.scale[0] = s.scale[1] = s.scale[2] = 100;
    return s;
  }
};

TEST_F(BattleNetwork, RecordsCountOnlyFromTheirOwner) {
  struct Case {
    int32_t id, source;
    int32_t cause;  // the drop counted, or -1 when the record was taken
  } cases[] = {
      {0x00000003, 1, NetworkDropCounts::kBadId},     // the own member's unit
      {0x00010003, 2, NetworkDropCounts::kNotOwner},  // another member speaking for it
      {0x00140003, 20, NetworkDropCounts::kBadId},    // owner 20 is outside the table
      {-5, 1, NetworkDropCounts::kBadId},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a count of 1 belongs to this record and not to an earlier one with
    // the same cause.
    g_NetworkDrops = {};
    PostState(c.source, State(c.id));
    g_BattlePart.ReceiveNetwork();
    EXPECT_EQ(g_NetworkDrops.counts[c.cause], 1) << std::hex << c.id << " from " << c.source;
  }
  // A bad definition or a position that is not a number is dropped before any table is read.
  NetUnitState s = State(0x00010004);
  // Both records name units of member 1 and come from source 1, so ownership holds and the bad
  // field alone decides.
  s.definition = 2000;
  PostState(1, s);
  s = State(0x00010005);
  s.position.x = std::numeric_limits<float>::infinity();
  PostState(1, s);
  g_NetworkDrops = {};
  // One call works through both messages: a dropped record doesn't stop the ones behind it, and
  // the queue ends up empty.
  g_BattlePart.ReceiveNetwork();
  EXPECT_EQ(g_NetworkDrops.counts[NetworkDropCounts::kBadDefinition], 1);
  EXPECT_EQ(g_NetworkDrops.counts[NetworkDropCounts::kBadFloat], 1);
  EXPECT_EQ(g_Session.GetQueuedCount(), 0);
}

TEST_F(BattleNetwork, ServerNoticesComeOnlyFromTheServer) {
  uint8_t notice[kNetNoticeSize] = {'h', 'i'};
  g_Session.PostLocal(3, kNetServerNotice, kNetMask, notice, kNetNoticeSize);
  g_Session.PostLocal(0, kNetServerNotice, kNetMask, notice, 10);  // wrong length
  g_Session.PostLocal(1, 77, kNetMask, notice, 4);
  g_BattlePart.ReceiveNetwork();
  // The two are the notice from member 3 and the host's own one of 10 bytes: a wrong length is
  // counted under the same cause as a wrong sender.
  EXPECT_EQ(g_NetworkDrops.counts[NetworkDropCounts::kNotOwner], 2);
  EXPECT_EQ(g_NetworkDrops.counts[NetworkDropCounts::kOtherType], 1);
}

TEST_F(BattleNetwork, DamageNeedsItsAttackersOwnerAndNoHealing) {
  struct Case {
    NetDamage d;
    int32_t source;
    int32_t cause;
  } cases[] = {
      {{0x00000001, 0x00020001, 10, -1}, 1, NetworkDropCounts::kNotOwner},
      {{0x00000001, 0x00010001, -10, -1}, 1, NetworkDropCounts::kBadValue},
      {{0x00000001, 0x00010001, 10, 4000}, 1, NetworkDropCounts::kBadDefinition},
      {{0x00000001, 0, 10, -1}, 3, NetworkDropCounts::kUnknownUnit},  // attacker 0: any member
  };
  // Each row breaks one rule: member 1 names an attacker of member 2, the damage is negative, or
  // the definition is out of range. The last row passes the owner check and fails because the
  // fixture holds no units.
  for (const Case& c : cases) {
    g_NetworkDrops = {};
    uint8_t b[kNetDamageSize];
    EncodeDamage(c.d, b);
    g_Session.PostLocal(c.source, kNetDamage, kNetMask, b, kNetDamageSize);
    g_BattlePart.ReceiveNetwork();
    EXPECT_EQ(g_NetworkDrops.counts[c.cause], 1) << c.d.attackerId << " " << c.d.damage;
  }
}

TEST_F(BattleNetwork, KillNoticeTextsAndPoints) {
  // Slot 0 of a member is its player. A player's loss to another player gives points to the
  // killer's member; killing oneself or falling to another slot gives receiver 255, and leaving
  // the course gives none. Member 1 never joined, so its name is empty and shows as "[]".
  struct Case {
    int32_t victim, killer;
    bool points;
    uint8_t receiver, giver;
    const char* text;
  } cases[] = {
      {0, 0x00010000, true, 1, 0, "[Host]が[]に撃墜されました。"},
      {0, -1, false, 0, 0, "[Host]がコースアウトしました。"},
      {0, 0, true, 255, 0, "[Host]が自滅しました。"},
      {0, 0x00010007, true, 255, 0, "[Host]が敵機に撃墜されました。"},
      {0x00000009, 0x00010000, false, 0, 0, "[]が敵機を撃墜しました。"},
      {0x00000009, 0x00010004, false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    uint8_t p[2] = {};
    EXPECT_EQ(KillPoints(c.victim, c.killer, p), c.points) << c.text;
    if (c.points) {
      EXPECT_EQ(p[0], c.receiver) << c.text;
      EXPECT_EQ(p[1], c.giver) << c.text;
    }
    char text[128];
    KillLogText(c.victim, c.killer, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
  // Only a local victim is announced.
  g_BattlePart.SendKillNotice(0, -1, -1);
  // The upper half makes this victim member 1's, so the host leaves the announcement to that
  // member.
  g_BattlePart.SendKillNotice(0x00010000, 0, 12);
  int32_t type, length, source;
  ASSERT_EQ(g_Session.PeekQueued(&type, &length, &source), 1);
  EXPECT_EQ(type, kNetKill);
  EXPECT_EQ(length, kNetKillSize);
}

}  // namespace
