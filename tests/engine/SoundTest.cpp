/*
 * Checks g_Sound against sounds built in memory: header parsing, step decoding, duplicates,
 * volumes, fades, pausing, the filter and file loading. Load hands a file image to CreateBuffers,
 * Play starts a duplicate, and Pull returns the mix with the left channel at even indexes and the
 * right at odd ones. The plain TEST cases do without a working device, while the TEST_F cases get
 * a fresh one on the manual mixer. Within a case the steps share slots and volumes, so their order
 * matters.
 */
#include <cmath>
#include <string>
#include <vector>

#include "platform/system/MessageBox.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/SoundFixtures.h"

using namespace soundtest;

namespace {

// A constant level, so the volume can be read from the output whatever rate the tone is played at.
std::string Tone(uint32_t rate, uint32_t frames, int16_t value) {
  return Wave(Samples16(std::vector<int16_t>(frames, value)), {1, 16, rate});
}

int32_t Load(int32_t slot, const std::string& file, int32_t duplicates, int32_t flags = 0) {
  return g_Sound.CreateBuffers(slot, Bytes(file), file.size(), duplicates, flags);
}

}  // namespace

// Codes from 128 up step upwards and those from 127 down step downwards, one further for the same
// distance: 228 gives 5722, 27 gives -5723. Code 128 is thus the only one here that stands still,
// and 127 means -1.
TEST(Sound, DpcmStepTable) {
  CSound& s = g_Sound;
  struct Case {
    int i, step;
  } cases[] = {{0, 0}, {1, 1}, {100, 5722}, {127, 58002}};
  for (const auto& c : cases) {
    EXPECT_EQ(s.DpcmStep(static_cast<uint8_t>(128 + c.i)), c.step) << c.i;
    EXPECT_EQ(s.DpcmStep(static_cast<uint8_t>(127 - c.i)), -c.step - 1) << c.i;
  }
}

TEST(Sound, CreateFailsWithoutDevice) {
  platform::SetAudioBackend(platform::AudioBackend::Absent);
  std::string text, caption;
  unsigned flags = 0;
  // Takes the place of the real message box, so the test does not wait for a click. It writes to
  // locals by reference and must be removed before they go out of scope.
  platform::SetMessageBoxHook([&](const char* t, const char* c, unsigned f) {
    text = t;
    caption = c;
    flags = f;
    return platform::kIdOk;
  });
  EXPECT_EQ(g_Sound.Create(nullptr), 1);
  platform::SetMessageBoxHook(nullptr);
  platform::SetAudioBackend(platform::AudioBackend::Sdl);
  EXPECT_EQ(text, "DirectSound の初期化に失敗しました。");
  EXPECT_EQ(caption, "VantorikEditor3");
  EXPECT_EQ(flags, platform::kMbIconError);
  // Without a device every slot operation fails without effect.
  std::string file = Tone(44100, 10, 1);
  // Failure is 1 for these calls, except GetStatus, where 0 stands for nothing loaded.
  EXPECT_EQ(Load(1, file, 1), 1);
  EXPECT_EQ(g_Sound.Play(1, 0, 0, 0, 0), 1);
  EXPECT_EQ(g_Sound.Stop(1, 0), 1);
  EXPECT_EQ(g_Sound.Unload(1), 1);
  EXPECT_EQ(g_Sound.GetStatus(1, -1), 0);
  EXPECT_EQ(g_Sound.LoadFile(1, "x.wav", 1, 0), 1);
  EXPECT_EQ(g_Sound.OpenStreamFile(87, "x.wav", 1), 1);
}

