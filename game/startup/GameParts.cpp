#include "game/startup/GameParts.h"

#include "game/frame/FrameStep.h"

void RegisterGameParts() {}
