#include "battle/units/Unit.h"

int32_t CUnit::UpdateMissile() { return 0; }
int32_t CUnit::UpdateBomb() { return 0; }
int32_t CUnit::UpdateGunMount() { return 0; }
int32_t CUnit::UpdateShell() { return 0; }
int32_t CUnit::UpdateLaser() { return 0; }
int32_t CUnit::TestWeaponHit(const platform::Vector3&, const platform::Vector3&, float) { return 0; }
int32_t CUnit::ExplodeWeapon(const platform::Vector3&, const platform::Vector3&, int32_t) { return 0; }
void CUnit::SplitMultiHead() {}
void CUnit::ReportHitToOwner(CUnit*, int32_t, int32_t, int32_t) {}
