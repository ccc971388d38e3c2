#include <string>
#include <vector>

#include "tests/common/TestUtil.h"
#include "tests/engine/SoundFixtures.h"

using namespace soundtest;

namespace {

// Mono 16-bit samples that differ from their neighbours and from silence.
std::vector<int16_t> Pattern(size_t n) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(1 + (i * 7) % 30000);
  return s;
}

class SoundStream : public SoundTest {
 protected:
  vketest::ScopedTempDir dir_;
};

}  // namespace

// A looping stream longer than its buffer restarts at its loop start without a gap; the same
// stream without looping plays silence after its end until it is stopped.
TEST_F(SoundStream, LoopsAndEnds) {
  const size_t n = 5 * 44100;
  const auto data = Pattern(n);
  vketest::WriteFile("music.wav", Wave(Samples16(data)));
  struct Case {
    int32_t loop, loopStart;
  } cases[] = {{1, 0}, {1, 100000}, {1, 999999}, {0, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(g_Sound.OpenStreamFile(87, "music.wav", c.loop), 0);
    g_Sound.SetStreamFlag(87, c.loopStart);
    EXPECT_EQ(g_Sound.IsStream(87), 1);
    EXPECT_EQ(g_Sound.GetStatus(87, 0), 3);
    auto out = Run(static_cast<uint32_t>(n * 2 + 10000));
    // Loop starts beyond the data are clamped to its last frame.
    size_t start = std::min<size_t>(c.loopStart, n - 1);
    for (size_t k = 0; k < out.size() / 2; ++k) {
      int16_t expect;
      if (k < n)
        expect = data[k];
      else if (!c.loop)
        expect = 0;
      else
        expect = data[start + (k - n) % (n - start)];
      ASSERT_EQ(out[2 * k], expect) << "frame " << k << " loop " << c.loop << " from " << c.loopStart;
    }
    EXPECT_EQ(g_Sound.GetStatus(87, 0), 3);
    EXPECT_EQ(g_Sound.Stop(87, -1), 128);
    EXPECT_EQ(g_Sound.IsLoaded(87), 0);  // stopping a stream unloads it
  }
}

TEST_F(SoundStream, PauseStopsRefillsAndResumeContinues) {
  const size_t n = 4 * 22050;
  const auto data = Pattern(n);
  vketest::WriteFile("voice.wav", Wave(Samples16(data), {1, 16, 22050}));
  ASSERT_EQ(g_Sound.OpenStreamFile(127, "voice.wav", 0), 0);
  g_Sound.SetFrequency(127, 0, 44100);  // one output frame per sample, no interpolation
  auto a = Run(30000);
  uint32_t readBefore = g_Sound.StreamBytesRead(127);
  EXPECT_EQ(g_Sound.Pause(127, 0), 0);
  auto silent = Run(50000);
  EXPECT_EQ(g_Sound.StreamBytesRead(127), readBefore);
  for (size_t k = 0; k < silent.size(); ++k) ASSERT_EQ(silent[k], 0) << k;
  EXPECT_EQ(g_Sound.Resume(127, 0), 0);
  auto b = Run(40000);
  a.insert(a.end(), b.begin(), b.end());
  for (size_t k = 0; k < a.size() / 2; ++k) ASSERT_EQ(a[2 * k], data[k]) << k;
}

// "rad " streams decode piece by piece with the predictors carried over, reading half a block
// of codes per refill.
TEST_F(SoundStream, RadStreamMatchesTheWholeDecode) {
  std::vector<uint8_t> codes(3 * 22050);
  uint32_t x = 12345;
  for (auto& c : codes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<uint8_t>(118 + (x >> 16) % 21);
  }
  codes[0] = 0x80;
  std::string file = Rad(codes, 1, 22050);
  vketest::WriteFile("voice.rad", file);
  ASSERT_EQ(g_Sound.CreateBuffers(5, Bytes(file), file.size(), 1, 0), 0);
  g_Sound.Play(5, 0, 0, 0, 44100);
  auto whole = Pull(static_cast<uint32_t>(codes.size()));

  ASSERT_EQ(g_Sound.OpenStreamFile(127, "voice.rad", 0), 0);
  g_Sound.SetFrequency(127, 0, 44100);
  uint32_t read = g_Sound.StreamBytesRead(127);
  EXPECT_EQ(read, 16u + 2 * 22050);  // both halves filled at the start
  std::vector<uint32_t> steps;
  std::vector<int16_t> streamed;
  for (int i = 0; i < 120; ++i) {
    auto part = Run(735);
    streamed.insert(streamed.end(), part.begin(), part.end());
    uint32_t now = g_Sound.StreamBytesRead(127);
    if (now != read) steps.push_back(now - read);
    read = now;
  }
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps[0], 22050u);
  for (size_t k = 0; k < codes.size(); ++k) ASSERT_EQ(streamed[2 * k], whole[2 * k]) << k;
}

