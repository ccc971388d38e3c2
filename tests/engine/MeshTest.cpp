// Meshes: loading from files, memory and the archive, materials and textures, bounds, face
// boxes, the segment test and drawing through the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/archive/DataLink.h"
#include "engine/graphics/Mesh.h"
#include "platform/mesh/Mesh.h"
#include "platform/mesh/ProgressiveMesh.h"
#include "platform/mesh/XFileReader.h"
#include "platform/mesh/XFileWriter.h"
#include "tests/engine/MeshTestUtil.h"
#include "tools/dpdtool/DpdPack.h"

using namespace meshtest;
using platform::Vector3;

namespace {

// Adds text loading and a view of the recorded draws to the base fixture. The meshes and textures
// are locals of the test bodies, so they are destroyed before TearDown releases the graphics
// object they were made on.
class MeshRec : public Rec {
 protected:
  // The length is given, so the text's closing zero is not part of the data. Without an archive
  // the mesh looks for its textures as plain files, which the drawing tests below rely on.
  int32_t LoadText(CMesh& m, const std::string& x, uint32_t flags = 0, CDataLink* archive = nullptr) {
    return m.LoadFromMemory(archive, x.data(), static_cast<int32_t>(x.size()), flags);
  }
  // In each returned call, a is the primitive type and b the number of triangles. The tests clear
  // the record just before the draw they check, so that earlier calls are not counted.
  std::vector<const platform::GpuCall*> Draws() { return dev_->Calls(platform::GpuCallKind::DrawIndexed); }
};

// The cube runs from 1 to 2 on each axis, yet its box is expected to begin at 0: the minimum takes
// in the origin as well as the vertices, so a mesh that lies off the origin gets a larger box than
// its own size.
TEST_F(MeshRec, BoxStartsAtTheOriginAndRadiusIsTheLongerCorner) {
  CMesh m;
  ASSERT_EQ(LoadText(m, CubeX(1, 2)), 1);
  Vector3 lo, hi;
  Vector3 r = m.GetBoundingBox(&lo, &hi);
  EXPECT_EQ(lo.x, 0);
  EXPECT_EQ(lo.y, 0);
  EXPECT_EQ(lo.z, 0);
  EXPECT_EQ(hi.x, 2);
  EXPECT_EQ(r.z, 2);
  // The far corner (2, 2, 2) has length sqrt(4 + 4 + 4) = sqrt(12), while the near corner, at the
  // origin, has length 0. The radius is measured from the origin and not from the middle of the
  // cube.
  EXPECT_FLOAT_EQ(m.GetBoundingRadius(), std::sqrt(12.0f));
  EXPECT_EQ(m.GetVertexCount(), 8);
  EXPECT_NE(Log().find("Faces-12  Vertices-8"), std::string::npos);

  // Every face's box holds its three corners and nothing more.
  const float* boxes = m.GetFaceBoxes();
  ASSERT_NE(boxes, nullptr);
  const platform::Mesh* pm = m.GetMesh();
  for (uint32_t f = 0; f < pm->GetNumFaces(); ++f) {
    for (int axis = 0; axis < 3; ++axis) {
      // These starting values lie outside the cube's coordinates, so the first corner replaces
      // both.
      float lo3 = 1e9f, hi3 = -1e9f;
      for (int k = 0; k < 3; ++k) {
        const Vector3& p = pm->Vertices()[pm->Index(f * 3 + k)].position;
        float c = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
        lo3 = std::min(lo3, c);
        hi3 = std::max(hi3, c);
      }
      // Six floats belong to a face, the three minima and then the three maxima. For face 2 and
      // the y axis the minimum is at 2 * 6 + 1 = 13 and the maximum at 16. The compare is exact
      // because a bound is one of the corner values, not a computed number.
      EXPECT_EQ(boxes[f * 6 + axis], lo3);
      EXPECT_EQ(boxes[f * 6 + 3 + axis], hi3);
    }
  }
  // Vertex colours are white and normals computed.
  EXPECT_EQ(pm->Vertices()[0].diffuse, 0xFFFFFFFFu);
  EXPECT_NEAR(platform::Vec3Length(&pm->Vertices()[0].normal), 1.0f, 1e-5f);
}

// Each triangle has three vertices and a material of its own, so a subset is exactly one face and
// the number of draws shows how many materials are drawn. The faces of materials 160 to 199 stay
// in the mesh but get no draw.
TEST_F(MeshRec, TwoHundredMaterialsKeepTheFirst160AndDrawOnlyThose) {
  std::vector<Vector3> p;
  std::vector<std::vector<int>> faces;
  std::vector<XMaterial> materials(200);
  std::vector<int> faceMaterials;
  for (int i = 0; i < 200; ++i) {
    p.push_back({float(i), 0, 0});
    p.push_back({float(i), 1, 0});
    p.push_back({float(i) + 1, 0, 0});
    faces.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    faceMaterials.push_back(i);
    // The red value tells the materials apart: number 100 gets 100 / 200 = 0.5, which is checked
    // below in both diffuse and ambient.
    materials[i].r = i / 200.0f;
  }
  CMesh m;
  ASSERT_EQ(LoadText(m, TextX(p, faces, materials, faceMaterials)), 1);
  EXPECT_EQ(m.GetMaterialCount(), 160u);
  // Ambient follows diffuse.
  EXPECT_FLOAT_EQ(m.GetMaterial(100).ambient.r, 0.5f);
  EXPECT_FLOAT_EQ(m.GetMaterial(100).diffuse.r, 0.5f);
  dev_->ClearCalls();
  ASSERT_EQ(m.Draw(nullptr, nullptr), 1);
  ASSERT_EQ(Draws().size(), 160u);
  EXPECT_EQ(Draws().back()->b, 1u);  // one face per subset
}

// Draw goes through the materials, so a mesh without any would draw nothing. The single default
// material covers all 12 triangles in one call and has neither a texture name nor a texture.
TEST_F(MeshRec, FileWithoutMaterialListGetsOneMaterialAndDraws) {
  CMesh m;
  ASSERT_EQ(LoadText(m, CubeX(-1, 1)), 1);
  ASSERT_EQ(m.GetMaterialCount(), 1u);
  EXPECT_EQ(m.GetTextureName(0), nullptr);
  EXPECT_EQ(m.GetTexture(0), nullptr);
  dev_->ClearCalls();
  m.Draw(nullptr, nullptr);
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0]->b, 12u);
  EXPECT_EQ(Draws()[0]->a, platform::kPrimTriangleList);
  EXPECT_EQ(dev_->texture, nullptr);
}

