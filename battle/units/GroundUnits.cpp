#include "battle/units/Unit.h"

int32_t CUnit::UpdateDefault() { return 0; }
int32_t CUnit::UpdateShip() { return 0; }
int32_t CUnit::UpdateSpaceship() { return 0; }
int32_t CUnit::UpdateRunway() { return 0; }
int32_t CUnit::UpdateEffectUnit() { return 0; }
int32_t CUnit::UpdateToybox() { return 0; }
int32_t CUnit::EmitDamageSmoke() { return 0; }
