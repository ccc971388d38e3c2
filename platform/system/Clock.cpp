/*
 * Reports time in microseconds or milliseconds from one of two sources, the system's monotonic
 * clock or a manual millisecond counter, with g_manual choosing at each call. Both are atomics, so
 * one thread can move the manual time while others read it.
 */
#include "platform/system/Clock.h"

#include <sched.h>
#include <time.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_manualMs{0};

uint64_t MonotonicMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

uint64_t PerformanceCounter() { return g_manual ? g_manualMs.load() * 1000u : MonotonicMicros(); }

uint64_t PerformanceFrequency() { return 1000000u; }

uint32_t TimeGetTime() {
  return static_cast<uint32_t>(g_manual ? g_manualMs.load() : MonotonicMicros() / 1000u);
}

void Sleep(uint32_t ms) {
  if (g_manual) {
    g_manualMs += ms;
    return;
  }
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted nanosleep stores the time left in ts, so the next round sleeps just the
  // remainder.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void SetManualClock(bool on, uint64_t startMs) {
  // The time is set before the switch, so a thread that sees the manual clock on also sees its
  // start time.
  g_manualMs = startMs;
  g_manual = on;
}

bool IsManualClock() { return g_manual; }
void SetManualTimeMs(uint64_t ms) { g_manualMs = ms; }
void AdvanceManualTimeMs(uint64_t ms) { g_manualMs += ms; }

}  // namespace platform
