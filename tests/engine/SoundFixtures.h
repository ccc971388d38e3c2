/*
 * Builds WAV and "rad " files in memory and gives tests a fixture that pulls mixer output on
 * demand. WaveSpec lets a test bend single header fields while Wave keeps the rest consistent. The
 * fixture drives the global g_Sound: Pull returns interleaved stereo samples, and Run does the
 * same in pieces with Update called after each.
 */
#pragma once
// Sound files written by the tests, and a sound object on the hand-pulled mixer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sound/Sound.h"
#include "platform/audio/AudioDevice.h"
#include "platform/system/Bytes.h"

namespace soundtest {

// Low byte first, as RIFF files need: 0x1234 becomes 34 12.
inline void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v));
  Put16(s, static_cast<uint16_t>(v >> 16));
}

struct WaveSpec {
  uint16_t channels = 1, bits = 16;
  uint32_t rate = 44100;
  int32_t blockAlign = -1;  // -1: channels x bits / 8
  uint32_t fmtSize = 16;
  bool withFmt = true;
  std::string before = {};  // chunks between "fmt " and "data"
  int64_t dataSize = -1;    // -1: the bytes given
};

inline std::string Chunk(const char* tag, const std::string& body) {
  std::string s(tag, 4);
  Put32(s, static_cast<uint32_t>(body.size()));
  return s + body;
}

inline std::string Wave(const std::string& samples, const WaveSpec& w = {}) {
  std::string body = "WAVE";
  if (w.withFmt) {
    std::string fmt;
    // Only a negative value is derived, so a test can ask for 0. Stereo 16-bit gives 2 * 16 / 8 =
    // 4.
    uint16_t align = static_cast<uint16_t>(w.blockAlign >= 0 ? w.blockAlign : w.channels * w.bits / 8);
    Put16(fmt, 1);
    Put16(fmt, w.channels);
    Put32(fmt, w.rate);
    Put32(fmt, w.rate * align);
    Put16(fmt, align);
    Put16(fmt, w.bits);
    // Cuts as well as pads: 14 drops the bits field, 18 adds two zero bytes.
    fmt.resize(w.fmtSize, '\0');
    body += Chunk("fmt ", fmt);
  }
  body += w.before;
  std::string data = "data";
  // The 64-bit field can hold a claim like 0xFFFFFFF0 and still keep -1 free. The RIFF size below
  // follows the real bytes.
  Put32(data, static_cast<uint32_t>(w.dataSize >= 0 ? w.dataSize : static_cast<int64_t>(samples.size())));
  body += data + samples;
  std::string riff = "RIFF";
  Put32(riff, static_cast<uint32_t>(body.size()));
  return riff + body;
}

inline std::string Samples16(const std::vector<int16_t>& v) {
  std::string s(v.size() * 2, '\0');
  std::memcpy(s.data(), v.data(), s.size());
  return s;
}

// The header takes 16 bytes, then one byte per code.
inline std::string Rad(const std::vector<uint8_t>& codes, int16_t channels, uint32_t rate) {
  std::string s = "rad ";
  Put32(s, static_cast<uint32_t>(codes.size()));
  Put16(s, static_cast<uint16_t>(channels));
  Put16(s, 0);
  Put32(s, rate);
  s.append(reinterpret_cast<const char*>(codes.data()), codes.size());
  return s;
}

// A view, valid only while the string lives unchanged.
inline const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// g_Sound on the hand-pulled mixer, released after each test.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend has to be chosen before Create opens a device.
    platform::SetAudioBackend(platform::AudioBackend::Manual);
    ASSERT_EQ(g_Sound.Create(nullptr), 0);
  }
  void TearDown() override {
    g_Sound.Release();
    platform::SetAudioBackend(platform::AudioBackend::Sdl);
  }
  std::vector<int16_t> Pull(uint32_t frames) {
    std::vector<int16_t> out(2 * frames);
    g_Sound.Device()->Pull(out.data(), frames);
    return out;
  }
  // Frames of output with the frame step's update after every 1/60 second.
  std::vector<int16_t> Run(uint32_t frames) {
    std::vector<int16_t> out;
    while (frames > 0) {
      // 1000 frames run as 735 and 265, with an Update after both.
      uint32_t n = std::min<uint32_t>(frames, 735);
      auto part = Pull(n);
      out.insert(out.end(), part.begin(), part.end());
      time_ += 16;
      g_Sound.Update(time_);
      frames -= n;
    }
    return out;
  }
  int32_t time_ = 0;
};

}  // namespace soundtest
