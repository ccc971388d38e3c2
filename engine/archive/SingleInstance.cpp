/*
 * Checks for a named lock and then holds it for the object's lifetime; checking after creating
 * would find the object's own lock.
 */
#include "engine/archive/SingleInstance.h"

#include "platform/system/NamedLock.h"

namespace {
constexpr const char* kMutexName = "KOVANT";
}

CSingleInstance::CSingleInstance() {
  alreadyRunning_ = IsRunning(kMutexName);
  handle_ = platform::NamedLockCreate(kMutexName);
}

CSingleInstance::~CSingleInstance() { platform::NamedLockClose(handle_); }

int32_t CSingleInstance::IsRunning(const char* name) const {
  if (name == nullptr) return alreadyRunning_;
  return platform::NamedLockExists(name) ? 1 : 0;
}
