#include "platform/mesh/ProgressiveMesh.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cfloat>
#include <map>
#include <vector>

namespace platform {

bool ProgressiveMesh::Generate(const Mesh& mesh, const uint32_t* adjacency, uint32_t minVertices) {
  Clear();
  if (mesh.GetNumFaces() == 0 || !mesh.Validate(adjacency)) return false;
  if (!mesh.CloneFvf(mesh.GetOptions(), mesh.GetFvf(), &full_)) return false;
  floor_ = std::max<uint32_t>(minVertices, 1);
  SetNumVertices(full_.GetNumVertices());
  return true;
}

void ProgressiveMesh::Clear() {
  full_.Clear();
  current_.Clear();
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
    for (int k = 0; k < 3; ++k) g.push_back(full_.Index(f * 3 + k));
  }
  // With one subset the outline may move too; between subsets it must not.
  const unsigned options = groups.size() > 1 ? meshopt_SimplifyLockBorder : 0;
  const float* positions = &full_.Vertices()[0].position.x;

  std::vector<uint32_t> indices, faceAttrib, scratch;
  for (auto& [id, g] : groups) {
    size_t target = static_cast<size_t>(static_cast<double>(g.size() / 3) * ratio + 0.5) * 3;
    scratch.resize(g.size());
    size_t n = target >= g.size() ? g.size()
                                  : meshopt_simplify(scratch.data(), g.data(), g.size(), positions, nv,
                                                     sizeof(MeshVertex), target, FLT_MAX, options, nullptr);
    const uint32_t* src = target >= g.size() ? g.data() : scratch.data();
    indices.insert(indices.end(), src, src + n);
    faceAttrib.insert(faceAttrib.end(), n / 3, id);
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
