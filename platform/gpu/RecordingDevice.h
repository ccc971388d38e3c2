#pragma once
// The test backend of the graphics device: no display, every state write and draw kept as a
// call record, the resulting state readable, and an adapter whose modes, depth formats and
// failures a test scripts.
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/gpu/GpuDevice.h"

namespace platform {

enum class GpuCallKind {
  RenderState,
  TextureStageState,
  SamplerState,
  Transform,
  Light,
  LightEnable,
  Material,
  Texture,
  Fvf,
  BeginScene,
  EndScene,
  Clear,
  Draw,
  DrawIndexed,
  Text,
  CreateTexture,
  CreateCube,
  CubeFace,
  Present,
  Reset,
};

struct GpuCall {
  explicit GpuCall(GpuCallKind k) : kind(k) {}
  GpuCallKind kind;
  uint32_t a = 0;      // state, stage or sampler, transform, light index, clear flags, primitive type
  uint32_t b = 0;      // type within a stage or sampler, primitive count
  uint32_t value = 0;  // state value, colour, fvf
  float z = 0;
  Matrix matrix{};
  const GpuTexture* texture = nullptr;
  std::vector<uint8_t> vertices;  // copy of the vertex data of a draw
  std::vector<uint16_t> indices;
  TextDraw text;  // pointers are cleared; the strings below hold the text
  std::string face, line;
};

class RecordingTexture : public GpuTexture {
 public:
  RecordingTexture(bool cube, const std::vector<PixelImage>& levels);
  std::vector<PixelImage> levels;  // for a cube: the six faces
};

class RecordingDevice : public GpuDevice {
 public:
  explicit RecordingDevice(const PresentParams& params);

  void SetRenderState(uint32_t state, uint32_t value) override;
  void SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
  void SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override;
  void SetTransform(uint32_t which, const Matrix& m) override;
  void SetLight(uint32_t index, const Light& light) override;
  void LightEnable(uint32_t index, bool on) override;
  void SetMaterial(const Material& material) override;
  void SetTexture(uint32_t stage, GpuTexture* texture) override;
  void SetFvf(uint32_t fvf) override;
  void BeginScene() override;
  void EndScene() override;
  void Clear(uint32_t flags, uint32_t colour, float z) override;
  void DrawPrimitiveUp(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) override;
  void DrawIndexedPrimitiveUp(uint32_t type, uint32_t minIndex, uint32_t vertexCount, uint32_t primitiveCount,
                              const uint16_t* indices, const void* vertices, uint32_t stride) override;
  void DrawText(const TextDraw& text) override;
  std::unique_ptr<GpuTexture> CreateTexture(const std::vector<PixelImage>& levels) override;
  std::unique_ptr<GpuTexture> CreateCubeTexture(int32_t edge, uint32_t format) override;
  bool UpdateCubeFace(GpuTexture* cube, int32_t face, const PixelImage& image) override;
  DeviceCaps GetCaps() override { return caps; }

  // The calls of a kind, in order; and the count of calls of a kind.
  std::vector<const GpuCall*> Calls(GpuCallKind kind) const;
  size_t Count(GpuCallKind kind) const;
  // Empties the record; the draws' copies keep their room for the next frame's.
  void ClearCalls();

  std::vector<GpuCall> calls;
  // The resulting state.
  std::array<uint32_t, kRsCount> renderState{};
  std::array<uint32_t, kTssCount> stageState{};
  std::array<uint32_t, kSampCount> samplerState{};
  Matrix world{}, view{}, projection{};
  Light light{};
  bool lightEnabled = false;
  Material material{};
  GpuTexture* texture = nullptr;
  uint32_t fvf = 0;
  int32_t sceneDepth = 0;  // BeginScene minus EndScene
  int32_t presents = 0, resets = 0;
  DeviceCaps caps;
  bool failTextureCreation = false;

 protected:
  void PresentImpl() override;
  void ResetImpl(const PresentParams& params) override;

 private:
  void Defaults();
  std::vector<std::vector<uint8_t>> spareVertices_;
  std::vector<std::vector<uint16_t>> spareIndices_;
  size_t nextVertices_ = 0, nextIndices_ = 0;
};

class RecordingSystem : public GpuSystem {
 public:
  RecordingSystem();
  int32_t GetModeCount(uint32_t format) override;
  bool GetMode(uint32_t format, int32_t index, DisplayMode* out) override;
  bool GetDesktopMode(DisplayMode* out) override;
  bool CheckDepthStencilMatch(uint32_t backBufferFormat, uint32_t depthFormat) override;
  DeviceCaps GetDeviceCaps() override { return caps; }
  std::unique_ptr<GpuDevice> CreateDevice(const PresentParams& params, bool hardwareVertexProcessing) override;

  // Script: the modes the adapter lists (in order, any format), the desktop, the depth
  // formats that match, the caps, and which device creations fail.
  std::vector<DisplayMode> modes;
  DisplayMode desktop;
  std::set<uint32_t> depthMatches;
  DeviceCaps caps;
  bool failHardware = false, failSoftware = false;
  // What was asked.
  std::vector<PresentParams> created;
  std::vector<bool> createdHardware;
  RecordingDevice* lastDevice = nullptr;
};

}  // namespace platform
