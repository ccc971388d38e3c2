#include "engine/input/Input.h"

CInput g_Input;

void CInput::UpdateAll(int32_t) {}
int32_t CInput::IsDown(int32_t, int32_t) { return 0; }
int32_t CInput::IsPressed(int32_t, int32_t) { return 0; }
int32_t CInput::IsRepeat(int32_t, int32_t) { return 0; }
