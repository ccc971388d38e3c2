#include "battle/world/BattlePart.h"

void CBattlePart::ReceiveNetwork() {}
void CBattlePart::SendKillNotice(int32_t, int32_t, int32_t) {}
int32_t CBattlePart::SendNetworkState(int32_t) { return 0; }
void CBattlePart::SendUnitLost(int32_t) {}
