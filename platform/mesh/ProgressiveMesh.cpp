#include "platform/mesh/ProgressiveMesh.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cfloat>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// A triangle's corners rotated so the smallest comes first; the winding is kept.
struct FaceKey {
  uint32_t a, b, c;
  static FaceKey Of(uint32_t a, uint32_t b, uint32_t c) {
    if (b < a && b < c) return {b, c, a};
    if (c < a && c < b) return {c, a, b};
    return {a, b, c};
  }
  bool operator==(const FaceKey& o) const { return a == o.a && b == o.b && c == o.c; }
};

struct FaceKeyHash {
  size_t operator()(const FaceKey& k) const {
    return (static_cast<size_t>(k.a) * 0x9E3779B97F4A7C15ull) ^ (static_cast<size_t>(k.b) * 0xC2B2AE3D27D4EB4Full) ^
           k.c;
  }
};

}  // namespace

bool ProgressiveMesh::Generate(const Mesh& mesh, const uint32_t* adjacency, uint32_t minVertices) {
  Clear();
  if (mesh.GetNumFaces() == 0 || !mesh.Validate(adjacency)) return false;
  if (!mesh.CloneFvf(mesh.GetOptions(), mesh.GetFvf(), &full_)) return false;
  floor_ = std::max<uint32_t>(minVertices, 1);
  // Exporters often give every face its own vertices (split by normal or unwelded). The
  // simplifier cannot move such vertices apart from their twins, so it works on vertices
  // merged by position and texture coordinate: texture seams stay, normal seams do not.
  struct Key {
    float x, y, z, u, v;
  };
  // Only the welded vertices go to the simplifier: twins it cannot see used would lock it.
  std::unordered_map<std::string, uint32_t> first;
  first.reserve(full_.GetNumVertices());
  welded_.resize(full_.GetNumVertices());
  for (uint32_t i = 0; i < full_.GetNumVertices(); ++i) {
    const MeshVertex& mv = full_.Vertices()[i];
    // Bit patterns, with -0 taken as +0 so that they weld too.
    Key k{mv.position.x + 0.0f, mv.position.y + 0.0f, mv.position.z + 0.0f, mv.u + 0.0f, mv.v + 0.0f};
    auto [it, added] = first.try_emplace(std::string(reinterpret_cast<const char*>(&k), sizeof k),
                                         static_cast<uint32_t>(weldedVertex_.size()));
    if (added) {
      weldedVertex_.push_back(i);
      weldedPositions_.push_back(mv.position);
    }
    welded_[i] = it->second;
  }
  SetNumVertices(full_.GetNumVertices());
  return true;
}

void ProgressiveMesh::Clear() {
  full_.Clear();
  current_.Clear();
  welded_.clear();
  weldedVertex_.clear();
  weldedPositions_.clear();
  floor_ = 1;
  minVertices_ = 0;
}

uint32_t ProgressiveMesh::GetMinVertices() const {
  if (!IsValid()) return 0;
  if (minVertices_ == 0) {
    Mesh least;
    Simplify(0.0f, &least);
    minVertices_ = std::min(std::max(least.GetNumVertices(), floor_), GetMaxVertices());
  }
  return minVertices_;
}

