/*
 * Calls ApplyDamage and TakeHit on units placed in the shared pool and checks the hit points,
 * states and attackers left behind. Dealt damage depends on a random draw, so the tests that
 * expect an exact figure reseed the generator just before the call, while others check bounds. The
 * last test connects a client session to g_Session over loopback and reads the damage message from
 * the client's queue.
 */
#include <cmath>
#include <cstring>

#include "FlightTestUtil.h"
#include "battle/world/BattleMessages.h"
#include "engine/session/Session.h"
#include "platform/system/Clock.h"

using namespace flighttest;

namespace {

// The seed whose first draw modulo 5 is the given residue.
uint32_t SeedForResidue(int32_t residue) {
  // The search draws from the shared generator and leaves it one draw past the returned seed, so
  // callers must pass the result to vke::srand before the code under test draws.
  for (uint32_t seed = 0;; ++seed) {
    vke::srand(seed);
    if (vke::rand() % 5 == residue) return seed;
  }
}

class FlightDamageTest : public FlightTest {};

TEST_F(FlightDamageTest, DealtDamageFollowsTheDrawAndTruncates) {
  struct Case {
    // The dealt amount is damage * (residue + 8) / 10 in whole numbers: 4 with residue 1 gives 36
    // / 10 = 3, and 100 with residue 4 gives 120. Negative damage deals nothing instead of
    // healing.
    int32_t damage, residue, dealt;
  } cases[] = {{4, 0, 3}, {4, 1, 3}, {4, 2, 4}, {4, 3, 4}, {4, 4, 4}, {100, 0, 80}, {100, 4, 120}, {-50, 3, 0}};
  for (const Case& c : cases) {
    CUnit& u = PlaceUnit(1);
    u.state = 100;  // no control jolt, which would draw again
    vke::srand(SeedForResidue(c.residue));
    EXPECT_EQ(u.ApplyDamage(c.damage, 20, 0), 1000 - c.dealt) << c.damage << " " << c.residue;
    EXPECT_EQ(u.damageIndicator, 60);
  }
}

TEST_F(FlightDamageTest, LargeDamageDoesNotOverflow) {
  CUnit& u = PlaceUnit(1);
  u.hp = u.maxHp = 2000000000;
  // Residue 4 gives the largest factor, 1.2, so even the final 2400000000 is beyond a signed
  // 32-bit integer.
  vke::srand(SeedForResidue(4));
  EXPECT_EQ(u.ApplyDamage(2000000000, -1, 0), 0);
  EXPECT_EQ(u.state, 999);
}

TEST_F(FlightDamageTest, InvulnerableStepsAndBurningUnitsTakeNothing) {
  CUnit& u = PlaceUnit(1);
  u.invulnerableFrames = 300;
  for (int32_t step = 0; step < 300; ++step) {
    EXPECT_EQ(u.ApplyDamage(100, 20, 0), 1000);
    // The countdown is lowered by hand here; the first hit after it reaches zero counts.
    --u.invulnerableFrames;
  }
  EXPECT_LT(u.ApplyDamage(100, 20, 0), 1000);

  CUnit& burning = PlaceUnit(2);
  burning.state = 900;
  EXPECT_EQ(burning.ApplyDamage(100, 20, 0), 1000);
}

TEST_F(FlightDamageTest, OneShellHurtsOnceAndLasersHurtFromTheFirstHit) {
  CUnit& shooter = PlaceUnit(0);
  shooter.networkId = 7;
  CUnit& shell = PlaceUnit(5, kShell);
  shell.parent = &shooter;
  CUnit& u = PlaceUnit(1);
  u.state = 100;

  int32_t afterFirst = u.TakeHit(100, kShell, &shell);
  EXPECT_LT(afterFirst, 1000);
  EXPECT_EQ(u.lastAttacker, &shell);
  // A repeat hit is told by the attacker object: the same shell hurts once, while null attackers
  // below hurt twice.
  EXPECT_EQ(u.TakeHit(100, kShell, &shell), afterFirst);

  // Lasers come without an attacker object; each of their hits counts.
  CUnit& fresh = PlaceUnit(2);
  fresh.state = 100;
  int32_t afterLaser = fresh.TakeHit(100, kShell, nullptr);
  EXPECT_LT(afterLaser, 1000);
  EXPECT_LT(fresh.TakeHit(100, kShell, nullptr), afterLaser);
  EXPECT_EQ(fresh.lastAttacker, nullptr);

  CUnit& object = PlaceUnit(3);
  object.side = 0;
  EXPECT_EQ(object.TakeHit(100, kShell, &shell), 1000);
}

TEST_F(FlightDamageTest, DestructionClearsTheUnitAndKillsWhatItCarries) {
  CUnit& carrier = PlaceUnit(1);
  carrier.networkId = 0x10005;
  carrier.label = 4;
  carrier.moveDirection = {0.0f, 0.0f, 1.0f};
  CUnit& turret = PlaceUnit(2);
  turret.CObject3D::SetParent(&carrier);
  // Two levels deep, so the gunner dies only if destruction goes on past the carrier's direct
  // children.
  CUnit& gunner = PlaceUnit(3);  // carried by the turret
  gunner.CObject3D::SetParent(&turret);
  CUnit& missile = PlaceUnit(4, kMissile);
  missile.CObject3D::SetParent(&carrier);

  EXPECT_EQ(carrier.ApplyDamage(5000, 20, 99), 0);
  EXPECT_EQ(carrier.state, 999);
  EXPECT_EQ(carrier.userCounter, 0);
  EXPECT_EQ(carrier.side, 0);
  EXPECT_STREQ(carrier.name, "");
  EXPECT_EQ(carrier.label, 0);
  for (int32_t w = 0; w < 3; ++w) {
    EXPECT_GE(carrier.work[w], w == 2 ? -10 : -2);
    EXPECT_LE(carrier.work[w], w == 2 ? 10 : 2);
  }
  platform::Vector3 d = carrier.GetDirection();
  // The carrier was flying along +z, so a positive x means destruction turned its nose aside, and
  // the length check shows the direction is still normalised.
  EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f, 1e-6f);
  EXPECT_GT(d.x, 0.0f);

