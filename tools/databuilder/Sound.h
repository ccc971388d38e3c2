#pragma once
// Sounds the builder synthesises: mono or stereo float buffers mixed from a few voices and
// written as 16-bit PCM RIFF WAVE.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace databuilder {

struct Sound {
  int rate = 22050;
  int channels = 1;
  std::vector<float> samples;  // interleaved, -1..1

  Sound(int sampleRate, int channelCount, float seconds)
      : rate(sampleRate),
        channels(channelCount),
        samples(static_cast<size_t>(seconds * sampleRate) * channelCount, 0.0f) {}
  size_t Frames() const { return samples.size() / static_cast<size_t>(channels); }
  float Seconds() const { return static_cast<float>(Frames()) / static_cast<float>(rate); }
};

enum class Wave { Sine, Square, Saw, Triangle, Noise };

// One voice added into the sound from `start` for `length` seconds: frequency glides from f0
// to f1, an attack-decay envelope, and `pan` -1 (left) .. 1 (right) for stereo sounds.
void AddTone(Sound& s, Wave wave, float start, float length, float f0, float f1, float gain, float attack, float decay,
             uint32_t seed = 1, float pan = 0.0f);
// Noise through a one-pole low-pass whose cut-off glides from c0 to c1 (0..1 of the band).
void AddNoise(Sound& s, float start, float length, float c0, float c1, float gain, float attack, float decay,
              uint32_t seed);
void Normalise(Sound& s, float peak);
// Cross-fades the end into the start so that a looping buffer has no click.
void MakeLoop(Sound& s, float fadeSeconds);

std::vector<uint8_t> EncodeWave(const Sound& s);

}  // namespace databuilder
