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
// Beside the lists, a grid over x and z holds every unit with a mesh that is no weapon or is
// targetable, by the place it has now: a node that moves, changes parent or bounds tells the index (g_NodeWatch),
// which reads it again before the next search. Units under a parent node, with bounds wider than
// a cell or at no finite place are kept aside and always visited.
//
// The index's own record of a slot (its cell, place, team id, the look of a large unit) is read
// before the unit's, which a search reads only for the slots that record cannot turn away.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/math/Math.h"

class CObject3D;
class CUnit;

constexpr int32_t kUnitIndexSlots = 4096;

class CUnitIndex {
 public:
  enum List : int32_t {
    kLarge,       // definition attribute LARGE: obstacles and the units segments hit
    kTargetable,  // unit attribute targetable: candidates of the target searches
    kWeapon,      // unit attribute weapon: the grid holds only the targetable ones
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
  // The lowest slot from 1 up that may be free for the pool to hand out: 1 while no lists are
  // kept. Slots that become free lower it; the pool raises it past the slots it found taken.
  int32_t FreeFrom() const { return active_ ? freeFrom_ : 1; }
  void NoteTakenBelow(int32_t slot) {
    if (active_) freeFrom_ = slot;
  }

  // How many slots the list holds; every slot while no lists are kept.
  int32_t Listed(List list) const { return active_ ? size_[list] : kUnitIndexSlots; }
  // Whether the slot is listed (always true while no lists are kept).
  bool Contains(List list, int32_t slot);

  // The whole distance the nearest-unit searches score a unit by. A unit at no finite place, or
  // beyond any field, is too far for every search (and its score can be doubled without overflow).
  static int32_t SearchDistance(const platform::Vector3& a, const platform::Vector3& b) {
    platform::Vector3 d;
    platform::Vec3Subtract(&d, &a, &b);
    const float length = platform::Vec3Length(&d);
    return length < 1.0e8f ? static_cast<int32_t>(length) : 100000000;
  }

  // The id of a unit's team name (a name field of kTeamNameBytes): two names have the same id
  // exactly when strncmp over the field finds them equal. -1 when too many names are in use.
  static constexpr int32_t kTeamNameBytes = 64;
  int32_t TeamOf(const char* name);

  // A search for the targetable unit of least score below limit, the lowest slot among equals,
  // where a unit at distance D from centre scores at least (int)D >> shift: score(slot, &d) is
  // false for a slot the search passes over, and for every unit whose team (TeamOf its name) is
  // passA or passB (-1 for none); it is asked of the units near enough to matter, nearest cells
  // first (of every slot below count while no lists are kept). The slot found, or -1 for none.
  template <class Score>
  int32_t Nearest(const platform::Vector3& centre, int32_t count, int32_t shift, int32_t limit, Score score,
                  int32_t passA = -1, int32_t passB = -1) {
    count = count < kUnitIndexSlots ? count : kUnitIndexSlots;
    int32_t best = limit, found = -1;
    auto better = [&](int32_t d, int32_t s) { return d < best || (d == best && found >= 0 && s < found); };
    auto consider = [&](int32_t s) {
      if (s >= count) return;
      if (active_) {
        // The index's own record of the unit first: its team, and for a unit in a cell the least
        // score its place allows, before the unit's record is read.
        if (!member_[kTargetable][s]) return;
        const int32_t team = team_[s];
        if (team >= 0 && (team == passA || team == passB)) return;
        if (place_[s] == kCell && !better(SearchDistance(centre, at_[s]) >> shift, s)) return;
      }
      int32_t d = 0;
      if (!score(s, &d) || !better(d, s)) return;
      best = d;
      found = s;
    };
    if (!active_) {
      for (int32_t s = 0; s < count; ++s) consider(s);
      return found;
    }
    Settle();
    if (!InGrid(centre)) {
      for (int32_t s = 0; s < count; ++s) consider(s);
      return found;
    }
    for (int32_t k = 0; k < asideCount_; ++k) consider(aside_[k]);
    const int32_t cx = CellOf(centre.x), cz = CellOf(centre.z);
    int32_t ring = 0;
    for (; ring <= kMaxRing; ++ring) {
      ForRing(cx, cz, ring, consider);
      // A unit in a cell beyond this ring is farther than ring cells.
      if ((static_cast<int64_t>(ring) * static_cast<int64_t>(kCellSize) >> shift) >= best + (found >= 0 ? 1 : 0))
        return found;
    }
    for (int32_t s = 0; s < count; ++s)
      if (place_[s] == kCell && std::max(std::abs(cellX_[s] - cx), std::abs(cellZ_[s] - cz)) > kMaxRing) consider(s);
    return found;
  }

