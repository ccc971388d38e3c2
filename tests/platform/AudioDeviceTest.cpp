/*
 * Checks what opening an audio device gives under different backends, and that SDL's disk driver
 * writes out the samples a buffer held. The backend is shared by the whole process and must be
 * chosen before Open, so both tests hold a guard that selects SDL again at the end. The capture
 * test fills a buffer, plays it to its end, closes the device and only then reads the file.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/AudioDevice.h"
#include "platform/system/Clock.h"
#include "tests/common/TestUtil.h"

namespace {

// Sets an environment variable for the scope and puts the old value back.
struct ScopedEnv {
  // The old value is copied before setenv runs, because setenv may invalidate the pointer getenv
  // returned.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A destructor does the reset so that it also runs when a failed ASSERT returns early.
struct BackendGuard {
  ~BackendGuard() { platform::SetAudioBackend(platform::AudioBackend::Sdl); }
};

}  // namespace

TEST(AudioDevice, BackendsOpenOrFail) {
  BackendGuard guard;
  platform::SetAudioBackend(platform::AudioBackend::Absent);
  EXPECT_EQ(platform::AudioDevice::Open(), nullptr);
  platform::SetAudioBackend(platform::AudioBackend::Manual);
  auto d = platform::AudioDevice::Open();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->IsManual());
}

// The SDL backend with the disk driver: the file holds exactly what the callback mixed.
TEST(AudioDevice, SdlDiskDriverCapturesTheMix) {
  vketest::ScopedTempDir dir;
  BackendGuard guard;
  std::string file = dir.path() + "/mix.raw";
  platform::SetAudioBackend(platform::AudioBackend::Sdl);
  {
    // Declared before the device, so the variables are restored only after the device has closed.
    ScopedEnv driver("SDL_AUDIODRIVER", "disk"), out("SDL_DISKAUDIOFILE", file);
    auto d = platform::AudioDevice::Open();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->IsManual());
    platform::PcmFormat f;
    f.channels = 2;
    f.bits = 16;
    f.rate = 44100;
    std::vector<int16_t> s(2 * 2000);
    for (size_t i = 0; i < 2000; ++i) {
      s[2 * i] = static_cast<int16_t>(1000 + i);
      s[2 * i + 1] = static_cast<int16_t>(-1000 - static_cast<int>(i));
    }
    auto b = d->Mixer().CreateBuffer(f, static_cast<uint32_t>(s.size() * 2));
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(b->Lock(0, b->Size(), &p1, &n1, &p2, &n2));
    std::memcpy(p1, s.data(), n1);
    b->Unlock();
    b->Play(false);
    for (int i = 0; i < 100 && b->GetStatus(); ++i) platform::Sleep(10);
    EXPECT_EQ(b->GetStatus(), 0u);
    b.reset();
  }
  std::string raw = vketest::ReadFile(file);
  ASSERT_GE(raw.size(), 2000u * 4);
  std::vector<int16_t> cap(raw.size() / 2);
  std::memcpy(cap.data(), raw.data(), cap.size() * 2);
  // Silence may precede the sound. The first left sample is 1000, so the first nonzero value
  // starts a frame.
  size_t start = 0;
  while (start < cap.size() && cap[start] == 0) ++start;
  ASSERT_LT(start + 4000, cap.size());
  for (size_t i = 0; i < 2000; ++i) {
    ASSERT_EQ(cap[start + 2 * i], 1000 + static_cast<int>(i)) << i;
    ASSERT_EQ(cap[start + 2 * i + 1], -1000 - static_cast<int>(i)) << i;
  }
  EXPECT_EQ(cap[start + 4000], 0);
}
