#include "engine/session/Session.h"

CSession g_Session;