TEST_F(MeshRec, FailuresReturnZeroWithOneLine) {
  CMesh m;
  // The face asks for vertex 7 where only 0 to 2 exist, so the load is refused. The same object
  // must then still answer calls: -1 as the vertex count, and 0 from drawing and from the segment
  // test.
  EXPECT_EQ(LoadText(m, "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }"), 0);
  EXPECT_EQ(m.GetVertexCount(), -1);
  EXPECT_EQ(m.Draw(nullptr, nullptr), 0);
  EXPECT_EQ(m.HitTestSegment(nullptr, nullptr, 0, 0, -1, 0, 0, 1, 0), 0);
  EXPECT_NE(Log().find("Xファイル読み込み失敗"), std::string::npos);
  EXPECT_EQ(m.LoadFile("missing.x", 0), 0);
  EXPECT_NE(Log().find("Xファイル[Name:missing.x]を読み込みます。"), std::string::npos);
  // With neither an archive nor a name there is nothing to read, and the result is 0 as for the
  // other failures.
  EXPECT_EQ(m.Load(nullptr, nullptr, 0, 0), 0);
}

TEST_F(MeshRec, FilesOfEveryEncodingLoadWithTheirFaceCountsAndBrokenOnesFail) {
  for (const vketest::XFixture& f : vketest::GoodXFiles()) {
    CMesh m;
    // The file is rewritten for each fixture and read by its bare name. Textures are switched off
    // so that pictures named in the file are not needed; the materials are still counted.
    ASSERT_EQ(m.LoadFile(Write("good.x", f.bytes).c_str(), kMeshNoTextures), 1) << f.name;
    EXPECT_EQ(m.GetMesh()->GetNumFaces(), f.faces) << f.name;
    EXPECT_EQ(m.GetMaterialCount(), 2u) << f.name;
  }
  for (const vketest::BadXFixture& f : vketest::BadXFiles()) {
    CMesh m;
    EXPECT_EQ(m.LoadFile(Write("bad.x", f.bytes).c_str(), 0), 0) << f.name;
    // A failed load leaves no mesh behind, so callers can test the pointer as well as the result.
    EXPECT_EQ(m.GetMesh(), nullptr) << f.name;
  }
  EXPECT_NE(Log().find("Xファイル読み込み失敗"), std::string::npos);
}

