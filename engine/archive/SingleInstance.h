#pragma once
// The guard that lets one instance of the game or the viewer run at a time. Both programs use
// the name "KOVANT", so they also exclude each other.
#include <cstdint>

class CSingleInstance {
 public:
  CSingleInstance();
  ~CSingleInstance();
  CSingleInstance(const CSingleInstance&) = delete;
  CSingleInstance& operator=(const CSingleInstance&) = delete;

  // Null: whether another instance ran when this object was built. A name: 1 when a mutex of
  // that name exists now (this object's own included), else 0.
  int32_t IsRunning(const char* name = nullptr) const;

 private:
  int handle_ = -1;
  int32_t alreadyRunning_ = 0;
};

extern CSingleInstance g_SingleInstance;
