#include "battle/world/BattlePart.h"

CUnit* CBattlePart::AllocUnit() { return nullptr; }
int32_t CBattlePart::GetUnitCount() { return unitCount; }
CEffect* CBattlePart::AllocEffect() { return &effects[0]; }
CUnit* CBattlePart::LaunchObject(const LaunchRecord&) { return nullptr; }
CUnit* CBattlePart::CreateUnit(const UnitSpawnParams&) { return nullptr; }
CObject3D* CBattlePart::LoadUnitModel(CObject3D* node, int32_t, uint32_t) { return node; }
void CBattlePart::SpawnSmoke(const platform::Vector3&, const platform::Vector3&, int32_t, int32_t) {}
CEffect* CBattlePart::SpawnDebris(const platform::Vector3&, int32_t) { return nullptr; }
CEffect* CBattlePart::SpawnRing(const platform::Vector3&, const platform::Vector3&, int32_t) { return nullptr; }
CEffect* CBattlePart::SpawnFlash(const platform::Vector3&) { return nullptr; }
void CBattlePart::CountUnit(CUnit*) {}
void CBattlePart::UncountUnit(CUnit*) {}
void CBattlePart::OnUnitDestroyed(CUnit*) {}
void CBattlePart::SetLabel(CUnit*, int32_t, int32_t) {}
