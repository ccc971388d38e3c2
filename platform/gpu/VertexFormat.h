#pragma once
// Vertex format bits, with the numeric values the engine's records use; shared by the graphics
// device and the mesh service.
#include <cstdint>

namespace platform {

constexpr uint32_t kFvfXyz = 0x002;
constexpr uint32_t kFvfNormal = 0x010;
constexpr uint32_t kFvfDiffuse = 0x040;
constexpr uint32_t kFvfTex1 = 0x100;
constexpr uint32_t kFvfMeshVertex = kFvfXyz | kFvfNormal | kFvfDiffuse | kFvfTex1;  // 0x152, 36 bytes
constexpr uint32_t kFvfSpriteVertex = kFvfXyz | kFvfDiffuse | kFvfTex1;             // 0x142, 24 bytes
constexpr uint32_t kFvfPositionTex = kFvfXyz | kFvfTex1;                            // 0x102

}  // namespace platform