TEST_F(MeshRec, RealFilesLoadWithTheirFaceCountsAndMalformedOnesFail) {
  VKE_SKIP_WITHOUT_TESTDATA();
  struct Case {
    const char* file;
    uint32_t faces;
  } cases[] = {{"test_cube_text.x", 12},
               {"test_cube_binary.x", 12},
               {"test_cube_compressed.x", 12},
               {"fromtruespace_bin32.x", 6656},
               {"kwxport_test_cubewithvcolors.x", 12},
               {"BCN_Epileptic.X", 5126},
               {"Testwuson.X", 3732},
               {"anim_test.x", 840},
               {"test.x", 12}};
  for (const Case& c : cases) {
    CMesh m;
    std::string path = vketest::TestDataDir() + "/x/" + c.file;
    // Only the geometry and the materials are of interest here, so the textures these files may
    // name are not loaded.
    ASSERT_EQ(m.LoadFile(path.c_str(), kMeshNoTextures), 1) << c.file;
    EXPECT_EQ(m.GetMesh()->GetNumFaces(), c.faces) << c.file;
    EXPECT_GE(m.GetMaterialCount(), 1u) << c.file;
  }
  for (const char* bad : {"malformed_skinweights_oob.x", "OV_GetNextToken"}) {
    CMesh m;
    std::string path = vketest::TestDataDir() + "/x/" + bad;
    EXPECT_EQ(m.LoadFile(path.c_str(), 0), 0) << bad;
  }
}

TEST_F(MeshRec, TexturesComeFromTheArchiveOrPlainFiles) {
  std::string x = CubeX(0, 1, {{1, 1, 1, 1, "tex.bmp"}, {1, 1, 1, 1, "missing.bmp"}});
  std::vector<uint8_t> bmp = Bmp(8, 8, 0x808080);
  std::string error;
  // The archive holds the picture of material 0 but not that of material 1. A missing picture must
  // not fail the load: the mesh is still good, the texture pointer is null and the log names the
  // file.
  ASSERT_TRUE(dpdpack::WriteArchive(tmp_.path() + "/t.dpd",
                                    {{1, 1, "mesh.x", {x.begin(), x.end()}}, {2, 1, "tex.bmp", bmp}}, error))
      << error;
  CDataLink archive;
  ASSERT_EQ(archive.Open("t.dpd"), 1);

  // One row for each way of loading: with textures, without them, and as an environment mesh,
  // which loads no texture from its materials either. A null name0 means that no name is kept.
  struct Case {
    uint32_t flags;
    bool textured;
    const char* name0;
  } cases[] = {{0, true, "tex.bmp"}, {kMeshNoTextures, false, nullptr}, {kMeshEnvironment, false, ""}};
  for (const Case& c : cases) {
    CMesh m;
    ASSERT_EQ(m.Load(&archive, "mesh.x", 0, c.flags), 1);
    ASSERT_EQ(m.GetMaterialCount(), 2u);
    EXPECT_EQ(m.GetTexture(0) != nullptr, c.textured) << c.flags;
    EXPECT_EQ(m.GetTexture(1), nullptr);
    if (c.name0)
      EXPECT_STREQ(m.GetTextureName(0), c.name0);
    else
      EXPECT_EQ(m.GetTextureName(0), nullptr);
    if (c.textured) {
      // Until another texture is set from outside, the pointer leads to the mesh's own record for
      // that material.
      EXPECT_EQ(m.GetTexture(0), &m.MaterialTexture(0));
      // The texture gets no colour key, whatever the mesh's flags say.
      EXPECT_TRUE(m.GetTexture(0)->GetFlags() & kTexNoColourKey);
    }
    // An environment mesh gets white vertices with alpha 0x1F in place of 0xFF. The & is evaluated
    // before the ?:, so the flag picks the colour.
    EXPECT_EQ(m.GetMesh()->Vertices()[0].diffuse, c.flags & kMeshEnvironment ? 0x1FFFFFFFu : 0xFFFFFFFFu);
    // Releasing clears the pointer and also unloads the mesh's own record, which can still be
    // asked for afterwards.
    m.Release();
    EXPECT_EQ(m.GetTexture(0), nullptr);
    EXPECT_FALSE(m.MaterialTexture(0).IsLoaded());
  }
  EXPECT_NE(Log().find("テクスチャmissing.bmp読み込み失敗"), std::string::npos);

  // By id, and a plain-file mesh takes its textures from plain files.
  CMesh byId;
  // A null name makes the load go by id, here 1, the entry of mesh.x.
  EXPECT_EQ(byId.Load(&archive, nullptr, 1, 0), 1);
  EXPECT_NE(Log().find("Xファイル[ID:   1]を読み込みます。"), std::string::npos);
  Write("plain.x", x);
  vketest::WriteFile(tmp_.path() + "/tex.bmp", std::string(bmp.begin(), bmp.end()));
  CMesh plain;
  ASSERT_EQ(plain.LoadFile("plain.x", 0), 1);
  EXPECT_NE(plain.GetTexture(0), nullptr);
  // The archive keeps the buffers it has read until they are freed by id, so the test gives back
  // its entries at the end.
  for (int32_t i = 0; i < archive.EntryCount(); ++i) archive.Free(archive.RecordAt(i)->id);
}

