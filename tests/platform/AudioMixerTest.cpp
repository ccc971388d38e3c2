/*
 * Pins down the mixer's output by filling buffers with known samples, pulling 16-bit stereo frames
 * with Mix and comparing them with worked values. No audio device is involved: playback advances
 * only when a test pulls, so cursors and loop points can be predicted exactly. Buffers come from a
 * mixer, are filled between Lock and Unlock, and then play. The last two tests compare the mixing
 * paths with a floating-point reference and with a frame-by-frame mix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/AudioMixer.h"

using platform::AudioMixer;
using platform::PcmFormat;
using platform::SoundBuffer;

namespace {

PcmFormat Format(uint16_t channels, uint16_t bits, uint32_t rate) {
  PcmFormat f;
  f.channels = channels;
  f.bits = bits;
  f.rate = rate;
  return f;
}

// A 16-bit buffer holding the given samples (channels interleaved).
std::unique_ptr<SoundBuffer> Make(AudioMixer& m, const std::vector<int16_t>& s, uint16_t channels = 1,
                                  uint32_t rate = 44100) {
  // Sizes are in bytes, two for each sample, and the vector already counts the samples of all
  // channels.
  auto b = m.CreateBuffer(Format(channels, 16, rate), static_cast<uint32_t>(s.size() * 2));
  void *p1, *p2;
  uint32_t n1, n2;
  EXPECT_TRUE(b->Lock(0, b->Size(), &p1, &n1, &p2, &n2));
  // A lock of the whole buffer from offset 0 does not wrap, so the first region holds everything.
  std::memcpy(p1, s.data(), n1);
  b->Unlock();
  return b;
}

// Output is interleaved stereo even for mono voices: frame k has its left sample at 2k and its
// right at 2k + 1. Successive pulls continue from where the last one stopped.
std::vector<int16_t> Pull(AudioMixer& m, uint32_t frames) {
  std::vector<int16_t> out(2 * frames);
  m.Mix(out.data(), frames);
  return out;
}

// The default ramp starts at 1, so a played sample can't be mistaken for silence.
std::vector<int16_t> Ramp(size_t n, int start = 1, int step = 1) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(start + static_cast<int>(i) * step);
  return s;
}

}  // namespace

// Volume and pan are in hundredths of a decibel, and their gains multiply. For volume -2000 and
// pan -2000 the left side gets 10000 * 0.1 = 1000, and the right side is cut by another 0.1 to
// 100.
TEST(AudioMixer, VolumeAndPanGains) {
  struct Case {
    int32_t volume, pan;
    int16_t left, right;
  } cases[] = {
      {0, 0, 10000, 10000},   {-600, 0, 5012, 5012},                         // 10^(-600/2000)
      {0, 600, 5012, 10000},                                                 // pan right attenuates the left side
      {0, -600, 10000, 5012}, {-2000, -2000, 1000, 100}, {-10000, 0, 0, 0},  // silent
      {0, 10000, 0, 10000},                                                  // fully right
      {500, 0, 10000, 10000},                                                // volumes above 0 are clamped
      {-20000, 0, 0, 0},
  };
  for (const auto& c : cases) {
    AudioMixer m;
    auto b = Make(m, std::vector<int16_t>(64, 10000));
    b->SetVolume(c.volume);
    b->SetPan(c.pan);
    b->Play(true);
    auto out = Pull(m, 32);
    // Indexes 20 and 21 are the two sides of frame 10.
    EXPECT_EQ(out[20], c.left) << c.volume << " " << c.pan;
    EXPECT_EQ(out[21], c.right) << c.volume << " " << c.pan;
  }
}

TEST(AudioMixer, FormatsAndClipping) {
  AudioMixer m;
  // 8-bit stereo: centre 128.
  auto b8 = m.CreateBuffer(Format(2, 8, 44100), 8);
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_TRUE(b8->Lock(0, 8, &p1, &n1, &p2, &n2));
  // An 8-bit sample becomes (value - 128) * 256: 200 gives 72 * 256 = 18432 and 28 gives -100 *
  // 256 = -25600.
  const uint8_t bytes[8] = {200, 28, 200, 28, 200, 28, 200, 28};
  std::memcpy(p1, bytes, 8);
  b8->Unlock();
  b8->Play(false);
  auto out = Pull(m, 2);
  EXPECT_EQ(out[0], 72 * 256);
  EXPECT_EQ(out[1], -100 * 256);

  // Two loud voices clip at the 16-bit limits.
  AudioMixer m2;
  auto a = Make(m2, {30000, -30000}, 2);
  auto c = Make(m2, {30000, -30000}, 2);
  a->Play(true);
  c->Play(true);
  // The sums are 60000 and -60000. They must saturate, since wrapping to 16 bits would turn 60000
  // into -5536.
  out = Pull(m2, 1);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);

  // Formats the mixer cannot play and sizes below one frame are refused.
  EXPECT_EQ(m.CreateBuffer(Format(3, 16, 44100), 60), nullptr);
  EXPECT_EQ(m.CreateBuffer(Format(1, 24, 44100), 60), nullptr);
  EXPECT_EQ(m.CreateBuffer(Format(1, 16, 0), 60), nullptr);
  // A 16-bit stereo frame takes four bytes, so three can't hold one.
  EXPECT_EQ(m.CreateBuffer(Format(2, 16, 44100), 3), nullptr);
}

TEST(AudioMixer, FrequencyResamples) {
  AudioMixer m;
  auto b = Make(m, Ramp(100, 0, 100), 1, 22050);
  b->Play(true);
  auto out = Pull(m, 6);
  // Half the mix rate: every source frame lasts two output frames, linearly interpolated.
  const int16_t half[] = {0, 50, 100, 150, 200, 250};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[2 * i], half[i]) << i;

  // Six frames at half speed have moved the voice to source frame 3. At 88200 each output frame
  // advances two source frames, giving 300, 500, 700 with no jump at the change.
  b->SetFrequency(88200);
  EXPECT_EQ(b->GetFrequency(), 88200u);
  out = Pull(m, 3);
  EXPECT_EQ(out[0], 300);
  EXPECT_EQ(out[2], 500);
  EXPECT_EQ(out[4], 700);
  b->SetFrequency(0);  // keeps the last rate
  EXPECT_EQ(b->GetFrequency(), 88200u);
  b->SetFrequency(5);
  EXPECT_EQ(b->GetFrequency(), platform::kFrequencyMin);
}

TEST(AudioMixer, OneShotEndsAndPlaysAgainFromStart) {
  AudioMixer m;
  auto b = Make(m, Ramp(100));
  b->Play(false);
  // The pull runs 50 frames past the end. Those must be silent, and reaching the end both stops
  // the voice and rewinds its cursor.
  auto out = Pull(m, 150);
  EXPECT_EQ(out[2 * 99], 100);
  EXPECT_EQ(out[2 * 100], 0);
  EXPECT_EQ(out[2 * 149], 0);
  EXPECT_EQ(b->GetStatus(), 0u);
  EXPECT_EQ(b->GetPlayCursor(), 0u);
  b->Play(false);
  out = Pull(m, 2);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[2], 2);
}

TEST(AudioMixer, LoopStopAndCursor) {
  AudioMixer m;
  auto b = Make(m, Ramp(100));
  b->Play(true);
  EXPECT_EQ(b->GetStatus(), platform::kBufferPlaying | platform::kBufferLooping);
  auto out = Pull(m, 250);
  for (int k = 0; k < 250; ++k) ASSERT_EQ(out[2 * k], k % 100 + 1) << k;

  // Stop keeps the cursor, so playing again continues.
  b->Stop();
  // 250 frames are two full loops and 50 frames more. The cursor counts bytes, hence 50 * 2.
  EXPECT_EQ(b->GetPlayCursor(), 50u * 2);
  // A stopped voice adds nothing and doesn't advance, so the next Play resumes at sample 51
  // despite these ten frames.
  out = Pull(m, 10);
  EXPECT_EQ(out[0], 0);
  b->Play(true);
  out = Pull(m, 1);
  EXPECT_EQ(out[0], 51);

  EXPECT_TRUE(b->SetPlayCursor(2 * 10 + 1));  // rounded down to a frame
  EXPECT_EQ(b->GetPlayCursor(), 20u);
  out = Pull(m, 1);
  EXPECT_EQ(out[0], 11);
  // The buffer is 200 bytes long, so 200 is already one past the last valid offset.
  EXPECT_FALSE(b->SetPlayCursor(200));
}

TEST(AudioMixer, DuplicatesShareSamplesNotSettings) {
  AudioMixer m;
  auto a = Make(m, std::vector<int16_t>(16, 1000));
  a->SetVolume(-600);
  auto d = m.Duplicate(*a);
  EXPECT_EQ(d->GetVolume(), -600);  // copied at duplication
  d->SetVolume(0);
  // Fully right silences the left side of the duplicate, so the output shows 0 and 2000 below. Its
  // own volume of 0 leaves the right side unattenuated.
  d->SetPan(10000);
  EXPECT_EQ(a->GetVolume(), -600);
  EXPECT_EQ(a->GetPan(), 0);

  // A write through one is heard through the other.
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_TRUE(a->Lock(0, 32, &p1, &n1, &p2, &n2));
  std::vector<int16_t> s(16, 2000);
  std::memcpy(p1, s.data(), 32);
  a->Unlock();
  d->Play(true);
  auto out = Pull(m, 4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 2000);
  // Play state is separate too: starting the duplicate leaves the source stopped.
  EXPECT_EQ(a->GetStatus(), 0u);
  EXPECT_EQ(m.BufferCount(), 2u);
  d.reset();
  EXPECT_EQ(m.BufferCount(), 1u);
}

TEST(AudioMixer, LockWrapsAroundTheEnd) {
  AudioMixer m;
  auto b = Make(m, Ramp(8, 1));
  void *p1, *p2;
  uint32_t n1, n2;
  // The buffer has 16 bytes. Eight from offset 12 split into bytes 12 to 15 in the first region
  // and bytes 0 to 3 in the second.
  ASSERT_TRUE(b->Lock(12, 8, &p1, &n1, &p2, &n2));
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(n2, 4u);
  int16_t v[2];
  std::memcpy(v, p1, 4);  // the region holds the current samples
  EXPECT_EQ(v[0], 7);
  int16_t w[2] = {-7, -8};
  std::memcpy(p1, w, 4);
  int16_t z[2] = {-1, -2};
  std::memcpy(p2, z, 4);
  EXPECT_FALSE(b->Lock(0, 2, &p1, &n1, &p2, &n2));  // already locked
  b->Unlock();
  b->Play(true);
  auto out = Pull(m, 8);
  const int16_t expect[] = {-1, -2, 3, 4, 5, 6, -7, -8};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[2 * i], expect[i]) << i;
  // Offset 16 equals the size and 17 bytes exceed it. Both are refused even though the buffer is
  // unlocked by now.
  EXPECT_FALSE(b->Lock(16, 2, &p1, &n1, &p2, &n2));
  EXPECT_FALSE(b->Lock(0, 17, &p1, &n1, &p2, &n2));
}

// Every format and rate path against a plain reference: linear interpolation at the buffer's
// frequency, then the volume and pan gains.
TEST(AudioMixer, PathsMatchTheReference) {
  struct Case {
    uint16_t channels, bits;
    uint32_t rate, frequency;
  } cases[] = {
      {1, 16, 44100, 0}, {2, 16, 44100, 0},     {1, 16, 22050, 0}, {2, 16, 22050, 0}, {1, 8, 44100, 0},
      {2, 8, 22050, 0},  {1, 16, 22050, 25050}, {2, 16, 11025, 0}, {1, 16, 48000, 0},
  };
  const uint32_t frames = 997;
  for (const auto& c : cases) {
    AudioMixer m;
    const uint32_t align = c.channels * c.bits / 8u;
    auto b = m.CreateBuffer(Format(c.channels, c.bits, c.rate), frames * align);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(b->Lock(0, b->Size(), &p1, &n1, &p2, &n2));
    auto* bytes = static_cast<uint8_t*>(p1);
    std::vector<float> src(frames * c.channels);
    for (uint32_t i = 0; i < frames * c.channels; ++i) {
      if (c.bits == 16) {
        // The subtraction wraps in unsigned arithmetic and the cast brings back the negative
        // value: i = 0 gives -30000.
        int16_t v = static_cast<int16_t>((i * 7919) % 60000 - 30000);
        std::memcpy(bytes + 2 * i, &v, 2);
        src[i] = v;
      } else {
        bytes[i] = static_cast<uint8_t>(i * 37);
        src[i] = (bytes[i] - 128) * 256.0f;
      }
    }
    b->Unlock();
    b->SetVolume(-600);
    b->SetPan(300);
    // A frequency of 0 keeps the buffer at the rate of its format, which the step below mirrors.
    b->SetFrequency(c.frequency);
    b->Play(true);
    const uint32_t outFrames = 3000;
    auto out = Pull(m, outFrames);
    const double g = std::pow(10.0, -600 / 2000.0);
    // A positive pan attenuates only the left side, so the right side keeps the plain volume gain.
    const double gains[2] = {g * std::pow(10.0, -300 / 2000.0), g};
    const double step = static_cast<double>(c.frequency ? c.frequency : c.rate) / 44100.0;
    for (uint32_t k = 0; k < outFrames; ++k) {
      double pos = std::fmod(k * step, frames);
      uint32_t i = static_cast<uint32_t>(pos);
      double f = pos - i;
      // In a loop the last frame is interpolated towards the first, so the neighbour index wraps
      // as well.
      uint32_t j = (i + 1) % frames;
      for (int ch = 0; ch < 2; ++ch) {
        int sc = c.channels == 2 ? ch : 0;
        double s = src[i * c.channels + sc] + (src[j * c.channels + sc] - src[i * c.channels + sc]) * f;
        ASSERT_NEAR(out[2 * k + ch], s * gains[ch], 2.0)
            << c.channels << "ch " << c.bits << "bit " << c.rate << " frame " << k;
      }
    }
  }
}

// The four-frame paths must give the sums that the frame-at-a-time path gives, bit for bit: the
// same voices pulled one frame at a time and in chunks of assorted sizes.
TEST(AudioMixer, ChunkedMixIsExactlyTheFrameByFrameMix) {
  // The lengths matter: the five-frame loop wraps many times within one chunk, and the one-shot of
  // 700 frames at half speed ends after about 1400 output frames, in the middle of the 517-frame
  // chunk.
  struct Voice {
    uint16_t channels, bits;
    uint32_t rate, frequency, frames;
    bool loop;
  } voices[] = {
      {1, 16, 44100, 0, 1500, true},     {2, 16, 44100, 0, 700, true},      {1, 8, 44100, 0, 900, true},
      {2, 8, 44100, 0, 333, true},       {1, 16, 22050, 0, 1201, true},     {2, 16, 22050, 0, 611, true},
      {1, 8, 22050, 0, 501, true},       {2, 8, 22050, 0, 97, true},        {1, 16, 22050, 25050, 800, true},
      {2, 16, 44100, 47100, 1000, true}, {1, 8, 11025, 19000, 402, true},   {2, 8, 48000, 0, 999, true},
      {1, 16, 22050, 0, 700, false},     {2, 16, 8000, 100000, 3000, true}, {1, 16, 44100, 0, 5, true},
  };
  auto setUp = [&](AudioMixer& m, std::vector<std::unique_ptr<SoundBuffer>>& held) {
    int v = 0;
    for (const auto& c : voices) {
      auto b = m.CreateBuffer(Format(c.channels, c.bits, c.rate), c.frames * c.channels * c.bits / 8u);
      void *p1, *p2;
      uint32_t n1, n2;
      EXPECT_TRUE(b->Lock(0, b->Size(), &p1, &n1, &p2, &n2));
      auto* bytes = static_cast<uint8_t*>(p1);
      // The bytes depend only on the position and the voice number, so both mixers get identical
      // buffers.
      for (uint32_t i = 0; i < n1; ++i) bytes[i] = static_cast<uint8_t>((i * 7919u + v * 131u) >> 3);
      b->Unlock();
      b->SetVolume(-137 * v);
      // Pans start at -8000 and rise by 1301 for each voice, wrapping at 8000, so both sides get
      // attenuated.
      b->SetPan(v * 1301 % 16000 - 8000);
      b->SetFrequency(c.frequency);
      b->Play(c.loop);
      held.push_back(std::move(b));
      ++v;
    }
  };
  AudioMixer one, chunked;
  std::vector<std::unique_ptr<SoundBuffer>> a, b;
  setUp(one, a);
  setUp(chunked, b);
  const uint32_t total = 6000;
  std::vector<int16_t> expected(2 * total), got(2 * total);
  for (uint32_t i = 0; i < total; ++i) one.Mix(expected.data() + 2 * i, 1);
  // One pass over the sizes covers 5023 frames, and the eighth chunk is cut from 1024 to the
  // remaining 977.
  const uint32_t sizes[] = {1024, 3, 517, 2048, 64, 1, 1366};
  uint32_t done = 0;
  for (int k = 0; done < total; ++k) {
    uint32_t n = std::min(sizes[k % 7], total - done);
    chunked.Mix(got.data() + 2 * done, n);
    done += n;
  }
  for (uint32_t i = 0; i < 2 * total; ++i) ASSERT_EQ(got[i], expected[i]) << "sample " << i;
  // Equal samples could still hide a drift in position, so the cursors must agree too.
  for (size_t v = 0; v < a.size(); ++v) EXPECT_EQ(b[v]->GetPlayCursor(), a[v]->GetPlayCursor()) << v;
  for (auto& p : a) p.reset();
  for (auto& p : b) p.reset();
}