// Headers: what is a sound, and what the mixer could not play safely.
TEST(Sound, ParseWaveHeaders) {
  const std::string pcm = Samples16(std::vector<int16_t>(8, 5));
  // Each chunk has 8 bytes of header, so these take 12 and 36 bytes and move the data from offset
  // 44 to 92.
  const std::string factCue = Chunk("fact", std::string(4, '\0')) + Chunk("cue ", std::string(28, '\0'));
  std::string noWave = Wave(pcm);
  // Bytes 8 to 11 hold the form type, after "RIFF" and the size.
  noWave.replace(8, 4, "WAVX");
  // With this rate the parser is expected to take the data from offset 8 as 44100 Hz stereo, with
  // 4 codes counted as 8 bytes. At 22050 Hz the same layout has its data at offset 16.
  std::string rad12345 = Rad({128, 128, 128, 128}, 1, 12345);
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    uint16_t channels;
    uint32_t rate, offset, size;
  } cases[] = {
      {"plain", Wave(pcm), true, 1, 44100, 44, 16},
      {"fact and cue", Wave(pcm, {.before = factCue}), true, 1, 44100, 44 + 12 + 36, 16},
      {"fmt of 18 bytes", Wave(pcm, {.fmtSize = 18}), true, 1, 44100, 46, 16},
      {"other chunk", Wave(pcm, {.before = Chunk("LIST", "abcd")}), false, 0, 0, 0, 0},
      {"no fmt", Wave(pcm, {.withFmt = false}), false, 0, 0, 0, 0},
      {"short fmt", Wave(pcm, {.fmtSize = 14}), false, 0, 0, 0, 0},
      {"24 bits", Wave(pcm, {.channels = 1, .bits = 24}), false, 0, 0, 0, 0},
      {"3 channels", Wave(pcm, {.channels = 3}), false, 0, 0, 0, 0},
      {"rate 0", Wave(pcm, {.rate = 0}), false, 0, 0, 0, 0},
      {"rate 200000", Wave(pcm, {.rate = 200000}), false, 0, 0, 0, 0},
      {"block align", Wave(pcm, {.blockAlign = 3}), false, 0, 0, 0, 0},
      {"zero block align", Wave(pcm, {.blockAlign = 0}), false, 0, 0, 0, 0},
      {"data beyond the file", Wave(pcm, {.dataSize = 17}), false, 0, 0, 0, 0},
      {"huge data size", Wave(pcm, {.dataSize = 0xFFFFFFF0}), false, 0, 0, 0, 0},
      {"not RIFF", "RIFX" + Wave(pcm).substr(4), false, 0, 0, 0, 0},
      {"not WAVE", noWave, false, 0, 0, 0, 0},
      {"too short", "RIFF", false, 0, 0, 0, 0},
      {"rad mono", Rad({128, 128, 128}, 1, 22050), true, 1, 22050, 16, 6},
      {"rad other rate", rad12345, true, 2, 44100, 8, 8},
      {"rad 3 channels", Rad({128, 128, 128}, 3, 22050), false, 0, 0, 0, 0},
      {"rad count beyond", Rad({128}, 1, 22050).substr(0, 16), false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ParsedSound ps;
    const uint8_t* p = CSound::ParseWave(&ps, Bytes(c.bytes), c.bytes.size(), c.bytes.size());
    EXPECT_EQ(p != nullptr, c.ok) << c.what;
    // Refused rows carry zeros as fillers, which are not compared.
    if (!p || !c.ok) continue;
    EXPECT_EQ(ps.format.channels, c.channels) << c.what;
    EXPECT_EQ(ps.format.samplesPerSec, c.rate) << c.what;
    // Holds because every accepted row is 16-bit.
    EXPECT_EQ(ps.format.blockAlign, c.channels * 2) << c.what;
    EXPECT_EQ(ps.dataOffset, c.offset) << c.what;
    EXPECT_EQ(ps.dataSize, c.size) << c.what;
    // The result points into the caller's bytes, so it lives no longer than they do.
    EXPECT_EQ(p, Bytes(c.bytes) + c.offset) << c.what;
  }
}

