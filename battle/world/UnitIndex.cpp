#include "battle/world/UnitIndex.h"

#include <algorithm>

#include "battle/world/BattlePart.h"

static_assert(kUnitIndexSlots == kUnitPoolSize);

CUnitIndex g_UnitIndex;

void CUnitIndex::Begin(int32_t count) {
  if (!enabled_) return;
  for (int32_t l = 0; l < kLists; ++l) {
    size_[l] = 0;
    std::fill(member_[l], member_[l] + kUnitIndexSlots, false);
  }
  for (int32_t i = 0; i < touchedCount_; ++i) isTouched_[touched_[i]] = false;
  touchedCount_ = 0;
  // Appended in slot order, so the lists come out sorted.
  const CUnit* units = g_BattlePart.units;
  for (int32_t slot = 0; slot < count && slot < kUnitIndexSlots; ++slot) {
    const CUnit& u = units[slot];
    if (u.definition.attributeBits & kUnitAttrLarge) {
      member_[kLarge][slot] = true;
      slots_[kLarge][size_[kLarge]++] = static_cast<int16_t>(slot);
    }
    if (u.attributes & kUnitAttrTargetable) {
      member_[kTargetable][slot] = true;
      slots_[kTargetable][size_[kTargetable]++] = static_cast<int16_t>(slot);
    }
  }
  active_ = true;
  effectsFull_ = false;
}

void CUnitIndex::End() {
  active_ = false;
  effectsFull_ = false;
}

void CUnitIndex::Touch(int32_t slot) {
  if (!active_ || slot < 0 || slot >= kUnitIndexSlots || isTouched_[slot]) return;
  isTouched_[slot] = true;
  touched_[touchedCount_++] = static_cast<int16_t>(slot);
}

void CUnitIndex::Set(List list, int32_t slot, bool member) {
  if (member_[list][slot] == member) return;
  member_[list][slot] = member;
  int16_t* s = slots_[list];
  int16_t* end = s + size_[list];
  int16_t* at = std::lower_bound(s, end, static_cast<int16_t>(slot));
  if (member) {
    std::copy_backward(at, end, end + 1);
    *at = static_cast<int16_t>(slot);
    ++size_[list];
  } else {
    std::copy(at + 1, end, at);
    --size_[list];
  }
}

void CUnitIndex::Read(int32_t slot) {
  const CUnit& u = g_BattlePart.units[slot];
  Set(kLarge, slot, (u.definition.attributeBits & kUnitAttrLarge) != 0);
  Set(kTargetable, slot, (u.attributes & kUnitAttrTargetable) != 0);
}

// The code that takes a slot writes its attributes before any search runs, so reading them
// once at the next search keeps the lists whole.
void CUnitIndex::Settle() {
  for (int32_t i = 0; i < touchedCount_; ++i) {
    const int32_t slot = touched_[i];
    isTouched_[slot] = false;
    Read(slot);
  }
  touchedCount_ = 0;
}

bool CUnitIndex::Contains(List list, int32_t slot) {
  if (!active_) return true;
  Settle();
  return slot >= 0 && slot < kUnitIndexSlots && member_[list][slot];
}
