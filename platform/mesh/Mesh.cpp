/*
 * Holds a triangle mesh as an array of vertices, 16 or 32 bit indices and one attribute id per
 * face, and derives normals, adjacency, bounds and draw ranges from them. Create comes first: it
 * empties the mesh, fixes the format and index width, and sizes the arrays the other methods work
 * on. The format bits say which vertex fields count, although the storage is the same for all
 * formats. The attribute table is a cache, built on request while tableDirty_ is set.
 */
#include "platform/mesh/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace platform {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The negated test also sends NaN to 0. Both limits are checked before the cast, since converting
// a float outside the byte's range is undefined. Adding 0.5 rounds to nearest: 0.5 gives 128.
uint8_t ColorByte(float f) {
  if (!(f > 0.0f)) return 0;
  if (f >= 1.0f) return 255;
  return static_cast<uint8_t>(f * 255.0f + 0.5f);
}

}  // namespace

// Alpha takes the top byte, then red, green and blue: opaque (1, 0.5, 0) becomes 0xFFFF8000.
uint32_t MeshColorToArgb(const MeshColor& c) {
  return (static_cast<uint32_t>(ColorByte(c.a)) << 24) | (static_cast<uint32_t>(ColorByte(c.r)) << 16) |
         (static_cast<uint32_t>(ColorByte(c.g)) << 8) | ColorByte(c.b);
}

// Dividing by 255 mirrors the scaling in ColorByte, so a colour survives the way to floats and
// back unchanged.
MeshColor ArgbToMeshColor(uint32_t argb) {
  return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
}

// The bytes of a packed vertex with these elements: position, normal and one texture coordinate
// pair take 12 + 12 + 8 = 32. Bits not tested here add nothing.
uint32_t Mesh::FvfSize(uint32_t fvf) {
  uint32_t size = 0;
  if (fvf & kFvfXyz) size += 12;
  if (fvf & kFvfNormal) size += 12;
  if (fvf & kFvfDiffuse) size += 4;
  if (fvf & kFvfTex1) size += 8;
  return size;
}

bool Mesh::Create(uint32_t numFaces, uint32_t numVertices, uint32_t options, uint32_t fvf) {
  // Runs before the checks, so a refused Create leaves an empty mesh, not the former one.
  Clear();
  uint32_t limit = (options & kMesh32Bit) ? kMaxVertices32 : kMaxVertices16;
  // The vertex limit depends on the index width, and a format without a position is refused.
  if (numVertices > limit || !(fvf & kFvfXyz)) return false;
  options_ = options & kMesh32Bit;
  fvf_ = fvf & kFvfMeshVertex;
  numFaces_ = numFaces;
  // Fields the format lacks still get defined values: a zero normal, white and zero texture
  // coordinates.
  vertices_.assign(numVertices, MeshVertex{{0, 0, 0}, {0, 0, 0}, kWhite, 0.0f, 0.0f});
  // Only the array of the chosen width is filled; the other stays empty. The cast comes before the
  // multiplication so that three times the face count cannot overflow 32 bits.
  if (Uses32BitIndices())
    indices32_.assign(static_cast<size_t>(numFaces) * 3, 0);
  else
    indices16_.assign(static_cast<size_t>(numFaces) * 3, 0);
  attributes_.assign(numFaces, 0);
  tableDirty_ = true;
  return true;
}

void Mesh::Clear() {
  vertices_.clear();
  indices16_.clear();
  indices32_.clear();
  attributes_.clear();
  materials_.clear();
  numFaces_ = 0;
  options_ = 0;
  fvf_ = 0;
  table_.clear();
  tableDirty_ = true;
}

// i must be below three times the face count. A 16 bit mesh keeps only the low half of v, so 70000
// would be stored as 4464.
void Mesh::SetIndex(size_t i, uint32_t v) {
  if (Uses32BitIndices())
    indices32_[i] = v;
  else
    indices16_[i] = static_cast<uint16_t>(v);
}

// The element width of the data follows Uses32BitIndices. The pointer does not outlive the next
// Create or Clear.
const void* Mesh::IndexData() const {
  if (Uses32BitIndices()) return indices32_.data();
  return indices16_.data();
}

