#pragma once
// Slot lists kept beside the unit pool, so that the searches over every unit visit only the
// slots that can pass their attribute test. A list holds, in ascending order, every slot whose
// unit has the list's attribute, and perhaps slots that no longer do: each search still tests
// every condition itself, so it gives the answers of the scan over the whole pool.
//
// The lists are made at the start of the world update and kept while it runs, when attributes
// change only where the pool hands out a slot. Outside it (the script, drawing, tests setting
// units up by hand) a search visits every slot.
#include <cstdint>

constexpr int32_t kUnitIndexSlots = 4096;

class CUnitIndex {
 public:
  enum List : int32_t {
    kLarge,       // definition attribute LARGE: obstacles and the units segments hit
    kTargetable,  // unit attribute targetable: candidates of the target searches
    kLists
  };

  // Lists made from the slots below count, kept until End.
  void Begin(int32_t count);
  void End();
  bool Active() const { return active_; }
  // Off: Begin keeps no lists, so every search visits every slot (the tests compare the two).
  void Enable(bool on) { enabled_ = on; }
  // The pool hands out the slot: its unit's attributes are read again before the next search.
  void Touch(int32_t slot);
  // Calls fn(slot) for the listed slots below count in ascending order (every slot below count
  // while no lists are kept) until fn returns false. fn neither takes slots nor searches.
  template <class Fn>
  void ForEach(List list, int32_t count, Fn fn) {
    if (!active_) {
      for (int32_t i = 0; i < count; ++i)
        if (!fn(i)) return;
      return;
    }
    Settle();
    const int16_t* s = slots_[list];
    for (int32_t i = 0, n = size_[list]; i < n && s[i] < count; ++i)
      if (!fn(static_cast<int32_t>(s[i]))) return;
  }
  // Whether the slot is listed (always true while no lists are kept).
  bool Contains(List list, int32_t slot);

  // The effect pool was found without a free slot while the lists are kept. It stays so until
  // End: effects are let go only when they step, after the units have thought, and a taken
  // effect is given its picture at once, so the scan for a free one would find none again.
  bool EffectsFull() const { return active_ && effectsFull_; }
  void NoteEffectsFull() { effectsFull_ = active_; }

 private:
  void Settle();
  void Read(int32_t slot);
  void Set(List list, int32_t slot, bool member);

  bool enabled_ = true;
  bool active_ = false;
  bool effectsFull_ = false;
  int16_t slots_[kLists][kUnitIndexSlots] = {};
  int32_t size_[kLists] = {};
  bool member_[kLists][kUnitIndexSlots] = {};
  int16_t touched_[kUnitIndexSlots] = {};
  int32_t touchedCount_ = 0;
  bool isTouched_[kUnitIndexSlots] = {};
};

extern CUnitIndex g_UnitIndex;
