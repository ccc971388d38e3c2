#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/system/Clock.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/SoundFixtures.h"

using namespace soundtest;

namespace {

// Sets an environment variable for the scope and puts the old value back.
struct ScopedEnv {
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

}  // namespace

// The real SDL backend with the disk driver: a played effect and then a looping stream, with
// the frame step's updates in real time, come out of the device sample for sample.
TEST(SoundCapture, EffectAndLoopingStream) {
  vketest::ScopedTempDir dir;
  const std::string file = dir.path() + "/mix.raw";
  ScopedEnv driver("SDL_AUDIODRIVER", "disk"), out("SDL_DISKAUDIOFILE", file);
  platform::SetAudioBackend(platform::AudioBackend::Sdl);

  std::vector<int16_t> fx(2 * 3000);
  for (int i = 0; i < 3000; ++i) {
    fx[2 * i] = static_cast<int16_t>(5000 + i);
    fx[2 * i + 1] = static_cast<int16_t>(-5000 - i);
  }
  std::string fxFile = Wave(Samples16(fx), {2, 16, 44100});
  // Two and a half seconds of music at 22050 Hz mono, looping from frame 1000 (the loop start is
  // set after the stream opened, as the game does, so the data must outlast the two prefilled
  // seconds).
  const size_t n = 55125;
  std::vector<int16_t> music(n);
  for (size_t i = 0; i < n; ++i) music[i] = static_cast<int16_t>(-20000 + static_cast<int>(i) % 40000);
  vketest::WriteFile("music.wav", Wave(Samples16(music), {1, 16, 22050}));

  struct Released {
    ~Released() { g_Sound.Release(); }
  } released;
  ASSERT_EQ(g_Sound.Create(nullptr), 0);
  ASSERT_EQ(g_Sound.CreateBuffers(1, Bytes(fxFile), fxFile.size(), 2, 0), 0);
  EXPECT_EQ(g_Sound.Play(1, 0, 0, 0, 0), 0);
  uint32_t t0 = platform::TimeGetTime();
  while (g_Sound.GetStatus(1, -1) == 3 && platform::TimeGetTime() - t0 < 2000) platform::Sleep(5);
  ASSERT_EQ(g_Sound.OpenStreamFile(87, "music.wav", 1), 0);
  g_Sound.SetStreamFlag(87, 1000);
  // Played at the mix rate, every output frame is one sample of the music.
  g_Sound.SetFrequency(87, 0, 44100);
  t0 = platform::TimeGetTime();
  while (platform::TimeGetTime() - t0 < 1800) {
    g_Sound.Update(static_cast<int32_t>(platform::TimeGetTime()));
    platform::Sleep(16);
  }
  g_Sound.Release();
  platform::SetAudioBackend(platform::AudioBackend::Sdl);

  std::string raw = vketest::ReadFile(file);
  std::vector<int16_t> cap(raw.size() / 2);
  std::memcpy(cap.data(), raw.data(), cap.size() * 2);
  size_t at = 0;
  while (at < cap.size() && cap[at] == 0) ++at;
  ASSERT_LT(at + fx.size(), cap.size());
  for (size_t i = 0; i < fx.size(); ++i) ASSERT_EQ(cap[at + i], fx[i]) << i;
  at += fx.size();
  while (at < cap.size() && cap[at] == 0) ++at;
  // The whole data, then the loop from frame 1000 on.
  const size_t frames = n + 20000;
  ASSERT_LT(at + 2 * frames, cap.size());
  for (size_t k = 0; k < frames; ++k) {
    int16_t expect = k < n ? music[k] : music[1000 + (k - n) % (n - 1000)];
    ASSERT_EQ(cap[at + 2 * k], expect) << k;
    ASSERT_EQ(cap[at + 2 * k + 1], expect) << k;
  }
}
