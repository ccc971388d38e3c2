#pragma once
// Values and records of the graphics device. The numbers are the ones the engine's code and
// data use (format 22, blend 5, vertex format 0x152, ...), so engine code reads unchanged.
#include <cstdint>
#include <cstring>

#include "platform/gpu/VertexFormat.h"
#include "platform/math/Math.h"

namespace platform {

// Pixel and depth formats.
constexpr uint32_t kFmtUnknown = 0;
constexpr uint32_t kFmtR8G8B8 = 20;
constexpr uint32_t kFmtA8R8G8B8 = 21;
constexpr uint32_t kFmtX8R8G8B8 = 22;
constexpr uint32_t kFmtR5G6B5 = 23;
constexpr uint32_t kFmtX1R5G5B5 = 24;
constexpr uint32_t kFmtA1R5G5B5 = 25;
constexpr uint32_t kFmtD32 = 71;
constexpr uint32_t kFmtD24S8 = 75;
constexpr uint32_t kFmtD24X8 = 77;
constexpr uint32_t kFmtD16 = 80;

// Bytes of one vertex of the format (position, normal, colour, one coordinate pair).
uint32_t VertexStride(uint32_t fvf);

enum PrimitiveType : uint32_t {
  kPrimPointList = 1,
  kPrimLineList = 2,
  kPrimLineStrip = 3,
  kPrimTriangleList = 4,
  kPrimTriangleStrip = 5,
  kPrimTriangleFan = 6,
};
// Vertices (or indices) that primitiveCount primitives of the type use.
uint32_t PrimitiveVertexCount(uint32_t type, uint32_t primitiveCount);

enum RenderState : uint32_t {
  kRsZEnable = 7,
  kRsFillMode = 8,
  kRsShadeMode = 9,
  kRsZWriteEnable = 14,
  kRsSrcBlend = 19,
  kRsDestBlend = 20,
  kRsCullMode = 22,
  kRsAlphaBlendEnable = 27,
  kRsFogEnable = 28,
  kRsSpecularEnable = 29,
  kRsFogColor = 34,
  kRsFogTableMode = 35,
  kRsFogStart = 36,  // float bits
  kRsFogEnd = 37,    // float bits
  kRsLighting = 137,
  kRsAmbient = 139,
  kRsFogVertexMode = 140,
  kRsNormalizeNormals = 143,
  kRsCount = 256,
};

constexpr uint32_t kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3;
constexpr uint32_t kShadeFlat = 1, kShadeGouraud = 2;
constexpr uint32_t kCullNone = 1, kCullCw = 2, kCullCcw = 3;
constexpr uint32_t kFogNone = 0, kFogLinear = 3;

enum Blend : uint32_t {
  kBlendZero = 1,
  kBlendOne = 2,
  kBlendSrcColor = 3,
  kBlendInvSrcColor = 4,
  kBlendSrcAlpha = 5,
  kBlendInvSrcAlpha = 6,
  kBlendDestAlpha = 7,
  kBlendInvDestAlpha = 8,
  kBlendDestColor = 9,
  kBlendInvDestColor = 10,
};

enum TextureStageState : uint32_t {
  kTssColorOp = 1,
  kTssColorArg1 = 2,
  kTssColorArg2 = 3,
  kTssAlphaOp = 4,
  kTssAlphaArg1 = 5,
  kTssAlphaArg2 = 6,
  kTssTexCoordIndex = 11,
  kTssTextureTransformFlags = 24,
  kTssCount = 33,
};

enum TextureOp : uint32_t {
  kTopDisable = 1,
  kTopSelectArg1 = 2,
  kTopSelectArg2 = 3,
  kTopModulate = 4,
  kTopModulate2x = 5,
  kTopModulate4x = 6,
};
constexpr uint32_t kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2;
// Texture coordinate index: generate camera-space reflection vectors.
constexpr uint32_t kTciCameraSpaceReflection = 0x30000;
constexpr uint32_t kTtfCount3 = 3;

enum SamplerState : uint32_t {
  kSampAddressU = 1,
  kSampAddressV = 2,
  kSampMagFilter = 5,
  kSampMinFilter = 6,
  kSampMipFilter = 7,
  kSampCount = 14,
};
constexpr uint32_t kAddressWrap = 1, kAddressMirror = 2, kAddressClamp = 3;
constexpr uint32_t kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2;

enum TransformState : uint32_t {
  kTsView = 2,
  kTsProjection = 3,
  kTsWorld = 256,
};

// Clear flags.
constexpr uint32_t kClearTarget = 1, kClearZBuffer = 2;

// Results of Present, TestCooperativeLevel and Reset.
constexpr int32_t kGpuOk = 0;
constexpr int32_t kGpuDeviceLost = 2152;
constexpr int32_t kGpuDeviceNotReset = 2153;
constexpr int32_t kGpuFailed = -1;

struct ColorValue {
  float r, g, b, a;
};

constexpr uint32_t kLightDirectional = 3;

struct Light {
  uint32_t type = kLightDirectional;
  ColorValue diffuse{}, specular{}, ambient{};
  Vector3 position{}, direction{};
};

struct Material {
  ColorValue diffuse{}, ambient{}, specular{}, emissive{};
  float power = 0;
};

// The capabilities the engine reads.
constexpr uint32_t kCapsTextureCubeMap = 0x00000800;  // texture caps
constexpr uint32_t kCapsRasterWFog = 0x00100000;      // raster caps
struct DeviceCaps {
  uint32_t textureCaps = 0;
  uint32_t rasterCaps = 0;
  uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
};

struct DisplayMode {
  int32_t width = 0, height = 0;
  int32_t refreshRate = 0;
  uint32_t format = kFmtUnknown;
};

class Window;

struct PresentParams {
  int32_t backBufferWidth = 0, backBufferHeight = 0;
  uint32_t backBufferFormat = kFmtUnknown;
  int32_t backBufferCount = 1;
  Window* window = nullptr;
  int32_t windowed = 1;
  int32_t autoDepthStencil = 1;
  uint32_t depthStencilFormat = kFmtUnknown;
  int32_t lockableBackBuffer = 1;
};

inline uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

}  // namespace platform
