#include "battle/world/BattlePart.h"

CUnit* CBattlePart::FindLockTarget(CUnit*, CUnit*, float, int32_t, int32_t) { return nullptr; }
