#include "battle/world/BattlePart.h"

void CBattlePart::UpdateWorld() {}