// A hand-written "rad " file: the first code of each channel is a sample, the others steps.
TEST_F(SoundTest, RadDecodes) {
  // Mono: 0xA0 starts at 8192; +1, -1, +5722.
  std::string mono = Rad({0xA0, 129, 127, 228}, 1, 44100);
  ASSERT_EQ(Load(3, mono, 1), 0);
  // Stereo with interleaved predictors.
  std::string stereo = Rad({0x90, 0x70, 129, 126, 130, 127}, 2, 44100);
  // Codes alternate between left and right. The first of each gives (code - 128) * 256: 0x90 is 16
  // * 256 = 4096 and 0x70 is -4096.
  ASSERT_EQ(Load(4, stereo, 1), 0);
  g_Sound.Play(3, 0, 0, 0, 0);
  auto out = Pull(4);
  const int16_t m[] = {8192, 8193, 8192, 13914};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[2 * i], m[i]) << i;
  g_Sound.Play(4, 0, 0, 0, 0);
  out = Pull(3);
  // Left: 4096, +1, +2 (code 130 = step(2) = 2); right: -4096, -2 (code 126), -1.
  const int16_t l[] = {4096, 4097, 4099}, r[] = {-4096, -4098, -4099};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[2 * i], l[i]) << i;
    EXPECT_EQ(out[2 * i + 1], r[i]) << i;
  }
  // The predictor wraps to its low 16 bits.
  std::vector<uint8_t> up(4, 255);
  // Code 128 starts the predictor at 0, which is why p below starts there too.
  up[0] = 128;
  ASSERT_EQ(Load(5, Rad(up, 1, 44100), 1), 0);
  g_Sound.Play(5, 0, 0, 0, 0);
  out = Pull(4);
  int32_t p = 0;
  for (int i = 1; i < 4; ++i) {
    // 58002 does not fit 16 signed bits and comes out as 58002 - 65536 = -7534; the next sum,
    // 116004, comes out as -15068.
    p += 58002;
    EXPECT_EQ(out[2 * i], static_cast<int16_t>(static_cast<uint16_t>(p))) << i;
  }
}

TEST_F(SoundTest, DuplicatesAndPlayResults) {
  std::string file = Tone(44100, 4410, 1000);
  struct Case {
    int32_t asked, got;
  } counts[] = {{0, 1}, {-5, 1}, {4, 4}, {200, 128}};
  // The count is clamped to 1 to 128. Each load goes over the one before without an unload.
  for (const auto& c : counts) {
    ASSERT_EQ(Load(1, file, c.asked), 0);
    EXPECT_EQ(g_Sound.DuplicateCount(1), c.got) << c.asked;
  }
  ASSERT_EQ(Load(1, file, 4), 0);
  // Play returns the index of the duplicate it started.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_Sound.Play(1, 0, 0, 0, 0), i);
  // The result equals the duplicate count, one past the last index, so a caller can tell it from a
  // real one.
  EXPECT_EQ(g_Sound.Play(1, 0, 0, 0, 0), 4);  // all busy: plays nothing
  // Four duplicates of 1000 add up; a fifth would have made 5000.
  EXPECT_EQ(Pull(1)[0], 4000);
  // Status 3 is playing, 1 loaded but not playing, 0 not loaded. Duplicate -1 asks about the slot
  // as a whole.
  EXPECT_EQ(g_Sound.GetStatus(1, -1), 3);
  EXPECT_EQ(g_Sound.GetStatus(1, 2), 3);
  // Success is 128 here and failure 1, unlike the 0 of most other calls.
  EXPECT_EQ(g_Sound.Stop(1, 2), 128);
  EXPECT_EQ(g_Sound.GetStatus(1, 2), 1);
  EXPECT_EQ(g_Sound.Play(1, 0, 0, 0, 0), 2);  // the free one, found from the next duplicate on

  // Empty and out-of-range slots both give -1, while Stop answers 1 for them.
  EXPECT_EQ(g_Sound.Play(2, 0, 0, 0, 0), -1);
  EXPECT_EQ(g_Sound.Play(-1, 0, 0, 0, 0), -1);
  EXPECT_EQ(g_Sound.Play(128, 0, 0, 0, 0), -1);
  EXPECT_EQ(g_Sound.Stop(2, 0), 1);
  EXPECT_EQ(g_Sound.Stop(1, 9), 1);
  // With four duplicates, 4 is the first index out of range.
  EXPECT_EQ(g_Sound.SetVolume(1, 4, 0), 1);
  EXPECT_EQ(g_Sound.SetVolume(1, -1, 0), 1);
  EXPECT_EQ(g_Sound.FadeTo(200, 0, 0, 1), 1);
  EXPECT_EQ(g_Sound.GetStatus(2, -1), 0);
  EXPECT_EQ(g_Sound.Unload(2), -1);
  // Slot -1 reaches every slot, so slot 1 falls back to status 1 but stays loaded.
  EXPECT_EQ(g_Sound.Stop(-1, -1), 128);
  EXPECT_EQ(g_Sound.GetStatus(1, -1), 1);
  EXPECT_EQ(g_Sound.Unload(1), 0);
  EXPECT_EQ(g_Sound.GetStatus(1, -1), 0);
}

