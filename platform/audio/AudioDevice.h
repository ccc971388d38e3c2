#pragma once
// The audio output: SDL2's audio callback pulls the mixer (real backend), or nothing pulls it and
// tests mix by hand (manual backend). The backend is chosen once when the program starts.
#include <cstdint>
#include <memory>

#include "platform/audio/AudioMixer.h"

namespace platform {

enum class AudioBackend {
  Sdl,     // the default device through SDL2 (SDL_AUDIODRIVER picks dummy or disk headless)
  Manual,  // no audio thread; Pull mixes on the caller's thread
  Absent,  // no device at all: opening fails, as on a machine without sound hardware
};

void SetAudioBackend(AudioBackend backend);
AudioBackend GetAudioBackend();

class AudioDevice {
 public:
  // The opened device, 44100 Hz 16-bit stereo, already running; null when none can be opened.
  static std::unique_ptr<AudioDevice> Open();
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  AudioMixer& Mixer() { return mixer_; }
  // Manual backend: mixes the next frames into out (interleaved left, right).
  void Pull(int16_t* out, uint32_t frames) { mixer_.Mix(out, frames); }
  bool IsManual() const { return device_ == 0; }

 private:
  AudioDevice() = default;
  static void Callback(void* self, uint8_t* stream, int len);

  AudioMixer mixer_;
  uint32_t device_ = 0;  // SDL device id, 0 for the manual backend
};

}  // namespace platform
