#pragma once
// The engine's texture record: one 2D or cube texture made from a BMP or JPEG held in the
// archive or in a plain file, with the load flags that choose its colour key, size, mip chain
// and blend mode. Every texture is charged to the graphics object's texture memory budget.
#include <cstdint>
#include <memory>

#include "engine/Build.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/math/Math.h"

class CDataLink;

// Load flags.
constexpr uint32_t kTexNoColourKey = 0x2;
constexpr uint32_t kTexBlendAdd = 0x4;
constexpr uint32_t kTexBlendInvDest = 0x8;
constexpr uint32_t kTexBlendDarken = 0x10;
constexpr uint32_t kTexKeyGreen = 0x100;
constexpr uint32_t kTexKeyRed = 0x200;
constexpr uint32_t kTexKeyBlue = 0x400;
constexpr uint32_t kTexKeyWhite = 0x800;
#if defined(VKE_VIEWER)
constexpr uint32_t kTexHalf = 0x1000;
constexpr uint32_t kTexQuarter = 0x2000;
#else
constexpr uint32_t kTexHalf = 0x2000;
constexpr uint32_t kTexQuarter = 0x4000;
#endif
constexpr uint32_t kTexCube = 0x10000;
constexpr uint32_t kTexMipChain = 0x400000;
constexpr uint32_t kTexPlainFile = 0x1000000;

// Vertex of sprites and shapes (format 0x142).
struct SpriteVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(SpriteVertex) == 24, "sprite vertex is 24 bytes");

// Width and height from a picture's header (BMP info header, JPEG frame marker), every read
// checked against the size; sizes outside 1 to 8192 fail. False for any other data.
bool ProbeImageSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

class CTexture {
 public:
  CTexture();
  ~CTexture();
  CTexture(const CTexture&) = delete;
  CTexture& operator=(const CTexture&) = delete;

  void Init();
  void Release();
  // 1 loaded (or already loaded), 0 failed.
  int32_t Load(CDataLink* archive, const char* name, int32_t id, uint32_t flags);
  int32_t LoadFile(const char* name, uint32_t flags);
  int32_t CreateFromMemory(const void* bytes, int32_t size, uint32_t flags);
  int32_t LoadCubeFile(const char* name, uint32_t flags);
  int32_t CreateCube(const void* bytes, int32_t size);
  void Bind();
  // Draws a sprite's vertex list as the shape's triangle fans. Returns 0.
  int32_t DrawVertices(platform::GpuDevice* device, const platform::Matrix* world, const SpriteVertex* vertices,
                       int32_t shape);

  uint32_t GetFlags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  int32_t GetWidth(int32_t* out = nullptr) const;
  int32_t GetHeight(int32_t* out = nullptr) const;
  int32_t GetBytesPerPixel() const { return bytesPerPixel_; }
  platform::GpuTexture* GetTexture() const { return texture_.get(); }
  platform::GpuTexture* GetCubeTexture() const { return cube_.get(); }
  bool IsLoaded() const { return texture_ || cube_; }

 private:
  std::unique_ptr<platform::GpuTexture> texture_;
  std::unique_ptr<platform::GpuTexture> cube_;
  uint32_t flags_ = 0;
  int32_t width_ = 1;
  int32_t height_ = 1;
  int32_t bytesPerPixel_ = 0;
};
