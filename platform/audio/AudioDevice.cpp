/*
 * Opens the audio output for the backend held in g_backend and ties SDL's callback to the device's
 * own mixer. Open reads the backend once, so a later SetAudioBackend leaves devices already open
 * as they are.
 */
#include "platform/audio/AudioDevice.h"

#include <SDL.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<AudioBackend> g_backend{AudioBackend::Sdl};

}  // namespace

void SetAudioBackend(AudioBackend backend) { g_backend = backend; }
AudioBackend GetAudioBackend() { return g_backend; }

std::unique_ptr<AudioDevice> AudioDevice::Open() {
  AudioBackend backend = g_backend;
  if (backend == AudioBackend::Absent) return nullptr;
  std::unique_ptr<AudioDevice> d(new AudioDevice);
  if (backend == AudioBackend::Manual) return d;

  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kMixRate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &AudioDevice::Callback;
  want.userdata = d.get();
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware takes.
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  // device_ is still 0 here, so the destructor would not undo the subsystem start.
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  d->device_ = id;
  SDL_PauseAudioDevice(id, 0);
  return d;
}

AudioDevice::~AudioDevice() {
  if (device_ != 0) {
    // Closing first ends the callback, so nothing pulls mixer_ while it is destroyed.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void AudioDevice::Callback(void* self, uint8_t* stream, int len) {
  auto* d = static_cast<AudioDevice*>(self);
  // A stereo 16-bit frame takes 4 bytes: 4096 bytes mix 1024 frames.
  d->mixer_.Mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4u);
}

}  // namespace platform