  // A cheap look before the costly box test of unit o (CObject3D::HitTestBox): the test can find
  // o only with a world box whose middle lies within base + ratio * (half the box's diagonal) of
  // o's place. False when o is not judged (under a parent node, no mesh, a zero scale).
  static bool BoxReach(CUnit& o, float* base, float* ratio);
  // True when a box with that middle and half diagonal lies beyond that reach of at.
  static bool BoxOutOfReach(const platform::Vector3& at, float base, float ratio, const platform::Vector3& middle,
                            float half) {
    const float dx = middle.x - at.x, dy = middle.y - at.y, dz = middle.z - at.z;
    // A margin well beyond the rounding of the test's own transforms.
    const float limit = (base + ratio * half) * 1.001f + 0.5f;
    return dx * dx + dy * dy + dz * dz > limit * limit;
  }

  // True when every box whose middle lies within span of centre and whose half diagonal is at
  // most half lies beyond the reach of at (BoxOutOfReach of each), by a wide margin.
  static bool BoxesOutOfReach(const platform::Vector3& at, float base, float ratio, const platform::Vector3& centre,
                              float span, float half) {
    const float dx = centre.x - at.x, dy = centre.y - at.y, dz = centre.z - at.z;
    const float limit = ((base + ratio * half) * 1.001f + 0.5f + span) * 1.01f + 1.0f;
    return dx * dx + dy * dy + dz * dz > limit * limit;
  }

  // What an aircraft's obstacle look reads of a large unit's node: the length of its bounds'
  // diagonal, and when judged the reach of its box test (BoxReach) about its place (else 0).
  struct Look {
    platform::Vector3 at{};
    float extent = 0;
    float base = 0, ratio = 0;
    bool judged = false;
    bool tunnel = false;  // runtime attribute TUNNEL: looked at by segments
    uint8_t mode = 0;     // the render mode its hit tests leave behind
  };
  static void MakeLook(CUnit& o, Look& out);
  // The look of the unit in slot, as MakeLook gives it now: kept from the node's last change for
  // the large units while the lists are kept, made in scratch otherwise.
  const Look& LookOf(int32_t slot, Look& scratch) {
    if (active_ && touchedCount_ == 0 && slot >= 0 && slot < kUnitIndexSlots && member_[kLarge][slot])
      return look_[slot];
    return SettledLookOf(slot, scratch);
  }

  // The obstacle look of an aircraft at centre, whose boxes' middles lie within span of it and
  // whose boxes' half diagonals are at most half: calls fn(slot, far) for the large slots below
  // count in ascending order (every slot below count, far false, while no lists are kept). far
  // is true only for a judged unit in a cell, no tunnel, of render mode 0, whose inverse matrix
  // was read by ReadInverse since its node last changed, and which lies beyond the reach of
  // every box (BoxesOutOfReach): its box looks would only set render mode 0. fn neither takes
  // slots nor moves units.
  template <class Fn>
  void ForLook(const platform::Vector3& centre, float span, float half, int32_t count, Fn fn) {
    if (!active_) {
      for (int32_t s = 0; s < count; ++s) fn(s, false);
      return;
    }
    Settle();
    int32_t box[4];
    const bool cells = LookCells(centre, span, half, box);
    const int16_t* list = slots_[kLarge];
    for (int32_t i = 0, n = size_[kLarge]; i < n && list[i] < count; ++i) {
      const int32_t s = list[i];
      const Look& l = look_[s];
      const bool far = cells && place_[s] == kCell && l.judged && !l.tunnel && l.mode == 0 && !moved_[s] &&
                       (cellX_[s] < box[0] || cellX_[s] > box[1] || cellZ_[s] < box[2] || cellZ_[s] > box[3]);
      fn(s, far);
    }
  }
  // The unit's ReadInverseWorldMatrix, after which ForLook may pass it over until its node changes.
  void ReadInverse(int32_t slot);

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

  // The slots below count, in ascending order, whose units a search around centre can reach, as
  // Near gathers them (every slot below count while no lists are kept); out holds
  // kUnitIndexSlots. The number written.
  int32_t Around(const platform::Vector3& centre, float reach, int32_t count, int16_t* out);

