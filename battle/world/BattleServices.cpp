#include "battle/world/BattlePart.h"
#include "engine/session/Session.h"
#include "engine/sound/Sound.h"

void CBattlePart::UpdateEngineSounds(int32_t) {}

void CBattlePart::StopUnitSound(int32_t index, int32_t channel) {
  static constexpr int32_t kChannelSlots[4] = {9, 8, 10, 7};
  if (index < 0 || index >= kUnitPoolSize) return;
  if (channel < 0) {
    for (int32_t c = 0; c < 4; ++c) StopUnitSound(index, c);
    return;
  }
  if (channel > 3) return;
  int32_t& handle = engineSoundHandles[index][channel];
  if (handle == kEngineSoundNone) return;
  if (g_Sound.GetStatus(kChannelSlots[channel], handle) & 2) handle = g_Sound.Stop(kChannelSlots[channel], handle);
}

int32_t CBattlePart::ProvideWeapon(int32_t) { return 0; }
void CBattlePart::GetStatus(MissionStatistics* out) {
  if (out) *out = statistics;
}
CUnit* CBattlePart::HitTestUnits(CUnit*, platform::Vector3*, platform::Vector3*, const platform::Vector3&,
                                 const platform::Vector3&) {
  return nullptr;
}
int32_t CBattlePart::HitTestUnitsList(CUnit*, platform::Vector3*, platform::Vector3*, const platform::Vector3* const*,
                                      CUnit**) {
  return -1;
}
platform::Vector3 CBattlePart::GetPlayerPosition(platform::Vector3* out, platform::Vector3* out2) {
  return units[0].GetWorldPosition(out, out2);
}

int32_t CBattlePart::IsLocalUnit(int32_t networkId) {
  if (!networkGame) return 1;
  return (networkId >> 16) == g_Session.GetOwnId() ? 1 : 0;
}

CUnit* CBattlePart::FindNearestEnemy(CUnit*) { return nullptr; }
int32_t CBattlePart::RemoveChildren(CUnit*) { return 0; }
void CBattlePart::SetEventMode(int32_t) {}
void CBattlePart::SetFade(int32_t, int32_t, int32_t) {}
