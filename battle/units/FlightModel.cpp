#include "battle/units/Unit.h"

int32_t CUnit::UpdateFlightModel(const int32_t*, const int32_t*, platform::Vector3, platform::Vector3) { return 0; }
int32_t CUnit::UpdatePadFlight() { return 0; }
void CUnit::FireWeapons(const int32_t*, const int32_t*) {}
int32_t CUnit::UpdateLockOn() { return -1; }
void CUnit::UpdateVapourEffect() {}
int32_t CUnit::UpdateWreck(const int32_t*, const int32_t*, platform::Vector3, platform::Vector3) { return 0; }
int32_t CUnit::UpdateCrash(const int32_t*, const int32_t*, platform::Vector3, platform::Vector3) { return 0; }
