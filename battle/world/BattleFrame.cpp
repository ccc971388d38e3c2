#include "battle/world/BattlePart.h"

int32_t CBattlePart::Frame() { return 6; }
void CBattlePart::End() {}
void CBattlePart::ShowResult(int32_t) {}
void CBattlePart::SpawnPlayer(int32_t) {}
