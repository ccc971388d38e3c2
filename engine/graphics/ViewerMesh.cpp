// The viewer's own mesh operations: saving, detail, baking a transform, the radius.
#include "engine/graphics/Mesh.h"

#if defined(VKE_VIEWER)

#include "engine/graphics/ViewerMeshOps.h"
#include "engine/log/LogSystem.h"
#include "platform/mesh/Mesh.h"
#include "platform/mesh/ProgressiveMesh.h"

#include <memory>
#include <vector>

int32_t CMesh::SaveX(const char* path) {
  if (!mesh_) return -1;
  // Every material the file had, not only those the record keeps, so no face points at a
  // material the saved file lacks.
  if (!SaveViewerMesh(*mesh_, mesh_->Materials(), path)) {
    g_Log.Write("Xファイル書き込み失敗\n");
    return -1;
  }
  return 0;
}

void CMesh::SetDetail(float ratio) {
  int32_t count = ViewerDetailCount(vertexCount_, ratio);
  if (!progressive_ || count == requestedDetail_) return;
  requestedDetail_ = count;
  progressive_->SetNumVertices(static_cast<uint32_t>(count));
  currentDetail_ = progressive_->GetNumVertices() < progressive_->GetMaxVertices() ? &progressive_->GetMesh() : nullptr;
}

int32_t CMesh::Transform(platform::Matrix m) {
  if (!mesh_) return -1;
  // The one vertex array is both drawn and saved, so every transform builds on the last; the
  // normals, the box and the radius follow the moved vertices.
  TransformViewerMesh(*mesh_, m);
  ViewerMeshBounds(*mesh_, &boxMin_, &boxMax_, &radius_);
  progressive_.reset();
  progressiveVertexCount_ = 0;
  requestedDetail_ = 0;
  currentDetail_ = nullptr;
  // The detail keys stay useful after a transform: the levels are built again from the moved mesh.
  if (loadFlags_ & kMeshProgressive) {
    std::vector<uint32_t> adjacency = mesh_->GenerateAdjacency(0.0f);
    auto pm = std::make_unique<platform::ProgressiveMesh>();
    if (mesh_->Validate(adjacency.data()) && pm->Generate(*mesh_, adjacency.data(), 1)) {
      pm->SetNumVertices(0xFFFF);
      progressiveVertexCount_ = static_cast<int32_t>(pm->GetNumVertices());
      requestedDetail_ = progressiveVertexCount_;
      progressive_ = std::move(pm);
    }
  }
  return 0;
}

float CMesh::GetRadius(float* out) const {
  if (out) *out = radius_;
  return radius_;
}

#endif
