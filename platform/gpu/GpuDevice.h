#pragma once
// The graphics device the engine draws through: fixed-function state, transforms, one light,
// textures, immediate draws and text on the back buffer. Two backends share this interface:
// OpenGL 2.1 (GlDevice.cpp) and a recording device that keeps every call as data
// (RecordingDevice.h). Which one a program gets is decided once, by the system factory.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/GpuTypes.h"

namespace platform {

// Pixels of one picture level, top row first, rows packed: 4 bytes per pixel (ARGB words,
// little-endian) for formats 21 and 22, 2 bytes (R5G6B5 words) for format 23.
struct PixelImage {
  int32_t width = 0, height = 0;
  uint32_t format = kFmtA8R8G8B8;
  std::vector<uint8_t> bytes;
};
uint32_t BytesPerPixel(uint32_t format);

class GpuTexture {
 public:
  virtual ~GpuTexture() = default;
  bool IsCube() const { return cube_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Levels() const { return levels_; }
  uint32_t Format() const { return format_; }

 protected:
  bool cube_ = false;
  int32_t width_ = 0, height_ = 0, levels_ = 0;
  uint32_t format_ = kFmtUnknown;
};

// One line of text on the back buffer: (x, y) is the top left of the text cell in pixels,
// height the cell height in pixels. Face and text are CP932. The colour's alpha is ignored.
struct TextDraw {
  const char* face = "";
  int32_t height = 16;
  int32_t x = 0, y = 0;
  uint32_t colour = 0xFFFFFFFF;
  const char* text = "";
};

// Cube faces in the order +X, -X, +Y, -Y, +Z, -Z.
enum CubeFace : int32_t { kCubePosX, kCubeNegX, kCubePosY, kCubeNegY, kCubePosZ, kCubeNegZ };

class GpuDevice {
 public:
  virtual ~GpuDevice() = default;

  virtual void SetRenderState(uint32_t state, uint32_t value) = 0;
  virtual void SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
  virtual void SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
  virtual void SetTransform(uint32_t which, const Matrix& m) = 0;
  virtual void SetLight(uint32_t index, const Light& light) = 0;
  virtual void LightEnable(uint32_t index, bool on) = 0;
  virtual void SetMaterial(const Material& material) = 0;
  // A null texture turns texturing off, so the vertex colour passes.
  virtual void SetTexture(uint32_t stage, GpuTexture* texture) = 0;
  virtual void SetFvf(uint32_t fvf) = 0;

  virtual void BeginScene() = 0;
  virtual void EndScene() = 0;
  // Clears the whole target whatever the colour-write, depth-write and scissor states say.
  virtual void Clear(uint32_t flags, uint32_t colour, float z) = 0;
  virtual void DrawPrimitiveUp(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) = 0;
  // Indices are 16-bit and count from the start of the vertex data.
  virtual void DrawIndexedPrimitiveUp(uint32_t type, uint32_t minIndex, uint32_t vertexCount, uint32_t primitiveCount,
                                      const uint16_t* indices, const void* vertices, uint32_t stride) = 0;
  virtual void DrawText(const TextDraw& text) = 0;

  // levels[0] is the top level; every level has the format of levels[0]. Null on failure.
  virtual std::unique_ptr<GpuTexture> CreateTexture(const std::vector<PixelImage>& levels) = 0;
  // A cube texture of one level whose faces start black.
  virtual std::unique_ptr<GpuTexture> CreateCubeTexture(int32_t edge, uint32_t format) = 0;
  virtual bool UpdateCubeFace(GpuTexture* cube, int32_t face, const PixelImage& image) = 0;

  virtual DeviceCaps GetCaps() = 0;
  uint32_t GetAvailableTextureMem() const;
  int32_t BackBufferWidth() const { return params_.backBufferWidth; }
  int32_t BackBufferHeight() const { return params_.backBufferHeight; }

  // Present, cooperative level and reset, with the lost-device path. OpenGL never loses its
  // device; SimulateDeviceLost makes the next present fail and the cooperative level report
  // lost for `lostChecks` calls, then not-reset until Reset is called.
  int32_t Present();
  int32_t TestCooperativeLevel();
  int32_t Reset(const PresentParams& params);
  void SimulateDeviceLost(int32_t lostChecks);

  // The back buffer's pixels as ARGB words, top row first; false where there are none.
  virtual bool ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, std::vector<uint32_t>& argb);

 protected:
  virtual void PresentImpl() = 0;
  // Back to the state a new device has; textures survive.
  virtual void ResetImpl(const PresentParams& params) = 0;

  PresentParams params_;

 private:
  bool lost_ = false;
  int32_t lostChecks_ = 0;
};

// The adapter: display modes, depth formats, caps, device creation.
class GpuSystem {
 public:
  virtual ~GpuSystem() = default;
  virtual int32_t GetModeCount(uint32_t format) = 0;
  virtual bool GetMode(uint32_t format, int32_t index, DisplayMode* out) = 0;
  virtual bool GetDesktopMode(DisplayMode* out) = 0;
  virtual bool CheckDepthStencilMatch(uint32_t backBufferFormat, uint32_t depthFormat) = 0;
  virtual DeviceCaps GetDeviceCaps() = 0;
  // Null on failure.
  virtual std::unique_ptr<GpuDevice> CreateDevice(const PresentParams& params, bool hardwareVertexProcessing) = 0;
};

// The system a program gets: OpenGL unless a factory was put in place (tests put in one that
// makes recording systems). Null when the display cannot be used.
std::unique_ptr<GpuSystem> CreateGpuSystem();
using GpuSystemFactory = std::function<std::unique_ptr<GpuSystem>()>;
void SetGpuSystemFactory(GpuSystemFactory factory);
std::unique_ptr<GpuSystem> CreateOpenGlSystem();

// The texture memory the devices report as available: a setting with a fixed default, since
// OpenGL has no such query.
constexpr uint32_t kDefaultTextureMemory = 256u * 1024u * 1024u;
void SetTextureMemoryBudget(uint32_t bytes);
uint32_t TextureMemoryBudget();

}  // namespace platform