TEST_F(SoundTest, VolumeGroupsPanAndFrequency) {
  std::string file = Tone(22050, 22050, 10000);
  ASSERT_EQ(Load(1, file, 2), 0);
  ASSERT_EQ(Load(90, file, 1), 0);
  ASSERT_EQ(Load(127, file, 1), 0);
  // Volumes are hundredths of a decibel, from -10000 for silence to 0 for full level. A group
  // volume is added to the sound's own, and the sum is clamped to that range.
  g_Sound.SetGroupVolume(0, -600);
  g_Sound.SetGroupVolume(87, -2000);
  g_Sound.SetGroupVolume(127, -20000);  // clamped to silence
  struct Case {
    int32_t slot, volume, expected;
  } plays[] = {
      {1, 0, -600}, {1, -9800, -10000}, {90, 0, -600},  // Play always uses the effects group
  };
  // For slot 1, -9800 - 600 = -10400 is clamped to -10000.
  for (const auto& c : plays) {
    int32_t d = g_Sound.Play(c.slot, 0, c.volume, 0, 0);
    EXPECT_EQ(g_Sound.GetBufferVolume(c.slot, d), c.expected) << c.slot;
    g_Sound.Stop(c.slot, -1);
  }
  struct Set {
    int32_t slot, volume, expected;
  } sets[] = {{1, -100, -700}, {90, -100, -2100}, {127, 0, -10000}, {1, 3000, 0}};
  // SetVolume uses the slot's own group: slot 90 gets -100 - 2000 = -2100. Slot 1 at 3000 - 600
  // would pass full level and ends at 0.
  for (const auto& c : sets) {
    EXPECT_EQ(g_Sound.SetVolume(c.slot, 0, c.volume), 0);
    EXPECT_EQ(g_Sound.GetBufferVolume(c.slot, 0), c.expected) << c.slot;
  }

  // Without this the group's -600 would lower the levels expected below.
  g_Sound.SetGroupVolume(0, 0);
  g_Sound.Play(1, 1, 0, 600, 44100);
  auto out = Pull(8);
  // A pan of 600 takes 6 dB off: 10000 * 10^(-6/20) = 5012. Index 8 is the left sample of frame 4.
  EXPECT_EQ(out[8], 5012);  // pan right attenuates the left
  EXPECT_EQ(out[9], 10000);
  EXPECT_EQ(g_Sound.SetPan(1, 0, 0), 0);
  EXPECT_EQ(g_Sound.SetFrequency(1, 0, 22050), 0);
  EXPECT_EQ(g_Sound.SetFrequency(1, 0, -1), 1);
  out = Pull(8);
  EXPECT_EQ(out[8], 10000);
}

// Play positions are 44100 Hz frames whatever the rate of the sound.
TEST_F(SoundTest, PlayPositionUsesTheExactRate) {
  for (uint32_t rate : {8000u, 16000u, 22050u, 44100u, 48000u}) {
    ASSERT_EQ(Load(7, Tone(rate, rate, 1), 1), 0);
    EXPECT_EQ(g_Sound.GetPlayPosition(7, 0), 0);
    g_Sound.Play(7, 0, 0, 0, 0);
    Pull(4410);
    // 4410 output frames are a tenth of a second, or 800 frames at 8000 Hz, and 800 * 44100 / 8000
    // is 4410 again. One such frame spans about 5.5 output frames, hence the tolerance of 6.
    EXPECT_NEAR(g_Sound.GetPlayPosition(7, 0), 4410, 6) << rate;
  }
}

