/*
 * Builds and splits numbers byte by byte with the lowest byte first, so the result depends on
 * neither the host's byte order nor the alignment of the pointer. ByteReader and ByteWriter walk a
 * block that the caller owns and must keep alive. Their typed calls go through a size check that
 * moves the position before the access, which is why the data is then found at pos_ minus the
 * field's size. A failed check sets a flag that stays set, so a caller can run a whole sequence
 * and ask Failed() once at the end.
 */
#pragma once
// Little-endian field access for records stored in files or sent on the wire.
#include <cstdint>
#include <cstring>

namespace platform {

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  // The casts come before the shifts: p[3] promoted to int and shifted by 24 would run into the
  // sign bit from 0x80 on.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(GetU16(p)); }
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
inline float GetF32(const uint8_t* p) {
  uint32_t u = GetU32(p);
  float f;
  // The bits are copied, since reading the integer through a float pointer would break the
  // aliasing rules.
  std::memcpy(&f, &u, 4);
  return f;
}

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutI16(uint8_t* p, int16_t v) { PutU16(p, static_cast<uint16_t>(v)); }
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }
inline void PutF32(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutU32(p, u);
}

// Sequential reader and writer over a fixed block; offsets are checked against the size.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Subtracting on the right keeps a huge n from wrapping, as pos_ + n could. With size 4 and
  // position 3, Has(2) tests 2 <= 1 and refuses.
  bool Has(size_t n) const { return pos_ <= size_ && n <= size_ - pos_; }
  uint8_t U8() { return Has(1) ? data_[pos_++] : (fail_ = true, 0); }
  uint16_t U16() { return Take(2) ? GetU16(data_ + pos_ - 2) : 0; }
  uint32_t U32() { return Take(4) ? GetU32(data_ + pos_ - 4) : 0; }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() { return Take(4) ? GetF32(data_ + pos_ - 4) : 0.0f; }
  // A failed read zeroes the whole output, so the caller finds no stale bytes there.
  void Bytes(void* out, size_t n) {
    if (Take(n))
      std::memcpy(out, data_ + pos_ - n, n);
    else
      std::memset(out, 0, n);
  }
  void Skip(size_t n) { Take(n); }
  size_t Pos() const { return pos_; }
  bool Failed() const { return fail_; }

 private:
  // A refused read leaves the position alone, so a smaller one after it can still succeed: in a
  // 3-byte block U32 gives 0, then U16 gives the first two bytes, and Failed() stays true.
  bool Take(size_t n) {
    if (!Has(n)) {
      fail_ = true;
      return false;
    }
    pos_ += n;
    return true;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool fail_ = false;
};

class ByteWriter {
 public:
  ByteWriter(uint8_t* data, size_t size) : data_(data), size_(size) {}
  void U8(uint8_t v) {
    if (Take(1)) data_[pos_ - 1] = v;
  }
  void U16(uint16_t v) {
    if (Take(2)) PutU16(data_ + pos_ - 2, v);
  }
  void U32(uint32_t v) {
    if (Take(4)) PutU32(data_ + pos_ - 4, v);
  }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v) {
    if (Take(4)) PutF32(data_ + pos_ - 4, v);
  }
  void Bytes(const void* in, size_t n) {
    if (Take(n)) std::memcpy(data_ + pos_ - n, in, n);
  }
  size_t Pos() const { return pos_; }
  bool Failed() const { return fail_; }

 private:
  // A field that does not fit is dropped whole; no part of it is written.
  bool Take(size_t n) {
    if (pos_ > size_ || n > size_ - pos_) {
      fail_ = true;
      return false;
    }
    pos_ += n;
    return true;
  }
  uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool fail_ = false;
};

}  // namespace platform
