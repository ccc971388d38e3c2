#include "battle/units/Unit.h"

int32_t CUnit::UpdateAaGun() { return 0; }
int32_t CUnit::UpdateFlak() { return 0; }
int32_t CUnit::UpdateLaserFlak() { return 0; }
int32_t CUnit::UpdateSam() { return 0; }
int32_t CUnit::UpdateFortress() { return 0; }
int32_t CUnit::UpdateVtol() { return 0; }