// The flag given at load time also decides what Release does: a mesh that loaded no textures does
// not unload the records either. Whoever filled such a record has to release it, as the last line
// does.
TEST_F(MeshRec, ReleaseWithoutTexturesLeavesTheTextureRecordsAlone) {
  CMesh m;
  ASSERT_EQ(LoadText(m, CubeX(0, 1, {{1, 1, 1, 1, "tex.bmp"}}), kMeshNoTextures), 1);
  // A record filled by its owner through the mesh stays as it is.
  auto b = Bmp(2, 2, 0xFF);
  ASSERT_EQ(m.MaterialTexture(0).CreateFromMemory(b.data(), static_cast<int32_t>(b.size()), 0), 1);
  m.Release();
  EXPECT_TRUE(m.MaterialTexture(0).IsLoaded());
  m.MaterialTexture(0).Release();
}

TEST_F(MeshRec, ProgressiveMeshIsBuiltOnRequest) {
  CMesh m;
  ASSERT_EQ(LoadText(m, CubeX(0, 1), kMeshProgressive), 1);
  ASSERT_NE(m.GetProgressiveMesh(), nullptr);
  // After the load the progressive mesh stands at full detail, so its current vertex count equals
  // its maximum.
  EXPECT_EQ(m.GetProgressiveVertexCount(), static_cast<int32_t>(m.GetProgressiveMesh()->GetMaxVertices()));
  EXPECT_NE(Log().find("   PMeshVertices-"), std::string::npos);

  // A face that repeats a vertex is no base for simplification; the mesh still loads.
  CMesh bad;
  // The second face uses vertex 0 twice. The load still returns 1, so code that asks for a
  // progressive mesh has to check the pointer for null.
  ASSERT_EQ(LoadText(bad, TextX({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 1, 2}, {0, 0, 1}}), kMeshProgressive), 1);
  EXPECT_EQ(bad.GetProgressiveMesh(), nullptr);
  EXPECT_NE(Log().find("不完全なXファイルです。"), std::string::npos);
}

TEST_F(MeshRec, SegmentTest) {
  // Two parallel triangles at z = 0 and z = 1, fronts towards -z.
  std::string two = TextX({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}}, {{3, 4, 5}, {0, 1, 2}});
  CMesh m;
  ASSERT_EQ(LoadText(m, two), 1);
  // A z of 99 means that the point was not written. The fourth row is different: the result is 0,
  // but the point of the nearest face, z = 1, has been stored all the same, so a written point is
  // no proof of a hit.
  struct Case {
    const char* what;
    Vector3 s, e;
    int32_t backFaces;
    bool wantNormal;
    int32_t result;
    float z;  // of the reported point
  } cases[] = {
      {"ends just before the nearer face", {0.2f, 0.2f, -1}, {0.2f, 0.2f, -0.001f}, 0, false, 0, 99},
      {"through both: the nearer point", {0.2f, 0.2f, -1}, {0.2f, 0.2f, 2}, 0, true, 1, 0},
      {"from the far side: its nearer face", {0.2f, 0.2f, 2}, {0.2f, 0.2f, -1}, 0, false, 1, 1},
      {"from behind with a normal asked: a miss", {0.2f, 0.2f, 2}, {0.2f, 0.2f, -1}, 0, true, 0, 1},
      {"from behind with back faces skipped", {0.2f, 0.2f, 2}, {0.2f, 0.2f, -1}, 1, false, 0, 99},
      {"outside the triangles", {0.9f, 0.9f, -1}, {0.9f, 0.9f, 2}, 0, false, 0, 99},
  };
  for (const Case& c : cases) {
    Vector3 point{99, 99, 99}, normal{};
    int32_t r = m.HitTestSegment(&point, c.wantNormal ? &normal : nullptr, c.s.x, c.s.y, c.s.z, c.e.x, c.e.y, c.e.z,
                                 c.backFaces);
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_NEAR(point.z, c.z, 1e-5f) << c.what;
    if (c.wantNormal) {
      // The normal is the face's own and is not turned towards the start of the segment: it is -1
      // in z from the front and from behind alike.
      EXPECT_NEAR(normal.z, -1, 1e-5f) << c.what;
    }
  }
  // Without an out point the test ends at the first face that is met.
  EXPECT_EQ(m.HitTestSegment(nullptr, nullptr, 0.2f, 0.2f, -1, 0.2f, 0.2f, 2, 1), 1);
}

