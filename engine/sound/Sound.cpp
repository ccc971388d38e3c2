#include "engine/sound/Sound.h"

CSound g_Sound;
