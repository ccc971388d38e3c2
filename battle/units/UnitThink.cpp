#include "battle/units/Unit.h"

int32_t CUnit::Think() { return GetMesh() || GetSpriteTexture() ? 0 : -1; }
void CUnit::ChooseLockTarget(const int32_t*) {}
int32_t CUnit::ControlPlayer() { return 0; }
