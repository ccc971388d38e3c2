#pragma once
// Sound buffers and the mixer that plays them: 44100 Hz, 16-bit, stereo output. Every buffer
// operation takes the mixer's lock, so the audio thread can pull the mix at any time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

constexpr uint32_t kMixRate = 44100;
constexpr int32_t kVolumeMin = -10000;  // hundredths of a decibel; this value is silence
constexpr int32_t kVolumeMax = 0;
constexpr int32_t kPanLeft = -10000;
constexpr int32_t kPanRight = 10000;
constexpr uint32_t kFrequencyMin = 100;
constexpr uint32_t kFrequencyMax = 200000;
// The largest buffer accepted, in bytes.
constexpr uint32_t kBufferBytesMax = 0x0FFFFFFF;

// Status bits of a buffer.
constexpr uint32_t kBufferPlaying = 0x1;
constexpr uint32_t kBufferLooping = 0x4;

// Linear PCM as the buffers hold it: 8-bit unsigned or 16-bit signed, 1 or 2 channels.
struct PcmFormat {
  uint16_t channels = 0;
  uint16_t bits = 0;
  uint32_t rate = 0;
  // True when the mixer can play it: 1 or 2 channels, 8 or 16 bits, 1 to 192000 Hz.
  bool IsPlayable() const;
  uint32_t BlockAlign() const { return channels * (bits / 8u); }
};

// Gain of a volume in hundredths of a decibel: 10^(v / 2000), exactly 0 at -10000.
float VolumeToGain(int32_t volume);

class AudioMixer;

class SoundBuffer {
 public:
  ~SoundBuffer();
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  // Starts from the current cursor; on a playing buffer only the looping choice changes.
  void Play(bool loop);
  // Stops and keeps the cursor, so Play continues from there.
  void Stop();
  uint32_t GetStatus() const;

  void SetVolume(int32_t volume);  // clamped to kVolumeMin..kVolumeMax
  int32_t GetVolume() const;
  void SetPan(int32_t pan);  // clamped to kPanLeft..kPanRight
  int32_t GetPan() const;
  void SetFrequency(uint32_t hz);  // 0 keeps the current rate; else clamped
  uint32_t GetFrequency() const;

  // Play cursor in bytes, always on a whole frame.
  uint32_t GetPlayCursor() const;
  bool SetPlayCursor(uint32_t bytes);

  // Write access to a region that may wrap around the end: the first part from offset to the
  // end at most, the second part from the start. The region is handed out as a copy that
  // Unlock writes back under the mixer's lock, so the audio thread never sees half a write.
  bool Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1, void** part2, uint32_t* size2);
  void Unlock();

  uint32_t Size() const { return static_cast<uint32_t>(samples_->size()); }
  const PcmFormat& Format() const { return format_; }

 private:
  friend class AudioMixer;
  SoundBuffer(AudioMixer* mixer, const PcmFormat& format, std::shared_ptr<std::vector<uint8_t>> samples);
  void UpdateGains();
  template <int Channels, int Bits>
  void MixInto(float* outLeft, float* outRight, uint32_t frames, float* rowLeft, float* rowRight, uint8_t* gather);

  AudioMixer* mixer_;
  PcmFormat format_;
  std::shared_ptr<std::vector<uint8_t>> samples_;
  uint32_t frameCount_;
  // Read position in frames, 32.32 fixed point.
  uint64_t position_ = 0;
  uint32_t frequency_;
  int32_t volume_ = 0;
  int32_t pan_ = 0;
  float gainLeft_ = 1.0f, gainRight_ = 1.0f;
  bool playing_ = false;
  bool looping_ = false;
  // Lock state.
  std::vector<uint8_t> staging_;
  uint32_t lockOffset_ = 0;
  bool locked_ = false;
};

class AudioMixer {
 public:
  AudioMixer() = default;
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;
  ~AudioMixer();

  // A silent, stopped buffer of the given size; null for an unplayable format or a size that is
  // not at least one frame or above kBufferBytesMax.
  std::unique_ptr<SoundBuffer> CreateBuffer(const PcmFormat& format, uint32_t bytes);
  // A buffer on the same samples with its own volume, pan, frequency and cursor (copied from
  // the original, cursor at the start, stopped).
  std::unique_ptr<SoundBuffer> Duplicate(const SoundBuffer& original);

  // Mixes the next frames of output (interleaved left, right) and advances every playing buffer.
  void Mix(int16_t* out, uint32_t frames);

  size_t BufferCount() const;

 private:
  friend class SoundBuffer;
  void Register(SoundBuffer* b);
  void Unregister(SoundBuffer* b);

  mutable std::mutex mutex_;
  std::vector<SoundBuffer*> buffers_;
  std::vector<float> accumulator_;
  std::vector<uint64_t> gather_;  // the source frames a resampled voice interpolates between
};

}  // namespace platform