 private:
  static constexpr int32_t kMaxRing = 48;
  static bool InGrid(const platform::Vector3& p);
  static int32_t CellOf(float v);
  // Calls fn(slot) for the slots in the cells at ring distance ring from the cell (cx, cz).
  template <class Fn>
  void ForRing(int32_t cx, int32_t cz, int32_t ring, Fn& fn) {
    auto cell = [&](int32_t x, int32_t z) {
      for (int16_t s = head_[Bucket(x, z)]; s >= 0; s = next_[s])
        if (cellX_[s] == x && cellZ_[s] == z) fn(s);
    };
    if (ring == 0) return cell(cx, cz);
    for (int32_t i = -ring; i <= ring; ++i) {
      cell(cx + i, cz - ring);
      cell(cx + i, cz + ring);
    }
    for (int32_t j = -ring + 1; j <= ring - 1; ++j) {
      cell(cx - ring, cz + j);
      cell(cx + ring, cz + j);
    }
  }
  static int32_t Bucket(int32_t cx, int32_t cz) {
    const uint32_t h = static_cast<uint32_t>(cx) * 73856093u ^ static_cast<uint32_t>(cz) * 19349663u;
    return static_cast<int32_t>(h & static_cast<uint32_t>(kBuckets - 1));
  }
  int32_t Collect(const platform::Vector3& centre, float reach, int32_t upper, int16_t* out);
  // The cells (x0, x1, z0, z1) beyond which every unit ForLook may pass over lies beyond the
  // look's reach; false when the look has no such bound.
  bool LookCells(const platform::Vector3& centre, float span, float half, int32_t* box) const;
  // Widens the look's bound by the slot's look when ForLook may pass it over.
  void NoteLook(int32_t slot);
  static void NodeTurned(const CObject3D* node);
  bool IsTeam(const char* name, int32_t team) const;
  void ReadTeam(int32_t slot, const char* name);
  const Look& SettledLookOf(int32_t slot, Look& scratch);

  enum Place : uint8_t { kOut, kCell, kAside };
  static constexpr int32_t kCellSize = 64;
  static constexpr int32_t kBuckets = 4096;

  void Settle();
  void Read(int32_t slot);
  void Set(List list, int32_t slot, bool member);
  void Place(int32_t slot);
  void Unplace(int32_t slot);
  static void NodeChanged(const CObject3D* node);

  bool enabled_ = true;
  bool active_ = false;
  int16_t slots_[kLists][kUnitIndexSlots] = {};
  int32_t size_[kLists] = {};
  bool member_[kLists][kUnitIndexSlots] = {};
  int16_t touched_[kUnitIndexSlots] = {};
  int32_t touchedCount_ = 0;
  bool isTouched_[kUnitIndexSlots] = {};
  // Bumped whenever a slot is touched: a search then gathers its slots again.
  uint32_t generation_ = 0;
  int32_t freeFrom_ = 1;

  // The grid: buckets of cells by a hash of the cell, doubly linked through the slots.
  uint8_t place_[kUnitIndexSlots] = {};
  int32_t cellX_[kUnitIndexSlots] = {}, cellZ_[kUnitIndexSlots] = {};
  platform::Vector3 at_[kUnitIndexSlots] = {};
  float extent_[kUnitIndexSlots] = {};  // radius plus the aim point's reach from the place
  int16_t bucket_[kUnitIndexSlots] = {};
  int16_t prev_[kUnitIndexSlots] = {}, next_[kUnitIndexSlots] = {};
  int16_t head_[kBuckets] = {};
  float widest_ = 0;                 // the largest extent placed in a cell since Begin
  Look look_[kUnitIndexSlots] = {};  // of the slots in the large list
  // The slots kept aside, unordered; asideAt_ is a slot's index in it.
  int16_t aside_[kUnitIndexSlots] = {};
  int16_t asideAt_[kUnitIndexSlots] = {};
  int32_t asideCount_ = 0;
  // Set when a large unit's node changed since ReadInverse last read its inverse matrix.
  uint8_t moved_[kUnitIndexSlots] = {};
  // The largest reach base and ratio of the looks ForLook may pass over, since Begin.
  float lookBase_ = 0, lookRatio_ = 0;
  // Whether the grid's buckets are still to be emptied for the first time.
  bool fresh_ = true;
  // Slots below it may be placed.
  int32_t placedTo_ = 0;
  // Team ids of the targetable slots, and the names they stand for.
  int16_t team_[kUnitIndexSlots] = {};
  static constexpr int32_t kTeams = 64;
  char teamName_[kTeams][kTeamNameBytes] = {};
  int32_t teamLength_[kTeams] = {};
  int32_t teamCount_ = 0;
};

extern CUnitIndex g_UnitIndex;
