/*
 * Flies a temporary unit through 149 fixed flight steps from bit-exact start values and checks
 * whether the floating-point result matches recorded bits. The verdict goes to the log, to
 * g_FpuResult and to the caller.
 */
#include <bit>
#include <memory>

#include "battle/units/Unit.h"
#include "engine/log/LogSystem.h"
#include "game/frame/FrameStep.h"

int32_t TestFpu() {
  auto unit = std::make_unique<CUnit>();
  unit->SetPosition(std::bit_cast<float>(0x3E1837F8u), std::bit_cast<float>(0x3F958106u),
                    std::bit_cast<float>(0xBF8CE33Cu));
  unit->SetDirection(std::bit_cast<float>(0xBF800000u), std::bit_cast<float>(0xBE5A1CACu),
                     std::bit_cast<float>(0x3F711BE9u));
  unit->SetSpeed(std::bit_cast<float>(0x3F70A3D7u));
  for (int i = 0; i < 149; ++i) unit->IntegrateFlight(0.2f, 0.2f, 0.002f, 0);
  platform::Vector3 p = unit->GetWorldPosition();
  // Replays reproduce only when the arithmetic lands on the recorded bits exactly.
  bool normal = std::bit_cast<uint32_t>(p.z) == 0xBF8CE33Cu;
  g_Log.Printf(1, normal ? "FPUテスト( %f , %f , %f ) ... [正常]？\n" : "FPUテスト( %f , %f , %f ) ... [注意]？\n", p.x,
               p.y, p.z);
  g_FpuResult = normal ? kFpuNormal : kFpuCaution;
  return g_FpuResult;
}