TEST_F(MeshRec, SegmentResultIsThatOfTheNearestFaceInEitherOrder) {
  // The nearer face at z = 0 is met from behind, the farther one at z = -1 from the front:
  // with a normal asked for, that is a miss whichever face comes first in the file.
  const std::vector<Vector3> p = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {1, 0, -1}, {0, 1, -1}};
  for (const auto& order : {std::vector<std::vector<int>>{{0, 1, 2}, {3, 4, 5}}, {{3, 4, 5}, {0, 1, 2}}}) {
    CMesh m;
    ASSERT_EQ(LoadText(m, TextX(p, order)), 1);
    Vector3 point, normal;
    // The nearest face decides alone. Its point, z = 0, is stored before the miss is returned, and
    // the front-facing triangle behind it is not used instead.
    EXPECT_EQ(m.HitTestSegment(&point, &normal, 0.2f, 0.2f, 1, 0.2f, 0.2f, -2, 0), 0);
    EXPECT_NEAR(point.z, 0, 1e-5f);
    // With no normal asked for and back faces allowed, the same nearest face counts as a hit.
    EXPECT_EQ(m.HitTestSegment(&point, nullptr, 0.2f, 0.2f, 1, 0.2f, 0.2f, -2, 0), 1);
  }
}

TEST_F(MeshRec, DrawBindsEachMaterialsTextureAndSetsTheWorld) {
  std::string x = CubeX(0, 1, {{1, 1, 1, 1, "a.bmp"}, {1, 1, 1, 1, ""}});
  // The picture has to be on disk before the mesh is loaded, since the load reads the textures.
  Write("a.bmp", [] {
    auto b = Bmp(4, 4, 0xFF0000);
    return std::string(b.begin(), b.end());
  }());
  CMesh m;
  ASSERT_EQ(LoadText(m, x), 1);
  ASSERT_NE(m.GetTexture(0), nullptr);
  platform::Matrix world;
  platform::MatrixTranslation(&world, 1, 2, 3);
  // Marked as outside a scene, Draw has to begin one itself, which the single BeginScene below
  // confirms.
  g_Graphics.SetInScene(0);
  dev_->ClearCalls();
  ASSERT_EQ(m.Draw(nullptr, &world), 1);
  // Material 0 binds its texture, material 1 has none.
  auto binds = dev_->Calls(platform::GpuCallKind::Texture);
  // The texture is bound once per material, even for material 1, which has no faces and so no
  // draw.
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(binds[0]->texture, m.GetTexture(0)->GetTexture());
  EXPECT_EQ(binds[1]->texture, nullptr);
  // The translation lies in the fourth row of the matrix, so m[3][1] is the y offset, 2.
  EXPECT_EQ(dev_->world.m[3][1], 2);
  EXPECT_EQ(dev_->Count(platform::GpuCallKind::BeginScene), 1u);
  ASSERT_EQ(Draws().size(), 1u);  // every face is material 0's: subset 1 has none
  EXPECT_EQ(Draws()[0]->b, 12u);
  // The draw carries all eight vertices at 36 bytes each, 288 bytes in total.
  EXPECT_EQ(Draws()[0]->vertices.size(), 8u * 36u);

  // A texture set from outside draws in place of the material's own.
  CTexture other;
  auto b = Bmp(2, 2, 0xFF);
  ASSERT_EQ(other.CreateFromMemory(b.data(), static_cast<int32_t>(b.size()), 0), 1);
  EXPECT_EQ(m.SetTexture(0, &other), 1);
  // A negative index is refused by the setter with 0 and answered by the getter with null.
  EXPECT_EQ(m.SetTexture(-1, &other), 0);
  EXPECT_EQ(m.GetTexture(-1), nullptr);
  dev_->ClearCalls();
  m.Draw(nullptr, nullptr);
  EXPECT_EQ(dev_->Calls(platform::GpuCallKind::Texture)[0]->texture, other.GetTexture());
  // A null world matrix sets the identity; otherwise the translation of the earlier draw would
  // still apply.
  EXPECT_TRUE(platform::MatrixIsIdentity(&dev_->world));
}

