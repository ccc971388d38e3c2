#include "engine/session/Session.h"

// The game has nothing to do with network events; the server defines its own sink, which
// takes the place of this one at link time.
__attribute__((weak)) int ReportNetworkEvent(void* /*window*/, const char* /*text*/) { return 0; }
