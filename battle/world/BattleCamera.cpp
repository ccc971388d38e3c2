#include "battle/world/BattlePart.h"

int32_t CBattlePart::GetViewUnit() { return focusUnit; }
void CBattlePart::SetCameraFocus(CUnit*, CUnit*) {}
void CBattlePart::SetViewMode(int32_t) {}
void CBattlePart::UpdateCamera() {}
void CBattlePart::AddCameraShake(float, float, float, float) {}
void CBattlePart::SetCameraZoom(int32_t, int32_t) {}
int32_t CBattlePart::StartEventCamera(int32_t, float, float, float) { return -1; }