  EXPECT_EQ(turret.state, 999);
  EXPECT_EQ(turret.hp, 0);
  EXPECT_EQ(gunner.state, 999);
  EXPECT_EQ(missile.state, 0) << "weapons on the carrier are not units that die";
  EXPECT_EQ(missile.hp, 1000);
}

TEST_F(FlightDamageTest, SurvivorsAreJoltedWithinTheControlRange) {
  for (uint32_t seed = 0; seed < 40; ++seed) {
    CUnit& u = PlaceUnit(1);
    u.rollInput = 0.9f;
    u.pitchInput = -0.6f;
    vke::srand(seed);
    u.ApplyDamage(seed % 2 ? 100 : 5, 20, 0);
    EXPECT_LE(std::fabs(u.rollInput), 1.0f + 1e-6f);
    EXPECT_LE(std::fabs(u.pitchInput), 1.0f + 1e-6f);
    // Even seeds deal the small hit. From a roll of 0.9 a jolt of 0.5 could give 1.4 or 0.4, and
    // only 0.4 also passes the range check above.
    if (seed % 2 == 0) {
      EXPECT_NEAR(std::fabs(u.rollInput - 0.9f), 0.5f, 1e-6f) << "small hits jolt the roll by half";
      EXPECT_EQ(u.pitchInput, -0.6f);
    }
  }
}

TEST_F(FlightDamageTest, DamageMessageSaturatesToSixteenBits) {
  uint8_t b[kDamagePayloadSize];
  EncodeDamageMessage(0x10005, -1, 100000, 21, b);
  // Little-endian fields: two 32-bit ids, then damage and the third number in 16 bits each. 100000
  // does not fit and becomes 0x7FFF.
  const uint8_t want[kDamagePayloadSize] = {0x05, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 21, 0};
  EXPECT_EQ(std::memcmp(b, want, sizeof want), 0);
  EncodeDamageMessage(1, 2, -40000, -1, b);
  EXPECT_EQ(b[8] | b[9] << 8, 0x8000);
  EXPECT_EQ(b[10] | b[11] << 8, 0xFFFF);
}

// The owner applies damage to its units: here the hit only goes out as a message.
TEST_F(FlightDamageTest, RemoteUnitSendsTheDamageAndKeepsItsHitPoints) {
  SessionTiming timing;
  timing.logOnDelayMs = 20;
  timing.acceptPauseMs = 0;
  g_Session.SetTiming(timing);
  ASSERT_EQ(g_Session.Open(nullptr, 0, kSessionModeServer, 4, "Server", ""), 1);
  CSession client;
  client.SetTiming(timing);
  ASSERT_EQ(client.Open("127.0.0.1", g_Session.GetListenPort(), kSessionModeClient, 0, "P1", "T"), 1);
  g_BattlePart.networkGame = 1;

  CUnit& u = PlaceUnit(1);
  u.networkId = (1 << 16) | 5;
  EXPECT_EQ(u.ApplyDamage(300, 21, 0), 1000);
  EXPECT_EQ(u.damageIndicator, 0);

  int32_t type = 0, length = 0, source = 0;
  // Delivery is asynchronous, so the queue is polled, giving up after 600 sleeps.
  for (int32_t waited = 0; waited < 3000 && client.PeekQueued(&type, &length, &source) <= 0; waited += 5)
    platform::Sleep(5);
  EXPECT_EQ(type, kBattleMessageDamage);
  ASSERT_EQ(length, kDamagePayloadSize);
  uint8_t got[kDamagePayloadSize], want[kDamagePayloadSize];
  client.PopQueued(got, sizeof got);
  // The message carries the raw 300, not an amount already scaled by the random draw.
  EncodeDamageMessage(u.networkId, 0, 300, 21, want);
  EXPECT_EQ(std::memcmp(got, want, sizeof want), 0);

  g_BattlePart.networkGame = 0;
  client.Close(-1);
  g_Session.Close(-1);
}

}  // namespace
