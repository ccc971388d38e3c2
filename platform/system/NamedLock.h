#pragma once
// A system-wide named mutex for the single-instance guard: a lock file named after the mutex
// in $XDG_RUNTIME_DIR (else /tmp). Every holder keeps a shared lock on it; the name "exists"
// while any process, this one included, holds it.

namespace platform {

int NamedLockCreate(const char* name);   // a handle, -1 on failure
void NamedLockClose(int handle);
bool NamedLockExists(const char* name);

}  // namespace platform