TEST_F(MeshRec, EnvironmentDrawUsesMaterialZerosTextureAndRestoresTheStage) {
  std::vector<XMaterial> mats(3);
  std::vector<int> faceMaterials = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
  std::vector<Vector3> p;
  // The bits of i give the corners of a unit cube: i = 5 is (1, 0, 1).
  for (int i = 0; i < 8; ++i) p.push_back({float(i & 1), float((i >> 1) & 1), float(i >> 2)});
  std::vector<std::vector<int>> faces;
  for (int i = 0; i < 12; ++i) faces.push_back({i % 6, (i + 1) % 8, (i + 3) % 8});
  CMesh m;
  ASSERT_EQ(LoadText(m, TextX(p, faces, mats, faceMaterials), kMeshEnvironment), 1);
  CTexture env;
  auto b = Bmp(4, 4, 0x00FF00);
  ASSERT_EQ(env.CreateFromMemory(b.data(), static_cast<int32_t>(b.size()), 0), 1);
  m.SetTexture(0, &env);

  // Drawing must leave the modulate bit as it found it, so both starting states are tried.
  for (bool modulateWasOn : {false, true}) {
    g_Graphics.ClearStateBits(kStateModulate4x);
    if (modulateWasOn) g_Graphics.SetStateBits(kStateModulate4x);
    dev_->ClearCalls();
    ASSERT_EQ(m.Draw(nullptr, nullptr), 1);
    EXPECT_EQ(Draws().size(), 12u);  // the materials take turns face by face
    // Only slot 0 was given a texture, yet materials 1 and 2 draw with it too.
    for (const platform::GpuCall* t : dev_->Calls(platform::GpuCallKind::Texture))
      EXPECT_EQ(t->texture, env.GetTexture());
    auto stage = dev_->Calls(platform::GpuCallKind::TextureStageState);
    bool generated = false;
    for (auto* s : stage)
      if (s->b == platform::kTssTexCoordIndex && s->value == platform::kTciCameraSpaceReflection) generated = true;
    EXPECT_TRUE(generated);
    // The generated reflection coordinates were set during the draw and must be back at 0 after
    // it, or later meshes would be drawn with them in place of their own.
    EXPECT_EQ(dev_->stageState[platform::kTssTexCoordIndex], 0u);
    EXPECT_EQ(dev_->stageState[platform::kTssTextureTransformFlags], 0u);
    EXPECT_EQ((g_Graphics.GetStateBits() & kStateModulate4x) != 0, modulateWasOn);
  }

  // Without a texture set it draws untextured.
  m.SetTexture(0, nullptr);
  m.Draw(nullptr, nullptr);
  EXPECT_EQ(dev_->texture, nullptr);
}

TEST_F(MeshRec, BlendModeFollowsMaterialZerosTexture) {
  Write("add.bmp", [] {
    auto b = Bmp(4, 4, 0x404040);
    return std::string(b.begin(), b.end());
  }());
  CMesh m;
  // The blend flag is given to the mesh and passed on to the texture it loads, from which Draw
  // then takes the blend mode.
  ASSERT_EQ(LoadText(m, CubeX(0, 1, {{1, 1, 1, 1, "add.bmp"}}), kTexBlendAdd), 1);
  ASSERT_TRUE(m.GetTexture(0)->GetFlags() & kTexBlendAdd);
  m.Draw(nullptr, nullptr);
  EXPECT_EQ(dev_->renderState[platform::kRsDestBlend], platform::kBlendOne);
}

}  // namespace
