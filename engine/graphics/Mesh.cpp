#include "engine/graphics/Mesh.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/archive/DataLink.h"
#include "engine/graphics/Geometry.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/ResourceRead.h"
#include "platform/mesh/Mesh.h"
#include "platform/mesh/ProgressiveMesh.h"
#include "platform/mesh/XFileReader.h"
#include "platform/mesh/XFileWriter.h"
#include "engine/log/LogSystem.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/system/Encoding.h"

using platform::Matrix;
using platform::Vector3;

namespace {

platform::ColorValue ToColour(const platform::MeshColor& c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace

CMesh::CMesh() { Clear(); }

CMesh::~CMesh() { Release(); }

void CMesh::Clear() {
  mesh_.reset();
  progressive_.reset();
  for (auto& d : detail_) d.reset();
  currentDetail_ = nullptr;
  for (uint32_t i = 0; i < kMaxMaterials; ++i) {
    materials_[i] = platform::Material{};
    textures_[i] = nullptr;
    textureNames_[i] = nullptr;
  }
  materialCount_ = 0;
  vertexCount_ = 0;
  progressiveVertexCount_ = 0;
#if defined(VKE_VIEWER)
  requestedDetail_ = 0;
#endif
  faceBoxes_.reset();
  boxMin_ = boxMax_ = Vector3{0, 0, 0};
  radius_ = 0;
  loadFlags_ = 0;
}

void CMesh::Release() {
  if (mesh_) {
    if (!(loadFlags_ & kMeshNoTextures)) {
      for (uint32_t i = 0; i < materialCount_; ++i) {
        delete[] textureNames_[i];
        textureNames_[i] = nullptr;
        materialTextures_[i].Release();
      }
    }
  }
  // Names of a load that failed half-way are freed too, whatever the flags say.
  for (uint32_t i = 0; i < kMaxMaterials; ++i) {
    delete[] textureNames_[i];
    textureNames_[i] = nullptr;
  }
  Clear();
}

int32_t CMesh::LoadFile(const char* name, uint32_t flags) { return Load(nullptr, name, 0, flags | kMeshPlainFile); }

int32_t CMesh::Load(CDataLink* archive, const char* name, int32_t id, uint32_t flags) {
  ResourceBytes source;
  if (!ReadResource(archive, flags & kMeshPlainFile, "Xファイル", name, id, &source) || source.size <= 0) return 0;
  return LoadFromMemory(archive, source.data, source.size, flags);
}

int32_t CMesh::LoadFromMemory(CDataLink* archive, const void* bytes, int32_t size, uint32_t flags) {
  auto loaded = std::make_unique<platform::Mesh>();
  if (!bytes || size <= 0 || !platform::LoadMeshFromX(bytes, static_cast<size_t>(size), 0, loaded.get()) ||
      loaded->GetNumFaces() == 0) {
    g_Log.Printf(0, "Xファイル読み込み失敗\n");
    return 0;
  }
  // The reader gives a mesh without a material list one white material, so every face has
  // a subset that draws.
  const std::vector<platform::MeshMaterial>& fileMaterials = loaded->Materials();
  materialCount_ = static_cast<uint32_t>(std::min<size_t>(fileMaterials.size(), kMaxMaterials));

  for (uint32_t i = 0; i < materialCount_; ++i) {
    const platform::MeshMaterial& m = fileMaterials[i];
    materials_[i].diffuse = ToColour(m.diffuse);
    materials_[i].ambient = ToColour(m.diffuse);
    materials_[i].specular = ToColour(m.specular);
    materials_[i].emissive = ToColour(m.emissive);
    materials_[i].power = m.power;
    delete[] textureNames_[i];
    textureNames_[i] = new char[kTextureNameSize]();
    if (flags & kMeshEnvironment) continue;  // the name stays ""
    if (m.textureFilename.empty() || (flags & kMeshNoTextures)) {
      delete[] textureNames_[i];
      textureNames_[i] = nullptr;
      continue;
    }
    platform::CopyTextBounded(textureNames_[i], kTextureNameSize, m.textureFilename.c_str());
    uint32_t textureFlags = (flags | kTexNoColourKey) & ~kTexPlainFile;
    if (materialTextures_[i].Load(archive, textureNames_[i], 0, textureFlags)) {
      textures_[i] = &materialTextures_[i];
    } else {
      g_Log.Printf(0, "テクスチャ%s読み込み失敗\n", textureNames_[i]);
    }
  }

  auto mesh = std::make_unique<platform::Mesh>();
  if (!loaded->CloneFvf(loaded->GetOptions(), platform::kFvfMeshVertex, mesh.get())) {
    for (uint32_t i = 0; i < materialCount_; ++i) materialTextures_[i].Release();
    Release();
    g_Log.Printf(0, "Xファイル読み込み失敗\n");
    return 0;
  }
  loaded.reset();
  mesh->ComputeNormals();

  const uint32_t colour = (flags & kMeshEnvironment) ? 0x1FFFFFFFu : 0xFFFFFFFFu;
  boxMin_ = boxMax_ = Vector3{0, 0, 0};
  platform::MeshVertex* v = mesh->Vertices();
  for (uint32_t i = 0; i < mesh->GetNumVertices(); ++i) {
    v[i].diffuse = colour;
    const Vector3& p = v[i].position;
    boxMin_ = {std::min(boxMin_.x, p.x), std::min(boxMin_.y, p.y), std::min(boxMin_.z, p.z)};
    boxMax_ = {std::max(boxMax_.x, p.x), std::max(boxMax_.y, p.y), std::max(boxMax_.z, p.z)};
  }
  radius_ = std::max(platform::Vec3Length(&boxMin_), platform::Vec3Length(&boxMax_));

  const uint32_t faces = mesh->GetNumFaces();
#if !defined(VKE_VIEWER)
  faceBoxes_.reset(new float[static_cast<size_t>(faces) * 6]());
  for (uint32_t f = 0; f < faces; ++f) {
    float* box = &faceBoxes_[static_cast<size_t>(f) * 6];
    const Vector3& a = v[mesh->Index(f * 3)].position;
    const Vector3& b = v[mesh->Index(f * 3 + 1)].position;
    const Vector3& c = v[mesh->Index(f * 3 + 2)].position;
    box[0] = std::min({a.x, b.x, c.x});
    box[1] = std::min({a.y, b.y, c.y});
    box[2] = std::min({a.z, b.z, c.z});
    box[3] = std::max({a.x, b.x, c.x});
    box[4] = std::max({a.y, b.y, c.y});
    box[5] = std::max({a.z, b.z, c.z});
  }
#endif

  if (flags & kMeshProgressive) {
    std::vector<uint32_t> adjacency = mesh->GenerateAdjacency(0.0f);
    auto pm = std::make_unique<platform::ProgressiveMesh>();
    if (!mesh->Validate(adjacency.data()) || !pm->Generate(*mesh, adjacency.data(), 1)) {
      g_Log.Printf(0, "不完全なXファイルです。\n");
    } else {
      pm->SetNumVertices(0xFFFF);
      progressiveVertexCount_ = static_cast<int32_t>(pm->GetNumVertices());
      progressive_ = std::move(pm);
    }
  }
#if defined(VKE_VIEWER)
  requestedDetail_ = progressiveVertexCount_;
#endif

  vertexCount_ = static_cast<int32_t>(mesh->GetNumVertices());
  g_Log.Printf(0, "Faces-%d  Vertices-%d", static_cast<int32_t>(faces), vertexCount_);
  if (progressive_) g_Log.Printf(0, "   PMeshVertices-%d  ", progressiveVertexCount_);
  g_Log.Printf(0, "\n");
  mesh_ = std::move(mesh);
  loadFlags_ = flags;
  return 1;
}

int32_t CMesh::SetTexture(int32_t material, CTexture* texture) {
  if (material < 0 || material >= static_cast<int32_t>(kMaxMaterials)) return 0;
  textures_[material] = texture;
  return 1;
}

CTexture* CMesh::GetTexture(int32_t material) const {
  if (material < 0 || material >= static_cast<int32_t>(kMaxMaterials)) return nullptr;
  return textures_[material];
}

int32_t CMesh::GetVertexCount() const {
  if (!mesh_) return -1;
#if defined(VKE_VIEWER)
  return static_cast<int32_t>(mesh_->GetNumFaces());
#else
  return vertexCount_;
#endif
}

Vector3 CMesh::GetBoundingBox(Vector3* min, Vector3* max) const {
  if (min) *min = boxMin_;
  if (max) *max = boxMax_;
  return boxMax_;
}

#if defined(VKE_VIEWER)
int32_t CMesh::HitTestSegment(Vector3* point, Vector3* normal, float sx, float sy, float sz, float ex, float ey,
                              float ez) const {
  const int32_t skipBackFaces = 0;
#else
int32_t CMesh::HitTestSegment(Vector3* point, Vector3* normal, float sx, float sy, float sz, float ex, float ey,
                              float ez, int32_t skipBackFaces) const {
#endif
  if (!mesh_) return 0;
  const Vector3 s{sx, sy, sz}, e{ex, ey, ez};
  const Vector3 lo{std::min(sx, ex), std::min(sy, ey), std::min(sz, ez)};
  const Vector3 hi{std::max(sx, ex), std::max(sy, ey), std::max(sz, ez)};
  Vector3 along, direction, backward;
  platform::Vec3Subtract(&along, &e, &s);
  platform::Vec3Normalize(&direction, &along);
  platform::Vec3Subtract(&backward, &s, &e);

  const platform::MeshVertex* v = mesh_->Vertices();
  const float* boxes = faceBoxes_.get();
  float best = 1e8f;
  int32_t result = 0;
  const uint32_t faces = mesh_->GetNumFaces();
  for (uint32_t f = 0; f < faces; ++f) {
    if (boxes) {
      const float* b = &boxes[static_cast<size_t>(f) * 6];
      if (b[3] < lo.x || b[0] > hi.x || b[4] < lo.y || b[1] > hi.y || b[5] < lo.z || b[2] > hi.z) continue;
    }
    const Vector3& a = v[mesh_->Index(f * 3)].position;
    const Vector3& b = v[mesh_->Index(f * 3 + 1)].position;
    const Vector3& c = v[mesh_->Index(f * 3 + 2)].position;
    if (skipBackFaces) {
      Vector3 ab, bc, n;
      platform::Vec3Subtract(&ab, &a, &b);
      platform::Vec3Subtract(&bc, &b, &c);
      platform::Vec3Cross(&n, &ab, &bc);
      if (platform::Vec3Dot(&n, &backward) < 0) continue;
    }
    Vector3 hit;
    if (!IntersectSegmentTriangle(&hit, &a, &b, &c, &s, &e)) continue;
    if (!point) return 1;
    Vector3 d;
    platform::Vec3Subtract(&d, &hit, &s);
    float distance = platform::Vec3Length(&d);
    if (distance >= best) continue;
    // The result is that of the nearest face met: a nearer face met from behind turns a
    // hit into a miss, whatever order the faces come in.
    best = distance;
    *point = hit;
    result = 1;
    if (normal) {
      platform::Plane plane;
      platform::PlaneFromPoints(&plane, &a, &b, &c);
      platform::PlaneNormalize(&plane, &plane);
      *normal = {plane.a, plane.b, plane.c};
      if (platform::Vec3Dot(normal, &direction) > 0) result = 0;
    }
  }
  return result;
}

void CMesh::DrawSubset(platform::GpuDevice* device, uint32_t subset) const {
  const platform::Mesh* m = currentDetail_ ? currentDetail_ : mesh_.get();
  const uint16_t* indices = m->Indices16();
  if (!indices) return;
  for (const platform::AttributeRange& r : m->GetAttributeTable()) {
    if (r.attribId != subset || r.faceCount == 0) continue;
    device->DrawIndexedPrimitiveUp(platform::kPrimTriangleList, r.vertexStart, r.vertexCount, r.faceCount,
                                   indices + static_cast<size_t>(r.faceStart) * 3, m->Vertices(),
                                   sizeof(platform::MeshVertex));
  }
}

int32_t CMesh::Draw(platform::GpuDevice* device, const Matrix* world) {
  if (!mesh_) return 0;
  if (!device) device = g_Graphics.GetDevice();
  if (!device) return 0;
  g_Graphics.SetInScene(1);
  Matrix identity;
  platform::MatrixIdentity(&identity);
  device->SetTransform(platform::kTsWorld, world ? *world : identity);
  g_Graphics.SetBlendMode(textures_[0] ? textures_[0]->GetFlags() : 0);

  if (loadFlags_ & kMeshEnvironment) {
    device->SetTextureStageState(0, platform::kTssTexCoordIndex, platform::kTciCameraSpaceReflection);
    device->SetTextureStageState(0, platform::kTssTextureTransformFlags, platform::kTtfCount3);
#if defined(VKE_VIEWER)
    device->SetTextureStageState(0, platform::kTssColorOp, platform::kTopModulate4x);
#else
    const bool wasOn = (g_Graphics.SetStateBits(kStateModulate4x) & kStateModulate4x) != 0;
#endif
    for (uint32_t i = 0; i < materialCount_; ++i) {
      if (textures_[0])
        textures_[0]->Bind();
      else
        g_Graphics.SetTexture(nullptr);
      DrawSubset(device, i);
    }
    device->SetTextureStageState(0, platform::kTssTexCoordIndex, 0);
    device->SetTextureStageState(0, platform::kTssTextureTransformFlags, 0);
#if defined(VKE_VIEWER)
    device->SetTextureStageState(0, platform::kTssColorOp, platform::kTopModulate);
#else
    if (!wasOn) g_Graphics.ClearStateBits(kStateModulate4x);
#endif
    return 1;
  }

  for (uint32_t i = 0; i < materialCount_; ++i) {
    if (textures_[i])
      textures_[i]->Bind();
    else
      g_Graphics.SetTexture(nullptr);
    DrawSubset(device, i);
  }
  return 1;
}
