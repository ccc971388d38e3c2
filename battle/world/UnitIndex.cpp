#include "battle/world/UnitIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/world/BattlePart.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/Object3D.h"

static_assert(kUnitIndexSlots == kUnitPoolSize);
static_assert(sizeof(CUnit::name) == CUnitIndex::kTeamNameBytes);

CUnitIndex g_UnitIndex;

void CUnitIndex::Begin(int32_t count) {
  if (!enabled_) return;
  // Only what the last lists and grid held is cleared: a few slots, not the whole pool.
  if (fresh_) {
    std::fill(head_, head_ + kBuckets, int16_t{-1});
    fresh_ = false;
  }
  for (int32_t l = 0; l < kLists; ++l) {
    for (int32_t i = 0; i < size_[l]; ++i) member_[l][slots_[l][i]] = false;
    size_[l] = 0;
  }
  for (int32_t s = 0; s < placedTo_; ++s) {
    if (place_[s] == kCell) head_[bucket_[s]] = -1;
    place_[s] = kOut;
  }
  placedTo_ = 0;
  // Ids are handed out again when the names in use change so much that they ran out (the slots'
  // ids are then all read again).
  if (teamCount_ == kTeams) teamCount_ = 0;
  for (int32_t i = 0; i < touchedCount_; ++i) isTouched_[touched_[i]] = false;
  touchedCount_ = 0;
  asideCount_ = 0;
  widest_ = 0;
  lookBase_ = lookRatio_ = 0;
  // Appended in slot order, so the lists come out sorted.
  CUnit* units = g_BattlePart.units;
  for (int32_t slot = 0; slot < count && slot < kUnitIndexSlots; ++slot) {
    CUnit& u = units[slot];
    if (u.definition.attributeBits & kUnitAttrLarge) {
      member_[kLarge][slot] = true;
      slots_[kLarge][size_[kLarge]++] = static_cast<int16_t>(slot);
      MakeLook(u, look_[slot]);
      // Whether its inverse was read since the last step is not known.
      moved_[slot] = 1;
    }
    if (u.attributes & kUnitAttrTargetable) {
      member_[kTargetable][slot] = true;
      slots_[kTargetable][size_[kTargetable]++] = static_cast<int16_t>(slot);
      ReadTeam(slot, u.name);
    }
    if (u.attributes & kUnitAttrWeapon) {
      member_[kWeapon][slot] = true;
      slots_[kWeapon][size_[kWeapon]++] = static_cast<int16_t>(slot);
    }
    Place(slot);
    if (member_[kLarge][slot]) NoteLook(slot);
  }
  active_ = true;
  freeFrom_ = 1;
  ++generation_;
  g_NodeWatch.begin = reinterpret_cast<uintptr_t>(&units[0]);
  g_NodeWatch.bytes = sizeof(CUnit) * kUnitIndexSlots;
  g_NodeWatch.changed = &CUnitIndex::NodeChanged;
  g_NodeWatch.turned = &CUnitIndex::NodeTurned;
}

// strncmp over the field stops at the first NUL or at the field's end: the bytes before either
// are the name, whatever follows a NUL. A team's name is kept with the NUL after it.
bool CUnitIndex::IsTeam(const char* name, int32_t team) const {
  const int32_t length = teamLength_[team];
  return std::memcmp(name, teamName_[team], static_cast<size_t>(std::min(length + 1, kTeamNameBytes))) == 0;
}

int32_t CUnitIndex::TeamOf(const char* name) {
  for (int32_t k = 0; k < teamCount_; ++k)
    if (IsTeam(name, k)) return k;
  if (teamCount_ == kTeams) return -1;
  const int32_t length = static_cast<int32_t>(strnlen(name, kTeamNameBytes));
  std::memcpy(teamName_[teamCount_], name, static_cast<size_t>(length));
  if (length < kTeamNameBytes) teamName_[teamCount_][length] = '\0';
  teamLength_[teamCount_] = length;
  return teamCount_++;
}

