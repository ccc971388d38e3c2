// Computer aircraft: the reaction delay, take-off, the manoeuvre choice and the throttle rules.
#include "FlightTestUtil.h"

using namespace flighttest;

namespace {

class AircraftTest : public FlightTest {
 protected:
  // An enemy fighter high over the field, flying along +z.
  CUnit& Enemy(int32_t index, int32_t level) {
    CUnit& u = PlaceUnit(index);
    u.level = level;
    u.SetPosition(2500, 1500, -2500);  // over the middle of the field
    u.SetDirection(0, 0, 1);
    u.SetUpVector(0, 1, 0);
    u.SetSpeed(0.8f);
    return u;
  }
  // One think step as the dispatch runs it: the behaviour, then the age and a requested state.
  void Step(CUnit& u) {
    u.UpdateAircraft();
    ++u.userCounter;
    if (u.statePending) {
      u.state = u.pendingState;
      u.statePending = 0;
      u.userCounter = 0;
    }
  }
};

TEST_F(AircraftTest, ReactionDelayByLevel) {
  struct Case {
    int32_t level, steps;
  } cases[] = {{10, 12}, {1, 66}};
  for (const Case& c : cases) {
    CUnit& u = Enemy(3, c.level);
    u.state = 1;
    u.work[0] = 0;  // the manoeuvre would end at once, once the unit reacts
    int32_t changed = -1;
    for (int32_t i = 0; i < 100 && changed < 0; ++i) {
      const int32_t age = u.userCounter;
      Step(u);
      if (u.userCounter == 0) changed = age;
    }
    EXPECT_EQ(changed, c.steps) << c.level;
  }
}

TEST_F(AircraftTest, TakeOffWaitAndRun) {
  CUnit& u = Enemy(3, 5);
  u.state = 100;
  u.params[1] = 5;
  int32_t requested = -1;
  for (int32_t i = 0; i < 400 && requested < 0; ++i) {
    Step(u);
    if (u.state == 101) requested = i + 1;
  }
  EXPECT_EQ(requested, 301);
  // The run reaches 0.6 at age 359.
  while (u.userCounter < 359) Step(u);
  u.UpdateAircraft();
  EXPECT_NEAR(u.GetSpeed(), 0.6f, 1e-6);
  EXPECT_EQ(u.state, 101);
}

TEST_F(AircraftTest, WaitingForThePlayerToComeNear) {
  CUnit& player = PlaceUnit(0);
  player.SetPosition(2500, 1500, -500);
  CUnit& u = Enemy(3, 5);
  u.state = 100;
  u.params[1] = 1;
  u.params[2] = 1;
  for (int32_t i = 0; i < 200; ++i) Step(u);
  EXPECT_EQ(u.state, 100);
  EXPECT_EQ(u.target, &player);
  player.SetPosition(2500, 1500, -2400);
  for (int32_t i = 0; i < 70; ++i) Step(u);
  EXPECT_EQ(u.state, 101);
}

TEST_F(AircraftTest, SlowAircraftAskForFullPower) {
  CUnit& u = Enemy(3, 5);
  u.state = 5;
  u.userCounter = 200;
  u.work[0] = 1000;
  u.SetSpeed(0.2f);
  u.UpdateAircraft();
  EXPECT_EQ(u.throttleInput, 1.0f);  // the command -1 is full power
}

TEST_F(AircraftTest, RemoteUnitsNeverChooseManoeuvres) {
  g_BattlePart.networkGame = 1;
  CUnit& u = Enemy(3, 5);
  u.networkId = 0x00050003;  // another member's
  u.state = 1;
  u.work[0] = 0;
  for (int32_t i = 0; i < 200; ++i) Step(u);
  EXPECT_EQ(u.state, 1);
  EXPECT_EQ(u.level, -1);
  g_BattlePart.networkGame = 0;
}

}  // namespace