// Although const, the call may rebuild the cache, and the returned reference is to that cache, so
// a later rebuild changes its contents.
const std::vector<AttributeRange>& Mesh::GetAttributeTable() const {
  if (!tableDirty_) return table_;
  table_.clear();
  // The loop has no step of its own: f jumps to the end of each run below.
  for (uint32_t f = 0; f < numFaces_;) {
    uint32_t id = attributes_[f];
    uint32_t end = f;
    uint32_t lo = 0xFFFFFFFFu, hi = 0;
    // A range is a run of neighbouring faces, not all faces of an id: the ids 0, 0, 1, 0 give
    // three ranges, two of them with id 0.
    while (end < numFaces_ && attributes_[end] == id) {
      for (int k = 0; k < 3; ++k) {
        uint32_t v = Index(static_cast<size_t>(end) * 3 + k);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      ++end;
    }
    // The vertex count is the span from lowest to highest index, including vertices between them
    // that the faces skip: indices 4, 7 and 5 give start 4 and count 4.
    table_.push_back({id, f, end - f, lo, hi - lo + 1});
    f = end;
  }
  tableDirty_ = false;
  return table_;
}

bool Mesh::CloneFvf(uint32_t options, uint32_t fvf, Mesh* out) const {
  // Create clears its mesh first, so cloning onto itself would erase the source.
  if (out == this) return false;
  if (!out->Create(numFaces_, GetNumVertices(), options, fvf)) return false;
  // Only elements that both formats have are copied; the others keep the defaults Create gave
  // them.
  uint32_t keep = out->fvf_ & fvf_;
  for (size_t i = 0; i < vertices_.size(); ++i) {
    const MeshVertex& s = vertices_[i];
    MeshVertex& d = out->vertices_[i];
    d.position = s.position;
    if (keep & kFvfNormal) d.normal = s.normal;
    if (keep & kFvfDiffuse) d.diffuse = s.diffuse;
    if (keep & kFvfTex1) {
      d.u = s.u;
      d.v = s.v;
    }
  }
  // Copied one by one through the accessors, because the two meshes may differ in index width.
  for (size_t i = 0; i < static_cast<size_t>(numFaces_) * 3; ++i) out->SetIndex(i, Index(i));
  out->attributes_ = attributes_;
  out->materials_ = materials_;
  out->tableDirty_ = true;
  return true;
}

bool Mesh::ComputeNormals() {
  if (!(fvf_ & kFvfNormal)) return false;
  // The normals serve as sums first, so they must start at zero.
  for (MeshVertex& v : vertices_) v.normal = {0.0f, 0.0f, 0.0f};
  for (uint32_t f = 0; f < numFaces_; ++f) {
    uint32_t i0 = Index(f * 3 + 0), i1 = Index(f * 3 + 1), i2 = Index(f * 3 + 2);
    // A face with an index out of range adds nothing; the remaining faces still count.
    if (i0 >= vertices_.size() || i1 >= vertices_.size() || i2 >= vertices_.size()) continue;
    Vector3 e1, e2, n;
    Vec3Subtract(&e1, &vertices_[i1].position, &vertices_[i0].position);
    Vec3Subtract(&e2, &vertices_[i2].position, &vertices_[i0].position);
    // Left unnormalised on purpose of weighting: its length is twice the face's area, so large
    // faces pull the shared normal more than small ones.
    Vec3Cross(&n, &e1, &e2);
    for (uint32_t i : {i0, i1, i2}) Vec3Add(&vertices_[i].normal, &vertices_[i].normal, &n);
  }
  // A vertex that no face uses has a zero sum and keeps a zero normal.
  for (MeshVertex& v : vertices_) Vec3Normalize(&v.normal, &v.normal);
  return true;
}

// Merges vertices by position, then pairs faces that share an edge between merged vertices. Entry
// f * 3 + k of the result is the face across the edge from corner k to the next corner of face f,
// or kNoAdjacentFace.
std::vector<uint32_t> Mesh::GenerateAdjacency(float epsilon) const {
  const uint32_t nv = GetNumVertices();
  // Point representative of each vertex: the lowest-numbered vertex at (nearly) its position.
  std::vector<uint32_t> rep(nv);
  std::iota(rep.begin(), rep.end(), 0u);
  // Zero, negative and NaN tolerances all choose exact matching.
  if (!(epsilon > 0.0f)) {
    struct Key {
      float x, y, z;
      bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct KeyHash {
      size_t operator()(const Key& k) const {
        // +0.0 and -0.0 compare equal, so they must hash alike.
        auto bits = [](float f) {
          if (f == 0.0f) return 0u;
          uint32_t u;
          std::memcpy(&u, &f, 4);
          return u;
        };
        return (static_cast<size_t>(bits(k.x)) * 73856093u) ^ (static_cast<size_t>(bits(k.y)) * 19349663u) ^
               (static_cast<size_t>(bits(k.z)) * 83492791u);
      }
    };
    std::unordered_map<Key, uint32_t, KeyHash> first;
    first.reserve(nv);
    for (uint32_t i = 0; i < nv; ++i) {
      const Vector3& p = vertices_[i].position;
      // try_emplace keeps an entry that exists, and i ascends, so each position maps to its lowest
      // vertex.
      rep[i] = first.try_emplace(Key{p.x, p.y, p.z}, i).first->second;
    }
  } else {
    std::vector<uint32_t> order(nv);
    std::iota(order.begin(), order.end(), 0u);
    // Sorting by x lets the inner loop stop early; ties go by number so that the order is fully
    // determined.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return vertices_[a].position.x < vertices_[b].position.x ||
             (vertices_[a].position.x == vertices_[b].position.x && a < b);
    });
    for (size_t i = 0; i < order.size(); ++i) {
      uint32_t a = order[i];
      const Vector3& pa = vertices_[a].position;
      for (size_t j = i + 1; j < order.size(); ++j) {
        uint32_t b = order[j];
        const Vector3& pb = vertices_[b].position;
        // All later vertices lie at least as far away in x.
        if (pb.x - pa.x > epsilon) break;
        // The tolerance holds for each axis separately, a box rather than a sphere.
        if (std::fabs(pb.y - pa.y) <= epsilon && std::fabs(pb.z - pa.z) <= epsilon) {
          uint32_t ra = rep[a], rb = rep[b];
          // Matches chain: at x = 0, 0.9 and 1.8 with epsilon 1, all three vertices get
          // representative 0, though the outer two are 1.8 apart.
          uint32_t lo = std::min(ra, rb);
          rep[a] = lo;
          rep[b] = lo;
        }
      }
    }
    // Settle chains so that every vertex points at a representative of its own.
    for (uint32_t i = 0; i < nv; ++i) {
      // rep[r] is never above r, so the walk only descends and must end.
      uint32_t r = i;
      while (rep[r] != r) r = rep[r];
      rep[i] = r;
    }
  }

  std::vector<uint32_t> adj(static_cast<size_t>(numFaces_) * 3, kNoAdjacentFace);
  // Undirected edge of representatives -> the first face edge (face * 3 + corner) that has it.
  std::unordered_map<uint64_t, uint32_t> open;
  open.reserve(static_cast<size_t>(numFaces_) * 3);
  for (uint32_t f = 0; f < numFaces_; ++f) {
    for (uint32_t k = 0; k < 3; ++k) {
      uint32_t a = Index(f * 3 + k), b = Index(f * 3 + (k + 1) % 3);
      if (a >= nv || b >= nv) continue;
      a = rep[a];
      b = rep[b];
      // Merging shrank this edge to a point, so it has no neighbour.
      if (a == b) continue;
      // The smaller number goes into the high half, so 3 to 7 and 7 to 3 give the same key and
      // winding does not matter.
      uint64_t key = (static_cast<uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
      auto [it, inserted] = open.try_emplace(key, f * 3 + k);
      if (inserted) continue;
      uint32_t other = it->second;
      // Skips an edge that is already paired, and one that the same face has twice after merging.
      if (other == kNoAdjacentFace || other / 3 == f) continue;
      // Both sides are written together, which gives the symmetry that Validate checks.
      adj[f * 3 + k] = other / 3;
      adj[other] = f;
      it->second = kNoAdjacentFace;  // paired; a third face stays unpaired
    }
  }
  return adj;
}

// Stops at the first problem and writes why only then; why may be null. A null adjacency skips the
// second part, otherwise it needs three entries per face.
bool Mesh::Validate(const uint32_t* adjacency, std::string* why) const {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  const uint32_t nv = GetNumVertices();
  for (uint32_t f = 0; f < numFaces_; ++f) {
    uint32_t i0 = Index(f * 3 + 0), i1 = Index(f * 3 + 1), i2 = Index(f * 3 + 2);
    if (i0 >= nv || i1 >= nv || i2 >= nv) return fail("vertex index out of range");
    if (i0 == i1 || i1 == i2 || i2 == i0) return fail("face repeats a vertex");
  }
  if (adjacency) {
    for (uint32_t f = 0; f < numFaces_; ++f) {
      for (uint32_t k = 0; k < 3; ++k) {
        uint32_t g = adjacency[f * 3 + k];
        if (g == kNoAdjacentFace) continue;
        // Must come before back is formed, which indexes the table by g.
        if (g >= numFaces_ || g == f) return fail("adjacency out of range");
        const uint32_t* back = adjacency + static_cast<size_t>(g) * 3;
        // It is enough that g names f in some slot; whether they share that edge is not compared.
        if (back[0] != f && back[1] != f && back[2] != f) return fail("adjacency not symmetric");
      }
    }
  }
  return true;
}

void Mesh::GetBounds(Vector3* min, Vector3* max) const {
  Vector3 lo{0, 0, 0}, hi{0, 0, 0};
  // Starting from a vertex keeps the origin out of the box unless the mesh reaches it; an empty
  // mesh gives zeros. Vertices that no face uses count too.
  if (!vertices_.empty()) lo = hi = vertices_[0].position;
  for (const MeshVertex& v : vertices_) {
    lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
    hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
  }
  if (min) *min = lo;
  if (max) *max = hi;
}

}  // namespace platform