TEST_F(SoundTest, FadesPerStepCount) {
  std::string file = Tone(44100, 44100, 100);
  for (int32_t steps : {1, 2, 4}) {
    ASSERT_EQ(Load(87, file, 1), 0);
    g_Sound.Play(87, 1, 0, 0, 0);
    // Each Update moves a fade by its step times this count, so 15 with a count of 4 moves 60.
    g_Sound.SetUpdateSteps(steps);
    EXPECT_EQ(g_Sound.FadeTo(87, 0, -10000, 15), 0);
    int32_t v = 0, frames = 0;
    // The frame limit ends the loop should the fade never arrive.
    while (v > -10000 && frames < 2000) {
      g_Sound.Update(frames);
      int32_t now = g_Sound.GetBufferVolume(87, 0);
      // The last step is cut short at the target: in steps of 15, 666 updates reach -9990 and the
      // 667th moves only 10.
      if (now > -10000) {
        ASSERT_EQ(now, v - 15 * steps) << steps;
      }
      v = now;
      ++frames;
    }
    EXPECT_EQ(v, -10000);
    // Rounded up: 667, 334 and 167 updates for counts of 1, 2 and 4.
    EXPECT_EQ(frames, (10000 + 15 * steps - 1) / (15 * steps)) << steps;
    // One more update shows that the volume rests on the target.
    g_Sound.Update(0);
    EXPECT_EQ(g_Sound.GetBufferVolume(87, 0), -10000);
  }
  // Fading back up ends on the target, within one step of it; a zero step ends at once.
  g_Sound.SetUpdateSteps(1);
  g_Sound.SetVolume(87, 0, -100);
  g_Sound.FadeTo(87, 0, 0, 30);
  const int32_t up[] = {-70, -40, -10, 0, 0};
  for (int32_t v : up) {
    g_Sound.Update(0);
    EXPECT_EQ(g_Sound.GetBufferVolume(87, 0), v);
  }
  g_Sound.FadeTo(87, 0, 0, 0);
  g_Sound.Update(0);
  EXPECT_EQ(g_Sound.GetBufferVolume(87, 0), 0);
  // A paused duplicate does not fade.
  g_Sound.FadeTo(87, 0, -1000, 100);
  g_Sound.Pause(87, 0);
  g_Sound.Update(0);
  // Without the pause this update would have moved it to -100.
  EXPECT_EQ(g_Sound.GetBufferVolume(87, 0), 0);
}

TEST_F(SoundTest, PauseAndResume) {
  std::vector<int16_t> ramp(1000);
  for (int i = 0; i < 1000; ++i) ramp[i] = static_cast<int16_t>(i + 1);
  std::string file = Wave(Samples16(ramp));
  ASSERT_EQ(Load(2, file, 2), 0);
  ASSERT_EQ(Load(88, file, 1), 0);
  g_Sound.Play(2, 1, 0, 0, 0);
  g_Sound.Play(88, 0, 0, 0, 0);
  Pull(100);
  EXPECT_EQ(g_Sound.Pause(-1, -1), 0);  // effect slots only
  EXPECT_EQ(g_Sound.GetStatus(2, 0), 1);
  EXPECT_EQ(g_Sound.GetStatus(88, 0), 3);
  // Slot 88 was not paused by the call above, and its sound would hide the silence checked next.
  g_Sound.Stop(88, -1);
  auto out = Pull(10);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(g_Sound.Resume(-1, -1), 0);
  out = Pull(1000);
  // 100 frames were pulled before the pause, so sample 101 follows.
  EXPECT_EQ(out[0], 101);      // continues where it paused
  // 100 + 900 frames use up the 1000 samples, so the ramp starts over at 1.
  EXPECT_EQ(out[2 * 900], 1);  // and keeps looping
  // A duplicate stopped while paused stays stopped.
  g_Sound.Pause(2, 0);
  // Stop has to clear the paused state, or Resume would start the duplicate again.
  g_Sound.Stop(2, 0);
  g_Sound.Resume(2, 0);
  EXPECT_EQ(g_Sound.GetStatus(2, 0), 1);
}

