#pragma once
// Slot lists kept beside the unit pool, so that the searches over every unit visit only the
// slots that can pass their attribute test. A list holds, in ascending order, every slot whose
// unit has the list's attribute, and perhaps slots that no longer do: each search still tests
// every condition itself, so it gives the answers of the scan over the whole pool.
//
// The lists are made at the start of the world update and kept while it runs, when attributes
// change only where the pool hands out a slot. Outside it (the script, drawing, tests setting
// units up by hand) a search visits every slot.
//
// Beside the lists, a grid over x and z holds every unit with a mesh that is no weapon, by the
// place it has now: a node that moves, changes parent or bounds tells the index (g_NodeWatch),
// which reads it again before the next search. Units under a parent node, with bounds wider than
// a cell or at no finite place are kept aside and always visited.
#include <cstdint>

#include "platform/math/Math.h"

class CObject3D;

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

  // The slots below count, from high to low, whose units a search around centre can reach:
  // every unit with a mesh that is no weapon whose place or aim point lies within reach of the
  // centre plus its radius, perhaps with others (the search tests every condition itself), and
  // every slot while no lists are kept. A unit that moves or a slot taken while the search runs
  // is seen as it is when the search comes to it, as by the scan from the top slot down.
  class Near {
   public:
    Near(const platform::Vector3& centre, float reach, int32_t count);
    // The next slot, or -1 when none is left.
    int32_t Next();
    // The search goes on around another centre.
    void Recentre(const platform::Vector3& centre);

   private:
    void Gather();

    platform::Vector3 centre_;
    float reach_;
    int32_t upper_;  // slots below it are left
    int32_t size_ = 0, at_ = 0;
    uint32_t generation_ = 0;
    bool stale_ = true;
    int16_t slots_[kUnitIndexSlots];
  };

  // The effect pool was found without a free slot while the lists are kept. It stays so until
  // End: effects are let go only when they step, after the units have thought, and a taken
  // effect is given its picture at once, so the scan for a free one would find none again.
  bool EffectsFull() const { return active_ && effectsFull_; }
  void NoteEffectsFull() { effectsFull_ = active_; }

 private:
  enum Place : uint8_t { kOut, kCell, kAside };
  static constexpr float kCellSize = 64.0f;
  static constexpr int32_t kBuckets = 4096;

  void Settle();
  void Read(int32_t slot);
  void Set(List list, int32_t slot, bool member);
  void Place(int32_t slot);
  void Unplace(int32_t slot);
  static void NodeChanged(const CObject3D* node);

  bool enabled_ = true;
  bool active_ = false;
  bool effectsFull_ = false;
  int16_t slots_[kLists][kUnitIndexSlots] = {};
  int32_t size_[kLists] = {};
  bool member_[kLists][kUnitIndexSlots] = {};
  int16_t touched_[kUnitIndexSlots] = {};
  int32_t touchedCount_ = 0;
  bool isTouched_[kUnitIndexSlots] = {};
  // Bumped whenever a slot is touched: a search then gathers its slots again.
  uint32_t generation_ = 0;

  // The grid: buckets of cells by a hash of the cell, doubly linked through the slots.
  uint8_t place_[kUnitIndexSlots] = {};
  int32_t cellX_[kUnitIndexSlots] = {}, cellZ_[kUnitIndexSlots] = {};
  platform::Vector3 at_[kUnitIndexSlots] = {};
  float extent_[kUnitIndexSlots] = {};  // radius plus the aim point's reach from the place
  int16_t bucket_[kUnitIndexSlots] = {};
  int16_t prev_[kUnitIndexSlots] = {}, next_[kUnitIndexSlots] = {};
  int16_t head_[kBuckets] = {};
  float widest_ = 0;  // the largest extent placed in a cell since Begin
  // The slots kept aside, unordered; asideAt_ is a slot's index in it.
  int16_t aside_[kUnitIndexSlots] = {};
  int16_t asideAt_[kUnitIndexSlots] = {};
  int32_t asideCount_ = 0;
};

extern CUnitIndex g_UnitIndex;
