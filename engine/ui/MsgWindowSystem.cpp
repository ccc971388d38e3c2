#include "engine/ui/MsgWindowSystem.h"

CMsgWindowSystem g_MsgWindows;
