/*
 * Turns picture bytes into GPU textures and draws sprite vertices with them. Load sends a cube
 * request for a plain file to LoadCubeFile; other sources go through ReadResource to
 * CreateFromMemory, which probes the header, builds the levels and creates the texture. The stored
 * size and bytes per pixel also serve as the record of what was charged, so Release must refund
 * before Init resets them. The load flags are kept after success and later choose the blend mode
 * when drawing.
 */
#include "engine/graphics/Texture.h"

#include <vector>

#include "engine/archive/DataLink.h"
#include "engine/archive/FileUtil.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/ResourceRead.h"
#include "engine/log/LogSystem.h"
#include "platform/image/Image.h"

namespace {

uint32_t BigEndian16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }
int32_t LittleEndian32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

bool SizeOk(int64_t w, int64_t h) {
  return w >= 1 && h >= 1 && w <= platform::kMaxImageSize && h <= platform::kMaxImageSize;
}

uint64_t Footprint(int32_t w, int32_t h, int32_t bpp) {
  return static_cast<uint64_t>(static_cast<uint32_t>(w)) * static_cast<uint32_t>(h) * static_cast<uint32_t>(bpp);
}

}  // namespace

bool ProbeImageSize(const uint8_t* d, size_t size, int32_t* width, int32_t* height) {
  if (!d || size < 2) return false;
  // 64 bits let the height be negated even when it is the lowest 32-bit value.
  int64_t w = 0, h = 0;
  if (d[0] == 'B' && d[1] == 'M') {
    // The last field read is four bytes at offset 22, so 26 bytes are needed.
    if (size < 26) return false;
    w = LittleEndian32(d + 18);
    h = LittleEndian32(d + 22);
    if (h < 0) h = -h;  // a top-down picture
  } else if (d[0] == 0xFF && d[1] == 0xD8) {
    size_t pos = 2;
    bool found = false;
    // Walks the JPEG segments until a frame header. A segment's length counts its own two bytes
    // but not the marker, so the step is length + 2: from position 2, a length of 16 leads to 20.
    // The step is at least 2, so the loop ends.
    while (!found) {
      if (pos + 2 > size || d[pos] != 0xFF) return false;
      uint8_t marker = d[pos + 1];
#if defined(VKE_VIEWER)
      bool frame = marker == 0xC0;
#else
      // Baseline and progressive frames are both accepted here; the viewer stops only at baseline
      // ones.
      bool frame = marker == 0xC0 || marker == 0xC2;
#endif
      if (frame) {
        // Marker, length and precision take five bytes, then come height and width of two bytes
        // each, height first.
        if (pos + 9 > size) return false;
        h = BigEndian16(d + pos + 5);
        w = BigEndian16(d + pos + 7);
        found = true;
      } else {
        if (pos + 4 > size) return false;
        pos += BigEndian16(d + pos + 2) + 2;
      }
    }
  } else {
    return false;
  }
  if (!SizeOk(w, h)) return false;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

CTexture::CTexture() { Init(); }

CTexture::~CTexture() { Release(); }

void CTexture::Init() {
  texture_.reset();
  cube_.reset();
  flags_ = 0;
  // With 0 bytes per pixel the footprint is 0, so releasing an empty texture refunds nothing.
  width_ = height_ = 1;
  bytesPerPixel_ = 0;
}

void CTexture::Release() {
  g_Graphics.GetDisplayModes().RefundTexture(Footprint(width_, height_, bytesPerPixel_));
  Init();
}

int32_t CTexture::Load(CDataLink* archive, const char* name, int32_t id, uint32_t flags) {
  // Only plain files can become cubes; an archive entry with kTexCube set takes the 2D path.
  if ((!archive || (flags & kTexPlainFile)) && (flags & kTexCube)) return LoadCubeFile(name, flags);
  // An archive entry stays cached in the archive; a plain file's block is freed on return.
  ResourceBytes source;
  if (!ReadResource(archive, flags & kTexPlainFile, "画像ファイル", name, id, &source)) return 0;
  return CreateFromMemory(source.data, source.size, flags);
}

int32_t CTexture::LoadFile(const char* name, uint32_t flags) { return Load(nullptr, name, 0, flags | kTexPlainFile); }

int32_t CTexture::CreateFromMemory(const void* bytes, int32_t size, uint32_t flags) {
  if (texture_) {
    g_Log.Printf(0, "既にこのオブジェクトには読み込み済みです。\n");
    return 1;
  }
  // The key is opaque black unless a flag names another colour; if several are set, green wins,
  // then red, blue and white.
  bool keyed = !(flags & kTexNoColourKey);
  uint32_t key = 0xFF000000;
  if (flags & kTexKeyGreen)
    key = 0xFF00FF00;
  else if (flags & kTexKeyRed)
    key = 0xFFFF0000;
  else if (flags & kTexKeyBlue)
    key = 0xFF0000FF;
  else if (flags & kTexKeyWhite)
    key = 0xFFFFFFFF;

  const auto* data = static_cast<const uint8_t*>(bytes);
  size_t n = size > 0 ? static_cast<size_t>(size) : 0;
  int32_t w = 0, h = 0;
  if (!ProbeImageSize(data, n, &w, &h)) {
    g_Log.Printf(0, "未知フォーマットです。\n");
    return 0;
  }
  // A reduction never takes a side below one pixel.
  if (flags & kTexHalf) {
    // Integer halving would turn a side of 1 into 0, so it stays 1; a side of 5 becomes 2.
    w = w / 2 > 0 ? w / 2 : 1;
    h = h / 2 > 0 ? h / 2 : 1;
  } else if (flags & kTexQuarter) {
    w = w / 4 > 0 ? w / 4 : 1;
    h = h / 4 > 0 ? h / 4 : 1;
  }
  width_ = w;
  height_ = h;
  // A colour key needs an alpha channel and so the 32-bit format; without one, 16 bits per pixel
  // do.
  bytesPerPixel_ = keyed ? 4 : 2;

  platform::TextureBuild build;
  build.width = w;
  build.height = h;
#if defined(VKE_VIEWER)
  build.fullMipChain = true;
#else
  build.fullMipChain = (flags & kTexMipChain) != 0;
#endif
  build.format = keyed ? platform::kFmtA8R8G8B8 : platform::kFmtR5G6B5;
  build.useColourKey = keyed;
  build.colourKey = key;
  std::vector<platform::PixelImage> levels;
  platform::GpuDevice* device = g_Graphics.GetDevice();
  std::unique_ptr<platform::GpuTexture> created;
  if (device && platform::BuildTextureLevels(data, n, build, levels)) created = device->CreateTexture(levels);

  // Charged whether or not the creation worked; Release refunds it.
  g_Graphics.GetDisplayModes().ChargeTexture(Footprint(width_, height_, bytesPerPixel_));
  if (!created) {
    g_Log.Printf(0, "テクスチャの作成失敗\n");
    return 0;
  }
  // The upload leaves stage 0 bound as it was, so the graphics object's texture cache stays
  // true; whoever draws with this texture binds it.
  texture_ = std::move(created);
  flags_ = flags;
  return 1;
}

int32_t CTexture::LoadCubeFile(const char* name, uint32_t) {
  void* bytes = nullptr;
  int32_t size = name ? ReadWholeFile(&bytes, name) : 0;
  if (size <= 0) return 0;
  int32_t r = CreateCube(bytes, size);
  FreeWholeFile(bytes);
  return r;
}

// Builds one 128 x 128 picture and puts it on five faces; the negative Y face keeps what creation
// gave it. An unreadable picture still returns 1.
int32_t CTexture::CreateCube(const void* bytes, int32_t size) {
  if (cube_) {
    g_Log.Printf(0, "既にこのオブジェクトには読み込み済みです。\n");
    return 1;
  }
  constexpr int32_t kEdge = 128;
  platform::GpuDevice* device = g_Graphics.GetDevice();
  std::unique_ptr<platform::GpuTexture> cube =
      device ? device->CreateCubeTexture(kEdge, platform::kFmtX8R8G8B8) : nullptr;
  if (!cube) {
    g_Log.Printf(0, "キューブテクスチャの作成失敗\n");
    return 0;
  }
  platform::TextureBuild build;
  build.width = build.height = kEdge;
  build.format = platform::kFmtX8R8G8B8;
  build.pointFilter = true;
  std::vector<platform::PixelImage> levels;
  // A picture that cannot be read leaves the faces as created.
  if (platform::BuildTextureLevels(static_cast<const uint8_t*>(bytes), size > 0 ? static_cast<size_t>(size) : 0, build,
                                   levels)) {
    const int32_t faces[] = {platform::kCubePosY, platform::kCubePosX, platform::kCubeNegX, platform::kCubePosZ,
                             platform::kCubeNegZ};
    for (int32_t f : faces) device->UpdateCubeFace(cube.get(), f, levels[0]);
  }
  cube_ = std::move(cube);
  return 1;
}

// A cube texture takes precedence over a 2D one.
void CTexture::Bind() { g_Graphics.SetTexture(cube_ ? cube_.get() : texture_.get()); }

int32_t CTexture::DrawVertices(platform::GpuDevice* device, const platform::Matrix* world, const SpriteVertex* vertices,
                               int32_t shape) {
  if (!device) device = g_Graphics.GetDevice();
  if (!device || !vertices) return 0;
  g_Graphics.SetInScene(1);
  platform::Matrix identity;
  platform::MatrixIdentity(&identity);
  device->SetTransform(platform::kTsWorld, world ? *world : identity);
  Bind();
  g_Graphics.SetBlendMode(flags_);
  // A fan of n triangles uses n + 2 vertices. Four triangles take 6 and 128 take 130, which is why
  // the second fans start at 6 and 130. These offsets must match the layouts built by
  // CObject3D::SetSpriteRect.
  auto fan = [&](int32_t first, uint32_t triangles) {
    device->DrawPrimitiveUp(platform::kPrimTriangleFan, triangles, vertices + first, sizeof(SpriteVertex));
  };
  switch (shape) {
    case 0:
    case 1:
    case 2: fan(0, 2); break;
    case 11:
      fan(0, 4);
      fan(6, 4);
      break;
    case 12:
      fan(0, 128);
      fan(130, 128);
      break;
    case 13: fan(0, 128); break;
    case 16:
      fan(0, 2);
      fan(4, 2);
      break;
    default: break;
  }
  return 0;
}

int32_t CTexture::GetWidth(int32_t* out) const {
  if (out) *out = width_;
  return width_;
}

int32_t CTexture::GetHeight(int32_t* out) const {
  if (out) *out = height_;
  return height_;
}
