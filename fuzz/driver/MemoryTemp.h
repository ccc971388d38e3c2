#pragma once
// The program's temporary folder in memory where it can be, unless TMPDIR names one: the targets
// write their input to files there for every run, and files written are synced, which on a busy
// disk costs more than the rest of a run. Called before the folder is first asked for.
#include <stdlib.h>
#include <unistd.h>

namespace fuzztemp {

inline void InMemory() {
  if (!getenv("TMPDIR") && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
}

}  // namespace fuzztemp
