#include "platform/audio/AudioMixer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// outLeft[i] += left[i] x gl, outRight[i] += right[i] x gr.
void Accumulate(float* outLeft, float* outRight, const float* left, const float* right, uint32_t n, float gl,
                float gr) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128 vl = _mm_set1_ps(gl), vr = _mm_set1_ps(gr);
  for (; i + 4 <= n; i += 4) {
    _mm_storeu_ps(outLeft + i, _mm_add_ps(_mm_loadu_ps(outLeft + i), _mm_mul_ps(_mm_loadu_ps(left + i), vl)));
    _mm_storeu_ps(outRight + i, _mm_add_ps(_mm_loadu_ps(outRight + i), _mm_mul_ps(_mm_loadu_ps(right + i), vr)));
  }
#endif
  for (; i < n; ++i) {
    outLeft[i] += left[i] * gl;
    outRight[i] += right[i] * gr;
  }
}

#if defined(__SSE2__)
// Four frames of a left and a right row (the same row for mono) weighted into the output rows.
inline void Add4(float* outLeft, float* outRight, __m128 l, __m128 r, __m128 vl, __m128 vr) {
  _mm_storeu_ps(outLeft, _mm_add_ps(_mm_loadu_ps(outLeft), _mm_mul_ps(l, vl)));
  _mm_storeu_ps(outRight, _mm_add_ps(_mm_loadu_ps(outRight), _mm_mul_ps(r, vr)));
}

// Four consecutive frames as integer samples on the 16-bit scale, left and right rows (the same
// row twice for mono).
template <int Channels, int Bits>
inline void Load4(const uint8_t* s, __m128i& l, __m128i& r) {
  if constexpr (Bits == 16 && Channels == 1) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
    l = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    r = l;
  } else if constexpr (Bits == 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    l = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
    r = _mm_srai_epi32(v, 16);
  } else if constexpr (Channels == 1) {
    int32_t w;
    std::memcpy(&w, s, 4);
    __m128i z = _mm_setzero_si128();
    __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), z), z);
    l = _mm_slli_epi32(_mm_sub_epi32(v, _mm_set1_epi32(128)), 8);
    r = l;
  } else {
    __m128i z = _mm_setzero_si128();
    __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), z);
    __m128i bias = _mm_set1_epi32(128);
    l = _mm_slli_epi32(_mm_sub_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFFFF)), bias), 8);
    r = _mm_slli_epi32(_mm_sub_epi32(_mm_srli_epi32(v, 16), bias), 8);
  }
}

// Four pairs of a frame and the frame after it, stored one after the other as they are in the
// buffer, as integer samples on the 16-bit scale.
template <int Channels, int Bits>
inline void Pairs4(const uint8_t* p, __m128i& l0, __m128i& l1, __m128i& r0, __m128i& r1) {
  if constexpr (Bits == 16 && Channels == 1) {
    // A dword per pair: the frame in the low half, the next in the high half.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    l0 = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
    l1 = _mm_srai_epi32(v, 16);
    r0 = l0;
    r1 = l1;
  } else if constexpr (Bits == 16) {
    // A qword per pair: left and right of the frame, then of the next.
    __m128i a = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _MM_SHUFFLE(3, 1, 2, 0));
    __m128i b = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), _MM_SHUFFLE(3, 1, 2, 0));
    __m128i f0 = _mm_unpacklo_epi64(a, b), f1 = _mm_unpackhi_epi64(a, b);
    l0 = _mm_srai_epi32(_mm_slli_epi32(f0, 16), 16);
    r0 = _mm_srai_epi32(f0, 16);
    l1 = _mm_srai_epi32(_mm_slli_epi32(f1, 16), 16);
    r1 = _mm_srai_epi32(f1, 16);
  } else {
    // 8-bit, unsigned around 128: a word (mono) or a dword (stereo) per pair.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if constexpr (Channels == 1) v = _mm_unpacklo_epi16(v, _mm_setzero_si128());
    const __m128i byte = _mm_set1_epi32(0xFF), bias = _mm_set1_epi32(128);
    auto at = [&](int shift) {
      return _mm_slli_epi32(_mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(v, shift), byte), bias), 8);
    };
    l0 = at(0);
    if constexpr (Channels == 1) {
      l1 = at(8);
      r0 = l0;
      r1 = l1;
    } else {
      r0 = at(8);
      l1 = at(16);
      r1 = at(24);
    }
  }
}
#endif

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