// Most units keep their name from one step to the next.
void CUnitIndex::ReadTeam(int32_t slot, const char* name) {
  const int32_t team = team_[slot];
  if (team < 0 || team >= teamCount_ || !IsTeam(name, team)) team_[slot] = static_cast<int16_t>(TeamOf(name));
}

void CUnitIndex::End() {
  if (active_) g_NodeWatch = NodeWatch{};
  active_ = false;
}

void CUnitIndex::Touch(int32_t slot) {
  if (!active_ || slot < 0 || slot >= kUnitIndexSlots) return;
  moved_[slot] = 1;
  if (isTouched_[slot]) return;
  isTouched_[slot] = true;
  touched_[touchedCount_++] = static_cast<int16_t>(slot);
  ++generation_;
}

void CUnitIndex::NodeChanged(const CObject3D* node) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(node) - g_NodeWatch.begin;
  const int32_t slot = static_cast<int32_t>(offset / sizeof(CUnit));
  CUnitIndex& x = g_UnitIndex;
  // Let go of: the pool may hand it out again.
  const CUnit& u = g_BattlePart.units[slot];
  if (slot < x.freeFrom_ && !u.GetMesh() && !u.GetSpriteTexture() && u.userId == 0) x.freeFrom_ = std::max(slot, 1);
  x.Touch(slot);
}

void CUnitIndex::NodeTurned(const CObject3D* node) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(node) - g_NodeWatch.begin;
  g_UnitIndex.moved_[offset / sizeof(CUnit)] = 1;
}

void CUnitIndex::ReadInverse(int32_t slot) {
  g_BattlePart.units[slot].ReadInverseWorldMatrix();
  moved_[slot] = 0;
}

void CUnitIndex::NoteLook(int32_t slot) {
  const Look& l = look_[slot];
  if (place_[slot] != kCell || !l.judged) return;
  lookBase_ = std::max(lookBase_, l.base);
  lookRatio_ = std::max(lookRatio_, l.ratio);
}

void CUnitIndex::Unplace(int32_t slot) {
  if (place_[slot] == kCell) {
    const int16_t p = prev_[slot], n = next_[slot];
    if (p >= 0)
      next_[p] = n;
    else
      head_[bucket_[slot]] = n;
    if (n >= 0) prev_[n] = p;
  } else if (place_[slot] == kAside) {
    const int16_t last = aside_[--asideCount_];
    aside_[asideAt_[slot]] = last;
    asideAt_[last] = asideAt_[slot];
  }
  place_[slot] = kOut;
}

namespace {

// Far beyond any field; places outside are kept aside.
constexpr float kGridLimit = 1.0e7f;

bool OnGrid(float v) { return std::fabs(v) < kGridLimit; }

}  // namespace

bool CUnitIndex::InGrid(const platform::Vector3& p) { return OnGrid(p.x) && OnGrid(p.y) && OnGrid(p.z); }

int32_t CUnitIndex::CellOf(float v) { return static_cast<int32_t>(std::floor(v / kCellSize)); }

bool CUnitIndex::LookCells(const platform::Vector3& c, float span, float half, int32_t* box) const {
  // BoxesOutOfReach's limit for the widest look, grows monotonically with base and ratio, and a
  // margin for the rounding of the cells' bounds and of the squares.
  const float reach = ((lookBase_ + lookRatio_ * half) * 1.001f + 0.5f + span) * 1.01f + 1.0f;
  const float r = reach * 1.01f + 1.0f;
  if (!InGrid(c) || !(r < kGridLimit)) return false;
  box[0] = CellOf(c.x - r);
  box[1] = CellOf(c.x + r);
  box[2] = CellOf(c.z - r);
  box[3] = CellOf(c.z + r);
  return true;
}

