#include "battle/units/Unit.h"

void CUnit::IntegrateFlight(float, float, float, float) {}
int32_t CUnit::TakeHit(int32_t, int32_t, CUnit*) { return hp; }
int32_t CUnit::ApplyDamage(int32_t, int32_t, int32_t) { return hp; }
int32_t CUnit::LaunchWeapon(int32_t, int32_t) { return -1; }
void CUnit::RefillAndLaunch(int32_t) {}
