#include "server/PackageHashLink.h"

// Waits for the shared package reader: until it is linked in, no package gives a hash, and the
// server refuses to create a session for want of match rules.
uint32_t HashPackageFileShared(const char* /*path*/) { return 0; }
