#pragma once
// Time sources. Tests switch to a manual clock that only moves when told to (or when the
// program sleeps), so frame pacing can be checked without waiting.
#include <cstdint>

namespace platform {

uint64_t PerformanceCounter();    // ticks of PerformanceFrequency() per second
uint64_t PerformanceFrequency();
uint32_t TimeGetTime();           // monotonic milliseconds, wrapping at 2^32
void Sleep(uint32_t ms);          // 0 gives up the processor once

// Manual clock: while on, every time source reports the manual time, and Sleep advances it.
void SetManualClock(bool on, uint64_t startMs = 0);
bool IsManualClock();
void SetManualTimeMs(uint64_t ms);
void AdvanceManualTimeMs(uint64_t ms);

}  // namespace platform
