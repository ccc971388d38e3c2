// Before every battle test, the shared state that earlier tests of the same process may have
// left behind: the session (own member id, mode, queue), the unit and effect pools and the
// generator. Each fixture then sets up what it needs on top.
#include <gtest/gtest.h>

#include "battle/effects/Effects.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"
#include "engine/session/Session.h"

namespace {

class ResetBattleState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    g_Session.Reset();
    CBattlePart& b = g_BattlePart;
    b.networkGame = 0;
    b.replayPlayback = 0;
    for (CUnit& u : b.units) {
      u.CObject3D::Reset();
      u.Reset();
    }
    b.unitCount = 0;
    for (CEffect& e : b.effects) e.CObject3D::Reset();
    b.effectCursor = 0;
    g_EffectOccupancy.Clear();
    vke::srand(0);
  }
};

const bool g_registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBattleState);
  return true;
}();

}  // namespace
