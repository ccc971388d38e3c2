#include "platform/audio/AudioMixer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

constexpr uint32_t kChunkFrames = 1024;
constexpr uint64_t kOne = 1ull << 32;

template <int Bits>
inline float Sample(const uint8_t* p) {
  if constexpr (Bits == 16) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<float>(v);
  } else {
    return static_cast<float>((static_cast<int32_t>(*p) - 128) * 256);
  }
}

}  // namespace

bool PcmFormat::IsPlayable() const {
  return (channels == 1 || channels == 2) && (bits == 8 || bits == 16) && rate >= 1 && rate <= 192000;
}

float VolumeToGain(int32_t volume) {
  if (volume <= kVolumeMin) return 0.0f;
  if (volume >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, volume / 2000.0));
}

// ---------------------------------------------------------------------------------------------

SoundBuffer::SoundBuffer(AudioMixer* mixer, const PcmFormat& format, std::shared_ptr<std::vector<uint8_t>> samples)
    : mixer_(mixer),
      format_(format),
      samples_(std::move(samples)),
      frameCount_(static_cast<uint32_t>(samples_->size() / format.BlockAlign())),
      frequency_(format.rate) {}

SoundBuffer::~SoundBuffer() { mixer_->Unregister(this); }

void SoundBuffer::Play(bool loop) {
  std::lock_guard<std::mutex> lock(mixer_->mutex_);
  playing_ = true;
  looping_ = loop;
}

void SoundBuffer::Stop() {
  std::lock_guard<std::mutex> lock(mixer_->mutex_);
  playing_ = false;
}

uint32_t SoundBuffer::GetStatus() const {
  std::lock_guard<std::mutex> lock(mixer_->mutex_);
  if (!playing_) return 0;
  return kBufferPlaying | (looping_ ? kBufferLooping : 0);
}

void SoundBuffer::UpdateGains() {
  float g = VolumeToGain(volume_);
  gainLeft_ = g;
  gainRight_ = g;
  // The far side is attenuated by |pan| hundredths of a decibel.
  if (pan_ > 0) gainLeft_ *= VolumeToGain(-pan_);
  if (pan_ < 0) gainRight_ *= VolumeToGain(pan_);
}

void SoundBuffer::SetVolume(int32_t volume) {
  std::lock_guard<std::mutex> lock(mixer_->mutex_);
  volume_ = std::clamp(volume, kVolumeMin, kVolumeMax);
  UpdateGains();
}

int32_t SoundBuffer::GetVolume() const {
  std::lock_guard<std::mutex> lock(mixer_->mutex_);
  return volume_;
}

void SoundBuffer::SetPan(int32_t pan) {
  std::lock_guard<std::mutex> lock(mixer_->mutex_);
  pan_ = std::clamp(pan, kPanLeft, kPanRight);
  UpdateGains();
}

int32_t SoundBuffer::GetPan() const {
  std::lock_guard<std::mutex> lock(mixer_->mutex_);
  return pan_;
}

void SoundBuffer::SetFrequency(uint32_t hz) {
  if (hz == 0) return;
  std::lock_guard<std::mutex> lock(mixer_->mutex_);
  frequency_ = std::clamp(hz, kFrequencyMin, kFrequencyMax);
}

uint32_t SoundBuffer::GetFrequency() const {
  std::lock_guard<std::mutex> lock(mixer_->mutex_);
  return frequency_;
}

uint32_t SoundBuffer::GetPlayCursor() const {
  std::lock_guard<std::mutex> lock(mixer_->mutex_);
  return static_cast<uint32_t>(position_ >> 32) * format_.BlockAlign();
}

bool SoundBuffer::SetPlayCursor(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(mixer_->mutex_);
  if (bytes >= Size()) return false;
  position_ = static_cast<uint64_t>(bytes / format_.BlockAlign()) << 32;
  return true;
}

bool SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1, void** part2, uint32_t* size2) {
  std::lock_guard<std::mutex> lock(mixer_->mutex_);
  uint32_t size = Size();
  if (locked_ || bytes == 0 || bytes > size || offset >= size) return false;
  uint32_t first = std::min(bytes, size - offset);
  staging_.resize(bytes);
  std::memcpy(staging_.data(), samples_->data() + offset, first);
  std::memcpy(staging_.data() + first, samples_->data(), bytes - first);
  lockOffset_ = offset;
  locked_ = true;
  *part1 = staging_.data();
  *size1 = first;
  if (part2) *part2 = bytes > first ? staging_.data() + first : nullptr;
  if (size2) *size2 = bytes - first;
  return true;
}

void SoundBuffer::Unlock() {
  std::lock_guard<std::mutex> lock(mixer_->mutex_);
  if (!locked_) return;
  uint32_t bytes = static_cast<uint32_t>(staging_.size());
  uint32_t first = std::min(bytes, Size() - lockOffset_);
  std::memcpy(samples_->data() + lockOffset_, staging_.data(), first);
  std::memcpy(samples_->data(), staging_.data() + first, bytes - first);
  locked_ = false;
}

