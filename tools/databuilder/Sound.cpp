/*
 * Voices are added on top of one another in a float buffer, then the result can be scaled, made
 * loopable and packed as 16-bit PCM. AddTone and AddNoise work out each sample, shape it with
 * Envelope and hand it to Put, which drops frames past the end. Samples may pass 1 while mixing,
 * so Normalise belongs after the last voice; otherwise EncodeWave clips the peaks.
 */
#include "tools/databuilder/Sound.h"

#include <algorithm>
#include <cmath>

namespace databuilder {
namespace {

constexpr float kTwoPi = 6.2831853f;

// Deterministic noise source: the same seed gives the same sequence, with values from -1 to 1.
struct Lcg {
  uint32_t state;
  float Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>((state >> 8) & 0xFFFF) / 32767.5f - 1.0f;
  }
};

// The lower of the rising and falling ramps wins, so a short voice may never reach full level. A
// zero attack or decay leaves that ramp out.
float Envelope(float t, float length, float attack, float decay) {
  float a = attack > 0 ? std::min(t / attack, 1.0f) : 1.0f;
  float rest = length - t;
  float d = decay > 0 ? std::min(rest / decay, 1.0f) : 1.0f;
  return std::max(0.0f, std::min(a, d));
}

void Put(Sound& s, size_t frame, float v, float pan) {
  if (frame >= s.Frames()) return;
  if (s.channels == 1) {
    s.samples[frame] += v;
  } else {
    // A centred voice plays at full level on both sides; pan 0.5 halves the left and leaves the
    // right at 1.
    s.samples[frame * 2] += v * std::min(1.0f, 1.0f - pan);
    s.samples[frame * 2 + 1] += v * std::min(1.0f, 1.0f + pan);
  }
}

}  // namespace

void AddTone(Sound& s, Wave wave, float start, float length, float f0, float f1, float gain, float attack, float decay,
             uint32_t seed, float pan) {
  Lcg rng{seed};
  const size_t first = static_cast<size_t>(start * static_cast<float>(s.rate));
  const size_t count = static_cast<size_t>(length * static_cast<float>(s.rate));
  // Counted in cycles and accumulated, so a gliding frequency bends the wave without jumps.
  double phase = 0;
  // Noise stays silent until the phase first crosses a half cycle, about 110 frames at 100 Hz and
  // 22050 frames a second.
  float held = 0;
  for (size_t i = 0; i < count; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(s.rate);
    float f = f0 + (f1 - f0) * (t / length);
    double before = phase;
    phase += static_cast<double>(f) / s.rate;
    float ph = static_cast<float>(phase - std::floor(phase));
    float v = 0;
    switch (wave) {
      case Wave::Sine: v = std::sin(kTwoPi * ph); break;
      case Wave::Square: v = ph < 0.5f ? 0.6f : -0.6f; break;
      case Wave::Saw: v = 2 * ph - 1; break;
      case Wave::Triangle: v = ph < 0.5f ? 4 * ph - 1 : 3 - 4 * ph; break;
      case Wave::Noise:
        // Pitched noise: a new random level every period step.
        if (std::floor(phase * 2) != std::floor(before * 2)) held = rng.Next();
        v = held;
        break;
    }
    Put(s, first + i, v * gain * Envelope(t, length, attack, decay), pan);
  }
}

void AddNoise(Sound& s, float start, float length, float c0, float c1, float gain, float attack, float decay,
              uint32_t seed) {
  Lcg rng{seed};
  const size_t first = static_cast<size_t>(start * static_cast<float>(s.rate));
  const size_t count = static_cast<size_t>(length * static_cast<float>(s.rate));
  float y = 0;
  for (size_t i = 0; i < count; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(s.rate);
    float c = std::clamp(c0 + (c1 - c0) * (t / length), 0.001f, 1.0f);
    // A small c follows the random input slowly and so loses level; the factor below makes up for
    // it, from about 0.62 at c = 1 to 2.5 at c = 0.001.
    y += (rng.Next() - y) * c;
    Put(s, first + i, y * gain * Envelope(t, length, attack, decay) * (1.0f + 1.0f / (c * 4.0f + 0.25f)) * 0.5f, 0);
  }
}

void Normalise(Sound& s, float peak) {
  float m = 0;
  for (float v : s.samples) m = std::max(m, std::fabs(v));
  // A silent buffer would divide by zero.
  if (m <= 0) return;
  for (float& v : s.samples) v *= peak / m;
}

void MakeLoop(Sound& s, float fadeSeconds) {
  size_t frames = s.Frames();
  // At most half the sound, so the head and tail never overlap.
  size_t n = std::min(frames / 2, static_cast<size_t>(fadeSeconds * static_cast<float>(s.rate)));
  size_t ch = static_cast<size_t>(s.channels);
  for (size_t i = 0; i < n; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(n);
    for (size_t c = 0; c < ch; ++c) {
      float& head = s.samples[i * ch + c];
      float tail = s.samples[(frames - n + i) * ch + c];
      // Frame 0 becomes the first tail frame, which used to follow the last frame kept, so the
      // wrap is continuous.
      head = head * t + tail * (1 - t);
    }
  }
  // The blended tail goes: 22050 frames with a 5512-frame fade leave 16538.
  s.samples.resize((frames - n) * ch);
}

std::vector<uint8_t> EncodeWave(const Sound& s) {
  const uint32_t dataBytes = static_cast<uint32_t>(s.samples.size() * 2);
  std::vector<uint8_t> out(44 + dataBytes);
  auto put16 = [&](size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  const char* tags[] = {"RIFF", "WAVE", "fmt ", "data"};
  const size_t at[] = {0, 8, 12, 36};
  for (int i = 0; i < 4; ++i) std::copy(tags[i], tags[i] + 4, out.begin() + static_cast<long>(at[i]));
  // The RIFF size leaves out its own 8-byte tag and size field.
  put32(4, 36 + dataBytes);
  put32(16, 16);
  put16(20, 1);
  put16(22, static_cast<uint32_t>(s.channels));
  put32(24, static_cast<uint32_t>(s.rate));
  put32(28, static_cast<uint32_t>(s.rate * s.channels * 2));
  put16(32, static_cast<uint32_t>(s.channels * 2));
  put16(34, 16);
  put32(40, dataBytes);
  for (size_t i = 0; i < s.samples.size(); ++i) {
    float v = std::clamp(s.samples[i], -1.0f, 1.0f);
    put16(44 + i * 2, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0f))));
  }
  return out;
}

}  // namespace databuilder