TEST_F(SoundStream, OpenResults) {
  vketest::WriteFile("empty.wav", "");
  vketest::WriteFile("junk.wav", "RIFF\x10\0\0\0WAVEjunkjunk");
  vketest::WriteFile("nodata.wav", Wave(""));
  vketest::WriteFile("ok.wav", Wave(Samples16(Pattern(100))));
  EXPECT_EQ(g_Sound.OpenStreamFile(87, "missing.wav", 1), -1);
  EXPECT_EQ(g_Sound.OpenStreamFile(87, "empty.wav", 1), 1);
  EXPECT_EQ(g_Sound.OpenStreamFile(87, "junk.wav", 1), 1);
  EXPECT_EQ(g_Sound.OpenStreamFile(87, "nodata.wav", 1), 1);  // empty data refused
  EXPECT_EQ(g_Sound.IsLoaded(87), 0);
  EXPECT_EQ(g_Sound.OpenStreamFile(128, "ok.wav", 1), 1);
  // A stream opened over a loaded effect slot replaces it.
  std::string fx = Wave(Samples16(Pattern(10)));
  ASSERT_EQ(g_Sound.CreateBuffers(87, Bytes(fx), fx.size(), 4, 0), 0);
  EXPECT_EQ(g_Sound.OpenStreamFile(87, "ok.wav", 1), 0);
  EXPECT_EQ(g_Sound.DuplicateCount(87), 1);
  // A short stream loops inside its one second block.
  auto out = Run(300);
  for (int k = 0; k < 300; ++k) ASSERT_EQ(out[2 * k], 1 + (k % 100 * 7) % 30000) << k;
}

TEST_F(SoundStream, MusicModes) {
  EXPECT_EQ(g_Sound.PlayBgm(0, 1), 1);  // no mode yet
  EXPECT_EQ(g_Sound.StopBgm(), 1);
  EXPECT_EQ(g_Sound.SetTrackFile(0, L"x"), 1);

  // No CD drive: the mode stays unset.
  EXPECT_EQ(SelectBgmSystem(1), 0);
  EXPECT_EQ(g_Sound.GetBgmMode(), 0);
  EXPECT_EQ(g_Sound.PlayBgm(1, 1), 1);

  EXPECT_EQ(SelectBgmSystem(2), 0);
  EXPECT_EQ(g_Sound.GetBgmMode(), 2);
  EXPECT_EQ(g_Sound.PlayBgm(3, 1), 1);  // no decoder for the track files
  EXPECT_EQ(g_Sound.GetCurrentTrack(), -1);
  EXPECT_EQ(g_Sound.InitMp3(), 1);  // a mode is already set
  EXPECT_EQ(g_Sound.ShutdownBgm(), 0);
  EXPECT_EQ(g_Sound.GetBgmMode(), 0);

  EXPECT_EQ(SelectBgmSystem(0), 0);
  EXPECT_EQ(g_Sound.GetBgmMode(), 4);
  EXPECT_EQ(g_Sound.PlayBgm(3, 1), 0);  // no name set: nothing plays, yet it is the current track
  EXPECT_EQ(g_Sound.GetCurrentTrack(), 3);
  EXPECT_EQ(g_Sound.IsLoaded(90), 0);
  EXPECT_EQ(g_Sound.PlayBgm(40, 1), 1);
  EXPECT_EQ(g_Sound.PlayBgm(-1, 1), 1);
  EXPECT_EQ(g_Sound.GetCurrentTrack(), 3);
  EXPECT_EQ(g_Sound.StopBgm(), 0);
  EXPECT_EQ(g_Sound.GetCurrentTrack(), -1);
  EXPECT_EQ(SelectBgmSystem(7), 0);
  EXPECT_EQ(g_Sound.GetBgmMode(), 0);
}