// The filter raises the level tenfold and keeps what lies below about 3.4 kHz.
TEST_F(SoundTest, FilterKeepsLowAndRemovesHigh) {
  auto sine = [](double hz) {
    std::vector<int16_t> s(22050);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(1000 * std::sin(2 * M_PI * hz * i / 22050.0));
    return Wave(Samples16(s), {1, 16, 22050});
  };
  auto rms = [&](int32_t slot) {
    // Played at twice its rate, every output frame is one sample of the buffer.
    g_Sound.Play(slot, 0, 0, 0, 44100);
    auto out = Pull(22050);
    double sum = 0;
    // Leaves out both ends, where a filter starts up and runs out; 18000 frames remain, the
    // divisor below.
    for (int i = 2000; i < 20000; ++i) sum += static_cast<double>(out[2 * i]) * out[2 * i];
    return std::sqrt(sum / 18000);
  };
  ASSERT_EQ(Load(10, sine(500), 1, CSound::kFilter), 0);
  // 8000 Hz lies below half the sample rate, 11025 Hz, so the data really holds the tone that the
  // filter has to remove.
  ASSERT_EQ(Load(11, sine(8000), 1, CSound::kFilter), 0);
  ASSERT_EQ(Load(12, sine(500), 1, 0), 0);
  // An amplitude of 1000 raised tenfold gives an RMS of 10000 / sqrt(2), about 7071.
  EXPECT_NEAR(rms(10), 10000 / std::sqrt(2.0), 300);
  EXPECT_LT(rms(11), 100);
  EXPECT_NEAR(rms(12), 1000 / std::sqrt(2.0), 5);

  // 8-bit data is amplified around its centre and rebuilt as 8-bit.
  std::string eight(22050, '\0');
  // Unsigned 8-bit samples have their silence at 128.
  for (size_t i = 0; i < eight.size(); ++i)
    eight[i] = static_cast<char>(128 + std::lrint(5 * std::sin(2 * M_PI * 300 * i / 22050.0)));
  ASSERT_EQ(Load(13, Wave(eight, {1, 8, 22050}), 1, CSound::kFilter), 0);
  // The amplitude of 5 becomes 50, and one 8-bit step is worth 256 in the 16-bit output: 12800 at
  // the peak, about 9051 RMS. Rounding to whole 8-bit steps calls for the wider tolerance.
  EXPECT_NEAR(rms(13), 50 * 256 / std::sqrt(2.0), 600);
}

TEST_F(SoundTest, LoadFileAndDuration) {
  vketest::ScopedTempDir dir;
  vketest::WriteFile("Se01.WAV", Tone(22050, 22050, 7));
  vketest::WriteFile("bad.wav", "RIFF....WAVEjunk");
  EXPECT_EQ(g_Sound.LoadFile(1, "se01.wav", 3, 0), 0);  // any letter case
  EXPECT_EQ(g_Sound.DuplicateCount(1), 3);
  EXPECT_EQ(g_Sound.LoadFile(2, "missing.wav", 3, 0), 1);
  // A file that cannot be parsed gives the same 1 as a missing one and leaves the slot empty.
  EXPECT_EQ(g_Sound.LoadFile(2, "bad.wav", 3, 0), 1);
  EXPECT_EQ(g_Sound.IsLoaded(2), 0);
  // In milliseconds: 22050 frames at 22050 Hz last one second.
  EXPECT_EQ(g_Sound.GetFileDuration("se01.wav"), 1000);
  // Here the two failures differ: 0 for a file that is no sound, -1 for one that cannot be found.
  EXPECT_EQ(g_Sound.GetFileDuration("bad.wav"), 0);
  EXPECT_EQ(g_Sound.GetFileDuration("missing.wav"), -1);
}