// Adds `frames` output frames of this buffer to the output rows outLeft and outRight, resampling
// linearly from the buffer's frequency to the mix rate. Called with the mixer's lock held. Four
// output frames at a time go straight into the output; the rest are resampled into planar
// scratch rows, then weighted and added in one pass. Both give the same sums, bit for bit.
template <int Channels, int Bits>
void SoundBuffer::MixInto(float* outLeft, float* outRight, uint32_t frames, float* rowLeft, float* rowRight,
                          uint8_t* gather) {
  constexpr uint32_t kFrame = Channels * Bits / 8;
  constexpr uint32_t kRight = Channels == 2 ? Bits / 8 : 0;
  const uint8_t* src = samples_->data();
  const uint64_t end = static_cast<uint64_t>(frameCount_) << 32;
  const uint64_t step = (static_cast<uint64_t>(frequency_) << 32) / kMixRate;
  uint64_t pos = position_;
  uint32_t done = 0;
  const float gl = gainLeft_, gr = gainRight_;
  // Weights and adds rows [from, from + n) into the output.
  auto flush = [&](uint32_t from, uint32_t n) {
    Accumulate(outLeft + from, outRight + from, rowLeft + from, (Channels == 2 ? rowRight : rowLeft) + from, n, gl, gr);
  };
#if defined(__SSE2__)
  const __m128 vl = _mm_set1_ps(gl), vr = _mm_set1_ps(gr);
#endif
  auto interpolate = [&](const uint8_t* s, const uint8_t* next, uint32_t at) {
    float f = static_cast<float>(static_cast<uint32_t>(pos) >> 8) * (1.0f / 16777216.0f);
    float l0 = Sample<Bits>(s), l1 = Sample<Bits>(next);
    rowLeft[at] = l0 + (l1 - l0) * f;
    if constexpr (Channels == 2) {
      float r0 = Sample<Bits>(s + kRight), r1 = Sample<Bits>(next + kRight);
      rowRight[at] = r0 + (r1 - r0) * f;
    }
  };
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
    const uint32_t left = frames - done;
    const uint32_t idx = static_cast<uint32_t>(pos >> 32);
    const uint32_t frac = static_cast<uint32_t>(pos);
    if (step == kOne && frac == 0) {
      // At the mix rate on a whole frame: the samples as they are.
      uint32_t n = std::min(left, frameCount_ - idx);
      const uint8_t* s = src + static_cast<size_t>(idx) * kFrame;
      uint32_t i = 0;
#if defined(__SSE2__)
      for (; i + 4 <= n; i += 4, s += 4 * kFrame) {
        __m128i l, r;
        Load4<Channels, Bits>(s, l, r);
        Add4(outLeft + done + i, outRight + done + i, _mm_cvtepi32_ps(l), _mm_cvtepi32_ps(r), vl, vr);
      }
#endif
      const uint32_t tail = i;
      for (; i < n; ++i, s += kFrame) {
        rowLeft[done + i] = Sample<Bits>(s);
        if constexpr (Channels == 2) rowRight[done + i] = Sample<Bits>(s + kRight);
      }
      flush(done + tail, n - tail);
      pos += static_cast<uint64_t>(n) << 32;
      done += n;
      continue;
    }
    if (step == kOne / 2 && frac == 0 && idx + 1 < frameCount_ && left >= 2) {
      // Twice the rate (22050 Hz sounds): each frame, then the midpoint to the next.
      uint32_t n = std::min(left / 2, frameCount_ - 1 - idx);
      const uint8_t* s = src + static_cast<size_t>(idx) * kFrame;
      uint32_t i = 0;
#if defined(__SSE2__)
      // Four frames and their successors at a time; the last successor read is frame idx + n.
      const __m128 halfv = _mm_set1_ps(0.5f);
      for (; i + 4 <= n; i += 4, s += 4 * kFrame) {
        __m128i la, ra, lb, rb;
        Load4<Channels, Bits>(s, la, ra);
        Load4<Channels, Bits>(s + kFrame, lb, rb);
        __m128 a = _mm_cvtepi32_ps(la), b = _mm_cvtepi32_ps(lb);
        __m128 m = _mm_mul_ps(_mm_add_ps(a, b), halfv);
        __m128 c = a, mr = m;
        if constexpr (Channels == 2) {
          c = _mm_cvtepi32_ps(ra);
          mr = _mm_mul_ps(_mm_add_ps(c, _mm_cvtepi32_ps(rb)), halfv);
        }
        const uint32_t o = done + 2 * i;
        Add4(outLeft + o, outRight + o, _mm_unpacklo_ps(a, m), _mm_unpacklo_ps(c, mr), vl, vr);
        Add4(outLeft + o + 4, outRight + o + 4, _mm_unpackhi_ps(a, m), _mm_unpackhi_ps(c, mr), vl, vr);
      }
#endif
      const uint32_t tail = i;
      for (; i < n; ++i, s += kFrame) {
        float a = Sample<Bits>(s), b = Sample<Bits>(s + kFrame);
        rowLeft[done + 2 * i] = a;
        rowLeft[done + 2 * i + 1] = (a + b) * 0.5f;
        if constexpr (Channels == 2) {
          float c = Sample<Bits>(s + kRight), d = Sample<Bits>(s + kFrame + kRight);
          rowRight[done + 2 * i] = c;
          rowRight[done + 2 * i + 1] = (c + d) * 0.5f;
        }
      }
      flush(done + 2 * tail, 2 * (n - tail));
      pos += static_cast<uint64_t>(n) << 32;
      done += 2 * n;
      continue;
    }
    const uint64_t safeEnd = end - kOne;  // below it the next frame exists
    if (pos < safeEnd) {
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, (safeEnd - pos + step - 1) / step));
      uint32_t i = 0;