// Adds `frames` output frames of this buffer to out (interleaved float left, right), resampling
// linearly from the buffer's frequency to the mix rate. Called with the mixer's lock held.
template <int Channels, int Bits>
void SoundBuffer::MixInto(float* out, uint32_t frames) {
  constexpr uint32_t kFrame = Channels * Bits / 8;
  const uint8_t* src = samples_->data();
  const uint64_t end = static_cast<uint64_t>(frameCount_) << 32;
  const uint64_t step = (static_cast<uint64_t>(frequency_) << 32) / kMixRate;
  const float gl = gainLeft_, gr = gainRight_;
  uint64_t pos = position_;
  uint32_t done = 0;
  while (done < frames) {
    if (pos >= end) {
      if (!looping_) {
        // A one-shot that ended starts from the beginning next time.
        playing_ = false;
        pos = 0;
        break;
      }
      pos %= end;
    }
    float* o = out + 2 * done;
    uint32_t left = frames - done;
    if (step == kOne && (pos & (kOne - 1)) == 0) {
      // At the mix rate on a whole frame: no interpolation.
      uint32_t idx = static_cast<uint32_t>(pos >> 32);
      uint32_t n = std::min(left, frameCount_ - idx);
      const uint8_t* s = src + static_cast<size_t>(idx) * kFrame;
      for (uint32_t i = 0; i < n; ++i, s += kFrame) {
        float l = Sample<Bits>(s);
        float r = Channels == 2 ? Sample<Bits>(s + Bits / 8) : l;
        o[2 * i] += l * gl;
        o[2 * i + 1] += r * gr;
      }
      pos += static_cast<uint64_t>(n) << 32;
      done += n;
      continue;
    }
    const uint64_t safeEnd = end - kOne;  // below it the next frame exists
    if (pos < safeEnd) {
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, (safeEnd - pos + step - 1) / step));
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* s = src + static_cast<size_t>(pos >> 32) * kFrame;
        float f = static_cast<float>(static_cast<uint32_t>(pos) >> 8) * (1.0f / 16777216.0f);
        float l0 = Sample<Bits>(s), l1 = Sample<Bits>(s + kFrame);
        float l = l0 + (l1 - l0) * f;
        float r = l;
        if constexpr (Channels == 2) {
          float r0 = Sample<Bits>(s + Bits / 8), r1 = Sample<Bits>(s + kFrame + Bits / 8);
          r = r0 + (r1 - r0) * f;
        }
        o[2 * i] += l * gl;
        o[2 * i + 1] += r * gr;
        pos += step;
      }
      done += n;
      continue;
    }
    // The last frame: interpolate towards the first when looping, else hold it.
    const uint8_t* s = src + static_cast<size_t>(pos >> 32) * kFrame;
    const uint8_t* next = looping_ ? src : s;
    float f = static_cast<float>(static_cast<uint32_t>(pos) >> 8) * (1.0f / 16777216.0f);
    float l0 = Sample<Bits>(s), l1 = Sample<Bits>(next);
    float l = l0 + (l1 - l0) * f;
    float r = l;
    if constexpr (Channels == 2) {
      float r0 = Sample<Bits>(s + Bits / 8), r1 = Sample<Bits>(next + Bits / 8);
      r = r0 + (r1 - r0) * f;
    }
    o[0] += l * gl;
    o[1] += r * gr;
    pos += step;
    done += 1;
  }
  // The cursor never rests on the end: a loop is back at its start, a one-shot has ended.
  if (pos >= end) {
    if (looping_) {
      pos %= end;
    } else {
      playing_ = false;
      pos = 0;
    }
  }
  position_ = pos;
}

// ---------------------------------------------------------------------------------------------

AudioMixer::~AudioMixer() { assert(buffers_.empty()); }

std::unique_ptr<SoundBuffer> AudioMixer::CreateBuffer(const PcmFormat& format, uint32_t bytes) {
  if (!format.IsPlayable() || bytes < format.BlockAlign() || bytes > kBufferBytesMax) return nullptr;
  auto samples = std::make_shared<std::vector<uint8_t>>(bytes, format.bits == 8 ? 128 : 0);
  std::unique_ptr<SoundBuffer> b(new SoundBuffer(this, format, std::move(samples)));
  Register(b.get());
  return b;
}

std::unique_ptr<SoundBuffer> AudioMixer::Duplicate(const SoundBuffer& original) {
  std::unique_ptr<SoundBuffer> b(new SoundBuffer(this, original.format_, original.samples_));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    b->volume_ = original.volume_;
    b->pan_ = original.pan_;
    b->frequency_ = original.frequency_;
    b->UpdateGains();
  }
  Register(b.get());
  return b;
}

void AudioMixer::Register(SoundBuffer* b) {
  std::lock_guard<std::mutex> lock(mutex_);
  buffers_.push_back(b);
}

void AudioMixer::Unregister(SoundBuffer* b) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find(buffers_.begin(), buffers_.end(), b);
  if (it != buffers_.end()) {
    *it = buffers_.back();
    buffers_.pop_back();
  }
}

size_t AudioMixer::BufferCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buffers_.size();
}

void AudioMixer::Mix(int16_t* out, uint32_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  accumulator_.resize(2 * kChunkFrames);
  while (frames > 0) {
    uint32_t n = std::min(frames, kChunkFrames);
    float* acc = accumulator_.data();
    std::fill(acc, acc + 2 * n, 0.0f);
    for (SoundBuffer* b : buffers_) {
      // Silent buffers still advance, so they end when they would have been heard to.
      if (!b->playing_) continue;
      switch (b->format_.channels * 100 + b->format_.bits) {
        case 108: b->MixInto<1, 8>(acc, n); break;
        case 116: b->MixInto<1, 16>(acc, n); break;
        case 208: b->MixInto<2, 8>(acc, n); break;
        default: b->MixInto<2, 16>(acc, n); break;
      }
    }
    for (uint32_t i = 0; i < 2 * n; ++i) {
      float v = std::clamp(acc[i], -32768.0f, 32767.0f);
      out[i] = static_cast<int16_t>(std::lrintf(v));
    }
    out += 2 * n;
    frames -= n;
  }
}

}  // namespace platform