void ProgressiveMesh::Simplify(float ratio, Mesh* out) const {
  const uint32_t nf = full_.GetNumFaces(), nv = full_.GetNumVertices();
  std::map<uint32_t, std::vector<uint32_t>> groups;  // attribute id -> its faces' indices
  const uint32_t* attrib = full_.Attributes();
  for (uint32_t f = 0; f < nf; ++f) {
    std::vector<uint32_t>& g = groups[attrib[f]];
    for (int k = 0; k < 3; ++k) g.push_back(welded_[full_.Index(f * 3 + k)]);
  }
  // With one subset the outline may move too; between subsets it must not.
  const unsigned options = groups.size() > 1 ? meshopt_SimplifyLockBorder : 0;
  const float* positions = &weldedPositions_[0].x;
  const size_t numWelded = weldedPositions_.size();

  std::vector<uint32_t> indices, faceAttrib, scratch;
  for (auto& [id, g] : groups) {
    size_t target = static_cast<size_t>(static_cast<double>(g.size() / 3) * ratio + 0.5) * 3;
    // No subset simplifies away entirely: a few faces stay even at the lowest level.
    target = std::max(target, std::min<size_t>(g.size(), 12));
    if (target >= g.size()) {
      // Unsimplified subsets keep their own vertices.
      for (uint32_t f = 0; f < nf; ++f)
        if (attrib[f] == id)
          for (int k = 0; k < 3; ++k) indices.push_back(full_.Index(f * 3 + k));
      faceAttrib.insert(faceAttrib.end(), g.size() / 3, id);
      continue;
    }
    scratch.resize(g.size());
    size_t n = meshopt_simplify(scratch.data(), g.data(), g.size(), positions, numWelded, sizeof(Vector3), target,
                                FLT_MAX, options, nullptr);
    // A face the simplifier left as it was gets its own vertices back, so that seams of
    // normals survive where nothing collapsed; faces it changed use the welded vertices.
    // Faces whose corners welded into one another are dropped.
    if (n == 0) {
      target = g.size();  // nothing left: the subset stays whole
      n = g.size();
      std::copy(g.begin(), g.end(), scratch.begin());
    }
    std::unordered_map<FaceKey, uint32_t, FaceKeyHash> original;
    original.reserve(g.size() / 3);
    for (uint32_t f = 0; f < nf; ++f)
      if (attrib[f] == id)
        original.try_emplace(
            FaceKey::Of(welded_[full_.Index(f * 3)], welded_[full_.Index(f * 3 + 1)], welded_[full_.Index(f * 3 + 2)]),
            f);
    for (size_t t = 0; t + 2 < n; t += 3) {
      uint32_t a = scratch[t], b = scratch[t + 1], c = scratch[t + 2];
      if (a == b || b == c || c == a) continue;
      auto it = original.find(FaceKey::Of(a, b, c));
      if (it != original.end()) {
        for (int k = 0; k < 3; ++k) indices.push_back(full_.Index(it->second * 3 + k));
      } else {
        indices.insert(indices.end(), {weldedVertex_[a], weldedVertex_[b], weldedVertex_[c]});
      }
      faceAttrib.push_back(id);
    }
  }

  // Keep only the vertices the faces use, in the order they are first used.
  std::vector<uint32_t> remap(nv, 0xFFFFFFFFu);
  std::vector<uint32_t> used;
  for (uint32_t& i : indices) {
    if (remap[i] == 0xFFFFFFFFu) {
      remap[i] = static_cast<uint32_t>(used.size());
      used.push_back(i);
    }
    i = remap[i];
  }
  out->Create(static_cast<uint32_t>(faceAttrib.size()), static_cast<uint32_t>(used.size()), full_.GetOptions(),
              full_.GetFvf());
  for (size_t i = 0; i < used.size(); ++i) out->Vertices()[i] = full_.Vertices()[used[i]];
  for (size_t i = 0; i < indices.size(); ++i) out->SetIndex(i, indices[i]);
  std::copy(faceAttrib.begin(), faceAttrib.end(), out->Attributes());
  out->Materials() = full_.Materials();
}

void ProgressiveMesh::SetNumVertices(uint32_t n) {
  if (!IsValid()) return;
  const uint32_t max = GetMaxVertices();
  if (n >= max) {
    full_.CloneFvf(full_.GetOptions(), full_.GetFvf(), &current_);
    return;
  }
  n = std::max(n, GetMinVertices());
  if (n >= max) {
    full_.CloneFvf(full_.GetOptions(), full_.GetFvf(), &current_);
    return;
  }
  // The simplifier aims at an index count; search the ratio whose result has the most
  // vertices that still fit within n.
  float lo = 0.0f, hi = 1.0f;
  float ratio = static_cast<float>(n) / static_cast<float>(max);
  Mesh best, trial;
  bool haveBest = false;
  for (int step = 0; step < 10; ++step) {
    Simplify(ratio, &trial);
    uint32_t got = trial.GetNumVertices();
    if (got <= n) {
      lo = ratio;
      best = trial;
      haveBest = true;
      if (got == n || n - got <= n / 50) break;
    } else {
      hi = ratio;
    }
    ratio = (lo + hi) * 0.5f;
  }
  if (!haveBest) Simplify(0.0f, &best);
  current_ = std::move(best);
}

}  // namespace platform