#if defined(__SSE2__)
      // The pairs of frames to interpolate between first, copied in a plain loop; then four
      // output frames at a time, their fractions counted in the low words of the position.
      constexpr uint32_t kPair = 2 * kFrame;
      const uint32_t m = n & ~3u;
      for (uint32_t k = 0; k < m; ++k) {
        std::memcpy(gather + k * kPair, src + static_cast<size_t>((pos + k * step) >> 32) * kFrame, kPair);
      }
      const __m128i stepLow = _mm_set1_epi32(static_cast<int32_t>(4 * step));
      __m128i low = _mm_setr_epi32(static_cast<int32_t>(pos), static_cast<int32_t>(pos + step),
                                   static_cast<int32_t>(pos + 2 * step), static_cast<int32_t>(pos + 3 * step));
      pos += m * step;
      const __m128 scale = _mm_set1_ps(1.0f / 16777216.0f);
      for (; i < m; i += 4) {
        __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(low, 8)), scale);
        low = _mm_add_epi32(low, stepLow);
        __m128i a0, a1, b0, b1;
        Pairs4<Channels, Bits>(gather + i * kPair, a0, a1, b0, b1);
        auto lerp = [&](__m128i u, __m128i v) {
          __m128 x = _mm_cvtepi32_ps(u), y = _mm_cvtepi32_ps(v);
          return _mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(y, x), f));
        };
        __m128 l = lerp(a0, a1);
        Add4(outLeft + done + i, outRight + done + i, l, Channels == 2 ? lerp(b0, b1) : l, vl, vr);
      }
#endif
      const uint32_t tail = i;
      for (; i < n; ++i) {
        const uint8_t* s = src + static_cast<size_t>(pos >> 32) * kFrame;
        interpolate(s, s + kFrame, done + i);
        pos += step;
      }
      flush(done + tail, n - tail);
      done += n;
      continue;
    }
    // The last frame: interpolate towards the first when looping, else hold it.
    const uint8_t* s = src + static_cast<size_t>(idx) * kFrame;
    interpolate(s, looping_ ? src : s, done);
    flush(done, 1);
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
  accumulator_.resize(4 * kChunkFrames);
  gather_.resize(kChunkFrames);
  while (frames > 0) {
    uint32_t n = std::min(frames, kChunkFrames);
    float* acc = accumulator_.data();
    float* accRight = acc + kChunkFrames;
    float* rowLeft = acc + 2 * kChunkFrames;
    float* rowRight = rowLeft + kChunkFrames;
    std::fill(acc, acc + n, 0.0f);
    std::fill(accRight, accRight + n, 0.0f);
    for (SoundBuffer* b : buffers_) {
      // Silent buffers still advance, so they end when they would have been heard to.
      if (!b->playing_) continue;
      switch (b->format_.channels * 100 + b->format_.bits) {
        case 108:
          b->MixInto<1, 8>(acc, accRight, n, rowLeft, rowRight, reinterpret_cast<uint8_t*>(gather_.data()));
          break;
        case 116:
          b->MixInto<1, 16>(acc, accRight, n, rowLeft, rowRight, reinterpret_cast<uint8_t*>(gather_.data()));
          break;
        case 208:
          b->MixInto<2, 8>(acc, accRight, n, rowLeft, rowRight, reinterpret_cast<uint8_t*>(gather_.data()));
          break;
        default:
          b->MixInto<2, 16>(acc, accRight, n, rowLeft, rowRight, reinterpret_cast<uint8_t*>(gather_.data()));
          break;
      }
    }
    uint32_t i = 0;
#if defined(__SSE2__)
    // Interleaved, rounded to nearest and saturated, as the scalar tail does.
    for (; i + 4 <= n; i += 4) {
      __m128 l = _mm_loadu_ps(acc + i), r = _mm_loadu_ps(accRight + i);
      __m128i a = _mm_cvtps_epi32(_mm_unpacklo_ps(l, r));
      __m128i b = _mm_cvtps_epi32(_mm_unpackhi_ps(l, r));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(a, b));
    }
#endif
    for (; i < n; ++i) {
      out[2 * i] = static_cast<int16_t>(std::lrintf(std::clamp(acc[i], -32768.0f, 32767.0f)));
      out[2 * i + 1] = static_cast<int16_t>(std::lrintf(std::clamp(accRight[i], -32768.0f, 32767.0f)));
    }
    out += 2 * n;
    frames -= n;
  }
}

}  // namespace platform
