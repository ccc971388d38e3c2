#pragma once
// The sound object. Only the calls the frame step makes exist so far; slots, streams and music
// come with the sound service itself.
#include <cstdint>

class CSound {
 public:
  void SetUpdateSteps(int32_t steps) { updateSteps_ = steps; }
  void Update(int32_t time) { lastUpdateTime_ = time; }
  int32_t GetLastUpdateTime() const { return lastUpdateTime_; }

 private:
  int32_t updateSteps_ = 1;
  int32_t lastUpdateTime_ = 0;
};

extern CSound g_Sound;
