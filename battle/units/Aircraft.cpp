#include "battle/units/Unit.h"

int32_t CUnit::UpdateAircraft() { return 0; }