void CUnitIndex::Place(int32_t slot) {
  Unplace(slot);
  placedTo_ = std::max(placedTo_, slot + 1);
  const CUnit& u = g_BattlePart.units[slot];
  if (!u.GetMesh() || (u.attributes & (kUnitAttrWeapon | kUnitAttrTargetable)) == kUnitAttrWeapon) return;
  const platform::Vector3 p = u.GetWorldPosition();
  const platform::Vector3 sc = u.GetScale(), pivot = u.GetPivot();
  const float scale = std::max({std::fabs(sc.x), std::fabs(sc.y), std::fabs(sc.z)});
  const float aim = scale * (platform::Vec3Length(&u.aimPoint) + platform::Vec3Length(&pivot));
  const float extent = u.GetRadius() + aim;
  if (u.CObject3D::GetParent() || !InGrid(p) || !(extent <= static_cast<float>(kCellSize))) {
    asideAt_[slot] = static_cast<int16_t>(asideCount_);
    aside_[asideCount_++] = static_cast<int16_t>(slot);
    place_[slot] = kAside;
    return;
  }
  const int32_t cx = CellOf(p.x);
  const int32_t cz = CellOf(p.z);
  const int16_t b = static_cast<int16_t>(Bucket(cx, cz));
  cellX_[slot] = cx;
  cellZ_[slot] = cz;
  at_[slot] = p;
  extent_[slot] = extent;
  bucket_[slot] = b;
  prev_[slot] = -1;
  next_[slot] = head_[b];
  if (head_[b] >= 0) prev_[head_[b]] = static_cast<int16_t>(slot);
  head_[b] = static_cast<int16_t>(slot);
  place_[slot] = kCell;
  widest_ = std::max(widest_, extent);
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
  Set(kWeapon, slot, (u.attributes & kUnitAttrWeapon) != 0);
  if (member_[kLarge][slot]) MakeLook(g_BattlePart.units[slot], look_[slot]);
  if (member_[kTargetable][slot]) ReadTeam(slot, u.name);
  Place(slot);
  if (member_[kLarge][slot]) NoteLook(slot);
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

CUnitIndex::Near::Near(const platform::Vector3& centre, float reach, int32_t count)
    : centre_(centre), reach_(reach), upper_(std::min(count, kUnitIndexSlots)) {}

void CUnitIndex::Near::Recentre(const platform::Vector3& centre) {
  centre_ = centre;
  stale_ = true;
}

int32_t CUnitIndex::Near::Next() {
  CUnitIndex& x = g_UnitIndex;
  if (!x.active_) return upper_ > 0 ? --upper_ : -1;
  if (stale_ || generation_ != x.generation_) Gather();
  if (at_ >= size_) return -1;
  upper_ = slots_[at_++];
  return upper_;
}

void CUnitIndex::Near::Gather() {
  CUnitIndex& x = g_UnitIndex;
  x.Settle();
  generation_ = x.generation_;
  stale_ = false;
  at_ = 0;
  size_ = x.Collect(centre_, reach_, upper_, slots_);
  std::sort(slots_, slots_ + size_, [](int16_t a, int16_t b) { return a > b; });
}

int32_t CUnitIndex::Around(const platform::Vector3& centre, float reach, int32_t count, int16_t* out) {
  count = std::min(count, kUnitIndexSlots);
  int32_t n = 0;
  if (!active_) {
    for (int32_t s = 0; s < count; ++s) out[n++] = static_cast<int16_t>(s);
    return n;
  }
  Settle();
  n = Collect(centre, reach, count, out);
  std::sort(out, out + n);
  return n;
}

int32_t CUnitIndex::Collect(const platform::Vector3& c, float reach, int32_t upper, int16_t* out) {
  int32_t n = 0;
  // A margin well beyond the rounding of the searches' own distances, the cells' bounds included.
  const float r = (reach + widest_) * 1.001f + 0.5f;
  auto near = [&](int32_t s) {
    const platform::Vector3& p = at_[s];
    const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
    const float limit = (reach + extent_[s]) * 1.001f + 0.5f;
    return dx * dx + dy * dy + dz * dz <= limit * limit;
  };
  if (!InGrid(c) || !(r < kGridLimit)) {
    for (int32_t s = upper - 1; s >= 0; --s)
      if (place_[s] != kOut) out[n++] = static_cast<int16_t>(s);
    return n;
  }
  const int32_t x0 = static_cast<int32_t>(std::floor((c.x - r) / kCellSize));
  const int32_t x1 = static_cast<int32_t>(std::floor((c.x + r) / kCellSize));
  const int32_t z0 = static_cast<int32_t>(std::floor((c.z - r) / kCellSize));
  const int32_t z1 = static_cast<int32_t>(std::floor((c.z + r) / kCellSize));
  if (static_cast<int64_t>(x1 - x0 + 1) * (z1 - z0 + 1) > 256) {
    // Wider than the cells pay: every placed slot by its place.
    for (int32_t s = upper - 1; s >= 0; --s)
      if (place_[s] == kCell && near(s)) out[n++] = static_cast<int16_t>(s);
  } else {
    for (int32_t cx = x0; cx <= x1; ++cx)
      for (int32_t cz = z0; cz <= z1; ++cz)
        for (int16_t s = head_[Bucket(cx, cz)]; s >= 0; s = next_[s])
          if (s < upper && cellX_[s] == cx && cellZ_[s] == cz && near(s)) out[n++] = s;
  }
  for (int32_t k = 0; k < asideCount_; ++k)
    if (aside_[k] < upper) out[n++] = aside_[k];
  return n;
}

// The test takes two opposite corners into o's frame and asks whether the box they span meets
// the mesh's bounds, so the box's middle must lie within o's mesh plus half the diagonal, both
// scaled by o's largest scale, the diagonal also by o's smallest.
bool CUnitIndex::BoxReach(CUnit& o, float* base, float* ratio) {
  if (o.CObject3D::GetParent() || !o.GetMesh()) return false;
  const platform::Vector3 sc = o.GetScale(), pivot = o.GetPivot();
  const float smax = std::max({std::fabs(sc.x), std::fabs(sc.y), std::fabs(sc.z)});
  const float smin = std::min({std::fabs(sc.x), std::fabs(sc.y), std::fabs(sc.z)});
  if (!(smin > 0) || !std::isfinite(smax)) return false;
  platform::Vector3 lo{}, hi{};
  o.GetMesh()->GetBoundingBox(&lo, &hi);
  // The node's frame shifts the mesh by the negated pivot before scaling it.
  const platform::Vector3 far{std::max(std::fabs(lo.x - pivot.x), std::fabs(hi.x - pivot.x)),
                              std::max(std::fabs(lo.y - pivot.y), std::fabs(hi.y - pivot.y)),
                              std::max(std::fabs(lo.z - pivot.z), std::fabs(hi.z - pivot.z))};
  *base = smax * platform::Vec3Length(&far);
  *ratio = smax / smin;
  return std::isfinite(*base) && std::isfinite(*ratio);
}

void CUnitIndex::MakeLook(CUnit& o, Look& out) {
  platform::Vector3 lo{}, hi{}, ext;
  o.GetBoundingBox(&lo, &hi);
  platform::Vec3Subtract(&ext, &hi, &lo);
  out.extent = platform::Vec3Length(&ext);
  out.base = out.ratio = 0;
  out.judged = BoxReach(o, &out.base, &out.ratio);
  out.tunnel = (o.attributes & kUnitAttrTunnel) != 0;
  out.mode = static_cast<uint8_t>((o.GetFlags() & kNodeShapeSprite) ? 1 : o.GetSpriteTexture() ? 2 : 0);
  // Judged units have no parent, so their place is their node's own and stays while it does.
  out.at = out.judged ? o.GetWorldPosition() : platform::Vector3{};
}

const CUnitIndex::Look& CUnitIndex::SettledLookOf(int32_t slot, Look& scratch) {
  if (active_ && slot >= 0 && slot < kUnitIndexSlots) {
    Settle();
    if (member_[kLarge][slot]) return look_[slot];
  }
  MakeLook(g_BattlePart.units[slot], scratch);
  return scratch;
}
