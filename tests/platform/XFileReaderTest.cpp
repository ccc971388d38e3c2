/*
 * Loads meshes through LoadMeshFromX from generated fixtures, from .x text and binary built inside
 * the tests, and from shared data files when these are present, then checks vertices, indices,
 * materials and attributes. Failures are compared by their exact reason text, so rewording a
 * message in the reader breaks tests here. Element order is part of what is checked: polygons turn
 * into fans in file order, a vertex split for a second normal goes behind the originals, and a
 * later mesh follows the earlier one in the same buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/mesh/XFileReader.h"
#include "tests/common/TestUtil.h"
#include "tests/common/XFixtures.h"

using platform::LoadMeshFromX;
using platform::Mesh;
using vketest::BinaryX;
using vketest::CompressX;
using vketest::ExportedCubeX;
using vketest::XEncoding;

namespace {

// The length is passed along because binary and compressed files contain zero bytes. With options
// left at 0 the reader keeps to its 16-bit vertex limit.
bool Load(const std::string& text, Mesh* mesh, std::string* why = nullptr, uint32_t options = 0) {
  return LoadMeshFromX(text.data(), text.size(), options, mesh, why);
}

std::string TestFile(const std::string& name) { return vketest::ReadFile(vketest::TestDataDir() + "/x/" + name); }

}  // namespace

// The exported cube reads alike in every encoding: its frames turn it, its quads become
// triangles in file order, and it keeps its normals, texture coordinates, vertex colours and
// both materials (the referenced one declared before the frames).
TEST(XFileReader, OneCubeReadsAlikeInEveryEncoding) {
  Mesh text;
  std::string why;
  ASSERT_TRUE(Load(ExportedCubeX(XEncoding::Text), &text, &why)) << why;
  ASSERT_EQ(text.GetNumFaces(), vketest::kExportedCubeFaces);
  ASSERT_EQ(text.GetNumVertices(), 24u);
  EXPECT_EQ(text.GetFvf(), platform::kFvfXyz | platform::kFvfNormal | platform::kFvfDiffuse | platform::kFvfTex1);
  // The first quad (-1..1 in x and y at z = -1, facing -z) lies at y = 1 after the quarter turn,
  // facing +y.
  const platform::MeshVertex* v = text.Vertices();
  // The quarter turn makes y into z and z into -y. The quad at z = -1 therefore lands at y = 1,
  // and its normal (0, 0, -1) becomes (0, 1, 0).
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(v[i].position.y, 1.0f) << i;
    EXPECT_NEAR(v[i].normal.y, 1.0f, 1e-6f) << i;
  }
  EXPECT_FLOAT_EQ(v[1].position.z, 1.0f);  // the corner (-1, 1, -1)
  EXPECT_FLOAT_EQ(v[2].u, 1.0f);
  EXPECT_EQ(v[0].diffuse, 0xFFFF4040u);
  EXPECT_EQ(v[1].diffuse, 0xFF40FF40u);
  // Corners 0 to 3 of the first quad give the triangles (0, 1, 2) and (0, 2, 3). The next quad has
  // its own four vertices and so starts at 4.
  const uint32_t fan[] = {0, 1, 2, 0, 2, 3, 4, 5, 6};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(text.Index(i), fan[i]) << i;
  ASSERT_EQ(text.Materials().size(), 2u);
  EXPECT_FLOAT_EQ(text.Materials()[0].diffuse.r, vketest::kExportedCubeDiffuse);
  EXPECT_FLOAT_EQ(text.Materials()[0].power, vketest::kExportedCubePower);
  EXPECT_TRUE(text.Materials()[0].textureFilename.empty());
  EXPECT_EQ(text.Materials()[1].textureFilename, vketest::kExportedCubeTexture);
  // Triangles 6 and 7 come from the fourth quad and 8 from the fifth, so the material changes
  // between quads and both halves of a quad share one.
  EXPECT_EQ(text.Attributes()[7], 0u);
  EXPECT_EQ(text.Attributes()[8], 1u);

  for (XEncoding e : vketest::kXEncodings) {
    SCOPED_TRACE(vketest::XEncodingName(e));
    Mesh m;
    ASSERT_TRUE(Load(ExportedCubeX(e), &m, &why)) << why;
    // The sizes must match before the loops below, which index both meshes by the counts of the
    // text one.
    ASSERT_EQ(m.GetNumVertices(), text.GetNumVertices());
    ASSERT_EQ(m.GetNumFaces(), text.GetNumFaces());
    EXPECT_EQ(m.GetFvf(), text.GetFvf());
    for (uint32_t i = 0; i < text.GetNumVertices(); ++i) {
      const platform::MeshVertex &a = text.Vertices()[i], &b = m.Vertices()[i];
      EXPECT_FLOAT_EQ(b.position.x, a.position.x);
      EXPECT_FLOAT_EQ(b.position.y, a.position.y);
      EXPECT_FLOAT_EQ(b.position.z, a.position.z);
      EXPECT_FLOAT_EQ(b.normal.z, a.normal.z);
      EXPECT_FLOAT_EQ(b.v, a.v);
      EXPECT_EQ(b.diffuse, a.diffuse);
    }
    for (uint32_t i = 0; i < text.GetNumFaces() * 3; ++i) EXPECT_EQ(m.Index(i), text.Index(i));
    for (uint32_t f = 0; f < text.GetNumFaces(); ++f) EXPECT_EQ(m.Attributes()[f], text.Attributes()[f]);
    ASSERT_EQ(m.Materials().size(), 2u);
    EXPECT_FLOAT_EQ(m.Materials()[0].power, vketest::kExportedCubePower);
    EXPECT_FLOAT_EQ(m.Materials()[1].emissive.r, 0.125f);
    EXPECT_EQ(m.Materials()[1].textureFilename, vketest::kExportedCubeTexture);
  }
}

// Files that must fail leave the mesh empty and say why.
TEST(XFileReader, BrokenFilesFailWithTheirReason) {
  // Each fixture carries its own expected reason. The counts are checked as well, because a file
  // can fail after some of its vertices have been read, and none of them may remain.
  for (const vketest::BadXFixture& f : vketest::BadXFiles()) {
    SCOPED_TRACE(f.name);
    Mesh mesh;
    std::string why;
    EXPECT_FALSE(Load(f.bytes, &mesh, &why));
    EXPECT_EQ(why, f.why);
    EXPECT_EQ(mesh.GetNumFaces(), 0u);
    EXPECT_EQ(mesh.GetNumVertices(), 0u);
  }
}

// The files of other exporters, where the shared test data is found.
TEST(XFileReader, RealFilesLoadWithTheirFaceCounts) {
  VKE_SKIP_WITHOUT_TESTDATA();
  struct Case {
    const char* file;
    uint32_t faces;
  } cases[] = {
      {"test_cube_text.x", 12},
      {"test_cube_binary.x", 12},
      {"test_cube_compressed.x", 12},
      {"fromtruespace_bin32.x", 6656},
      {"test.x", 12},
      {"kwxport_test_cubewithvcolors.x", 12},
      {"BCN_Epileptic.X", 5126},
      {"Testwuson.X", 3732},
      {"anim_test.x", 840},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string bytes = TestFile(c.file);
    ASSERT_FALSE(bytes.empty());
    Mesh mesh;
    std::string why;
    ASSERT_TRUE(Load(bytes, &mesh, &why)) << why;
    // Faces are counted after polygons are cut into triangles, so a cube gives 12 however its
    // sides were stored.
    EXPECT_EQ(mesh.GetNumFaces(), c.faces);
    EXPECT_GE(mesh.GetNumVertices(), 3u);
    EXPECT_FALSE(mesh.Materials().empty());
    // Each attribute must name an existing material and each index an existing vertex, since users
    // of the mesh look both up directly. ASSERT ends the test at the first bad one rather than
    // reporting thousands.
    for (uint32_t f = 0; f < mesh.GetNumFaces(); ++f) ASSERT_LT(mesh.Attributes()[f], mesh.Materials().size());
    for (uint32_t i = 0; i < mesh.GetNumFaces() * 3; ++i) ASSERT_LT(mesh.Index(i), mesh.GetNumVertices());
  }
}

TEST(XFileReader, MalformedRealFilesFail) {
  VKE_SKIP_WITHOUT_TESTDATA();
  struct Case {
    const char* file;
    const char* why;
  } cases[] = {{"malformed_skinweights_oob.x", "skin weight past the vertices"},
               {"OV_GetNextToken", "bad deflate data"}};
  // One file breaks while its objects are parsed and the other while its data is unpacked. Both
  // must give the same empty mesh with a reason of their own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string bytes = TestFile(c.file);
    ASSERT_FALSE(bytes.empty());
    Mesh mesh;
    std::string why;
    EXPECT_FALSE(Load(bytes, &mesh, &why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(mesh.GetNumFaces(), 0u);
    EXPECT_EQ(mesh.GetNumVertices(), 0u);
  }
}

TEST(XFileReader, ThreeEncodingsOfTheRealCubeAgree) {
  VKE_SKIP_WITHOUT_TESTDATA();
  Mesh text, binary, compressed;
  ASSERT_TRUE(Load(TestFile("test_cube_text.x"), &text));
  ASSERT_TRUE(Load(TestFile("test_cube_binary.x"), &binary));
  ASSERT_TRUE(Load(TestFile("test_cube_compressed.x"), &compressed));
  for (const Mesh* m : {&binary, &compressed}) {
    ASSERT_EQ(m->GetNumVertices(), text.GetNumVertices());
    ASSERT_EQ(m->GetNumFaces(), text.GetNumFaces());
    for (uint32_t i = 0; i < text.GetNumVertices(); ++i) {
      // A decimal written in the text file need not parse to exactly the float stored in the
      // binary one, so values are compared within a tolerance, while the indices below must be
      // equal.
      EXPECT_NEAR(m->Vertices()[i].position.x, text.Vertices()[i].position.x, 1e-5);
      EXPECT_NEAR(m->Vertices()[i].position.y, text.Vertices()[i].position.y, 1e-5);
      EXPECT_NEAR(m->Vertices()[i].position.z, text.Vertices()[i].position.z, 1e-5);
      EXPECT_NEAR(m->Vertices()[i].normal.y, text.Vertices()[i].normal.y, 1e-5);
    }
    for (uint32_t i = 0; i < text.GetNumFaces() * 3; ++i) EXPECT_EQ(m->Index(i), text.Index(i));
    ASSERT_EQ(m->Materials().size(), 1u);
    EXPECT_NEAR(m->Materials()[0].diffuse.r, 0.639216f, 1e-5);
    EXPECT_NEAR(m->Materials()[0].power, 96.07843f, 1e-4);
  }
}

TEST(XFileReader, PolygonsBecomeFansInFileOrder) {
  std::string text =
      "xof 0303txt 0032\n"
      "Mesh {\n 6;\n 0;0;0;, 0;1;0;, 1;1;0;, 1;0;0;, 2;0;0;, 2;1;0;;\n"
      " 2;\n 4;0,1,2,3;, 5;3,2,5,4,3;;\n}\n";
  Mesh mesh;
  ASSERT_TRUE(Load(text, &mesh));
  // The quad 0,1,2,3 gives two triangles. The five-cornered face 3,2,5,4,3 gives three, all
  // starting from its first corner: (3, 2, 5), (3, 5, 4) and (3, 4, 3). The last has no area but
  // is kept, so later faces keep their numbers.
  const uint32_t want[] = {0, 1, 2, 0, 2, 3, 3, 2, 5, 3, 5, 4, 3, 4, 3};
  ASSERT_EQ(mesh.GetNumFaces(), 5u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(mesh.Index(i), want[i]) << i;
  EXPECT_FALSE(mesh.Uses32BitIndices());
  ASSERT_NE(mesh.Indices16(), nullptr);
}

TEST(XFileReader, FrameMatricesAccumulateFromInnerToOuter) {
  // Inner frame scales by 2, outer moves by (10, 0, 0): a vertex at (1, 0, 0) lands at (12, 0, 0).
  // The outer matrix comes after the inner frame in the file and still applies to it.
  std::string text =
      "xof 0303txt 0032\n"
      "Frame outer {\n"
      " Frame inner {\n"
      "  FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1;; }\n"
      "  Mesh { 3; 1;0;0;, 0;1;0;, 0;0;1;; 1; 3;0,1,2;;\n"
      "   MeshNormals { 1; 0;0;1;; 1; 3;0,0,0;; } }\n"
      " }\n"
      " FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1;; }\n"
      "}\n"
      "Mesh top { 3; 1;0;0;, 0;1;0;, 0;0;1;; 1; 3;0,1,2;; }\n";
  Mesh mesh;
  std::string why;
  ASSERT_TRUE(Load(text, &mesh, &why)) << why;
  ASSERT_EQ(mesh.GetNumVertices(), 6u);
  const platform::MeshVertex* v = mesh.Vertices();
  // Scaling must come first and moving second: 1 * 2 + 10 = 12. The other order would give (1 +
  // 10) * 2 = 22 here, and 20 instead of 10 for the next vertex.
  EXPECT_FLOAT_EQ(v[0].position.x, 12.0f);
  EXPECT_FLOAT_EQ(v[1].position.x, 10.0f);
  EXPECT_FLOAT_EQ(v[1].position.y, 2.0f);
  EXPECT_FLOAT_EQ(v[0].normal.z, 1.0f);    // normals stay unit length
  EXPECT_FLOAT_EQ(v[3].position.x, 1.0f);  // the top-level mesh is not moved
  // Indices in the file count from 0 within each mesh. The second mesh follows three vertices, so
  // its corner 0 becomes 3.
  EXPECT_EQ(mesh.Index(3), 3u);
}

TEST(XFileReader, NormalsSplitVerticesPerDistinctNormal) {
  // Vertex 0 is given normal 0 by the first face and normal 1 by the second; vertex 2 is given
  // normal 2, which repeats normal 0's value under another index and must not split it.
  std::string children =
      " MeshNormals { 3; 0;0;-1;, 0;1;0;, 0;0;-1;;\n"
      "  2; 3;0,0,0;, 3;1,2,1;; }\n"
      " MeshTextureCoords { 4; 0;0;, 0;1;, 1;1;, 1;0;; }\n";
  std::string text =
      "xof 0303txt 0032\nMesh {\n 4;\n 0;0;0;, 0;1;0;, 1;1;0;, 1;0;0;;\n 2;\n 3;0,1,2;, 3;0,2,3;;\n" + children + "}\n";
  Mesh mesh;
  std::string why;
  ASSERT_TRUE(Load(text, &mesh, &why)) << why;
  // Four vertices from the file plus one copy. Vertex 0 needs both (0, 0, -1) and (0, 1, 0),
  // whereas vertex 2 gets equal values from normals 0 and 2 and stays single. Comparing normal
  // indices instead of values would give six.
  ASSERT_EQ(mesh.GetNumVertices(), 5u);
  EXPECT_EQ(mesh.Index(0), 0u);
  EXPECT_EQ(mesh.Index(3), 4u);  // the copy of vertex 0 with normal (0, 1, 0)
  EXPECT_EQ(mesh.Index(4), 2u);
  EXPECT_EQ(mesh.Index(5), 3u);
  const platform::MeshVertex* v = mesh.Vertices();
  EXPECT_FLOAT_EQ(v[0].normal.z, -1.0f);
  EXPECT_FLOAT_EQ(v[4].normal.y, 1.0f);
  // The copy keeps the position of vertex 0 and differs in its normal.
  EXPECT_FLOAT_EQ(v[4].position.y, 0.0f);
  // Vertex 3 is used by the second face alone, so it takes normal 1 directly and needs no copy.
  EXPECT_FLOAT_EQ(v[3].normal.y, 1.0f);
  EXPECT_FLOAT_EQ(v[2].u, 1.0f);
  EXPECT_FLOAT_EQ(v[2].v, 1.0f);
  // No vertex colours in the file, so the format has no diffuse part.
  EXPECT_EQ(mesh.GetFvf(), platform::kFvfXyz | platform::kFvfNormal | platform::kFvfTex1);
}

TEST(XFileReader, MaterialsInlineReferencedAndDefault) {
  // Triangles: mesh a has two faces with a one-entry list (repeats for every face), the
  // referenced material comes after its use; mesh b has no list and gets the white default.
  std::string bs = "\x83\x5C\x5C";  // "ソ" (trail byte '\') then a real backslash
  // The parts around the meshes must be stepped over without upsetting the brace count: a template
  // with an open member list, a brace inside a comment, a Header object, and an unknown object
  // that holds a quoted brace and a nested block.
  std::string text =
      "xof 0303txt 0032\n"
      "template Material { <3d82ab4d-62da-11cf-ab39-0020af71e433> ColorRGBA faceColor; [...] }\n"
      "// a comment with { braces\n"
      "Header { 1; 0; 1; }\n"
      "Mesh a { 4; 0;0;0;, 0;1;0;, 1;1;0;, 1;0;0;; 2; 3;0,1,2;, 3;0,2,3;;\n"
      " MeshMaterialList { 2; 1; 1;\n"
      "  { Shared }\n"
      "  Material inline { 0.5;0.25;0.125;1;; 8; 0.1;0.2;0.3;; 0;0;0;;\n"
      "   TextureFileName { \"tex\\\\" +
      bs +
      "a.bmp\"; } }\n"
      " }\n"
      " Unknown { \"}\" { nested } }\n"
      "}\n"
      "Mesh b { 3; 0;0;0;, 0;1;0;, 1;1;0;; 1; 3;0,1,2;; }\n"
      "Material Shared { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"red.bmp\"; } }\n";
  Mesh mesh;
  std::string why;
  ASSERT_TRUE(Load(text, &mesh, &why)) << why;
  ASSERT_EQ(mesh.GetNumFaces(), 3u);
  ASSERT_EQ(mesh.Materials().size(), 3u);
  // The list "2; 1; 1;" means two materials, one index, and that index is 1. With fewer indices
  // than faces, both faces of mesh a use material 1. The default made for mesh b comes after these
  // two and is number 2.
  EXPECT_EQ(mesh.Attributes()[0], 1u);
  EXPECT_EQ(mesh.Attributes()[1], 1u);
  EXPECT_EQ(mesh.Attributes()[2], 2u);
  const auto& m = mesh.Materials();
  // The reference comes first in the list, so Shared is material 0 although its definition is the
  // last object in the file.
  EXPECT_EQ(m[0].textureFilename, "red.bmp");
  EXPECT_FLOAT_EQ(m[0].diffuse.r, 1.0f);
  EXPECT_EQ(m[1].textureFilename, "tex\\\\" + bs + "a.bmp");  // bytes kept as the file has them
  EXPECT_FLOAT_EQ(m[1].diffuse.g, 0.25f);
  EXPECT_FLOAT_EQ(m[1].power, 8.0f);
  EXPECT_FLOAT_EQ(m[1].specular.b, 0.3f);
  EXPECT_FLOAT_EQ(m[2].diffuse.r, 1.0f);
  EXPECT_TRUE(m[2].textureFilename.empty());
  const auto& table = mesh.GetAttributeTable();
  // Material 0 is used by no face and gets no range. Mesh a fills faces 0 and 1 and vertices 0 to
  // 3, so the range for material 2 starts at face 2 and vertex 4, with the three vertices of mesh
  // b.
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].attribId, 1u);
  EXPECT_EQ(table[0].faceCount, 2u);
  EXPECT_EQ(table[1].faceStart, 2u);
  EXPECT_EQ(table[1].vertexStart, 4u);
  EXPECT_EQ(table[1].vertexCount, 3u);
}

TEST(XFileReader, ShortMaterialListGivesLaterFacesItsFirstEntry) {
  Mesh mesh;
  std::string text =
      "xof 0303txt 0032\nMesh { 4; 0;0;0;, 0;1;0;, 1;1;0;, 1;0;0;; 3; 3;0,1,2;, 3;0,2,3;, 3;1,2,3;;\n"
      " MeshMaterialList { 3; 2; 2, 1;\n"
      "  Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }\n"
      "  Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }\n";
  ASSERT_TRUE(Load(text, &mesh));
  EXPECT_EQ(mesh.Attributes()[0], 2u);
  EXPECT_EQ(mesh.Attributes()[1], 1u);
  // Two indices, 2 and 1, serve three faces. The third falls back to the first entry, 2; repeating
  // the last one would give 1.
  EXPECT_EQ(mesh.Attributes()[2], 2u);
}

TEST(XFileReader, VertexLimitAndIndexWidth) {
  // Builds a file of n vertices, all at the origin, with one triangle whose last corner is vertex
  // n - 1, so the highest index is really used.
  auto fileWith = [](uint32_t n) {
    std::string s = "xof 0303txt 0032\nMesh {\n" + std::to_string(n) + ";\n";
    s.reserve(n * 8 + 64);
    for (uint32_t i = 0; i < n; ++i) s += "0;0;0;,";
    // Each vertex was added with a comma behind it. The last comma has to become the semicolon
    // that ends the list.
    s.back() = ';';
    return s + "\n1; 3;0,1," + std::to_string(n - 1) + ";;\n}\n";
  };
  Mesh mesh;
  EXPECT_TRUE(Load(fileWith(65535), &mesh));
  EXPECT_EQ(mesh.GetNumVertices(), 65535u);
  std::string why;
  // One vertex more is refused, although its highest index, 65535, would still fit in 16 bits. The
  // same text loads below once 32-bit indices are asked for.
  EXPECT_FALSE(Load(fileWith(65536), &mesh, &why));
  EXPECT_EQ(why, "too many vertices");
  ASSERT_TRUE(Load(fileWith(65536), &mesh, nullptr, platform::kMesh32Bit));
  EXPECT_TRUE(mesh.Uses32BitIndices());
  EXPECT_EQ(mesh.Index(2), 65535u);
}

TEST(XFileReader, BadFilesFailWithTheirReason) {
  const std::string h = "xof 0303txt 0032\n";
  const std::string tri = "3; 0;0;0;, 0;1;0;, 1;1;0;; 1; 3;0,1,2;;\n";
  const std::string mat = "Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }";
  // Each text breaks one rule, and the reason shows which check stopped it. Several end in "bad
  // integer": a face list shorter than its count, a string or 5000 digits where a count belongs, a
  // minus sign, and 4294967296, one past the largest 32-bit value. A float too large to represent,
  // such as 1e999, is a "bad number" and must not turn into infinity.
  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {"xof 0303abc 0032\n" + tri, "unknown encoding"},
      {"xof 0303txt 0016\n", "bad float size"},
      {"xo", "not a .x file"},
      {h + "Frame { }\n", "no faces"},
      {h + "Mesh { 3; 0;0;0;, 0;1;0;, 1;1;0;; 1; 3;0,1,3;; }", "vertex index out of range"},
      {h + "Mesh { 3; 0;0;0;, 0;1;0;, 1;1;0;; 1; 2;0,1;; }", "face with fewer than three vertices"},
      {h + "Mesh { 3; 0;0;0;, 0;1;0;, 1;1;0;; 1; 3;0,1,2;;", "file ends inside an object"},
      {h + "Mesh { 3; 0;0;0;, 0;1;0;, 1;1;0;; 2; 3;0,1,2;; }", "bad integer"},
      {h + "Mesh { 3; 0;0;0;, 0;1;x;, 1;1;0;; 1; 3;0,1,2;; }", "bad number"},
      {h + "Mesh { 3; 0;0;0;, 0;1;1e999;, 1;1;0;; 1; 3;0,1,2;; }", "bad number"},
      {h + "Mesh { 3; 0;0;0;, 0;1;0;, 1;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 1; " + mat + " } }",
       "material index out of range"},
      {h + "Mesh { " + tri + " MeshMaterialList { 1; 2; 0, 0; " + mat + " } }", "more material indices than faces"},
      {h + "Mesh { " + tri + " MeshMaterialList { 2; 1; 0; " + mat + " } }", "fewer materials than the list names"},
      {h + "Mesh { " + tri + " MeshMaterialList { 1; 1; 0; { Missing } } }", "reference to an unknown material"},
      {h + "Mesh { " + tri + " MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;, 3;0,0,0;; } }",
       "normal faces differ from the mesh faces"},
      {h + "Mesh { " + tri + " MeshNormals { 1; 0;0;1;; 1; 4;0,0,0,0;; } }", "normal face differs from its mesh face"},
      {h + "Mesh { " + tri + " MeshNormals { 1; 0;0;1;; 1; 3;0,1,0;; } }", "normal index out of range"},
      {h + "Mesh { " + tri + " MeshTextureCoords { 2; 0;0;, 1;1;; } }", "texture coordinates differ from the vertices"},
      {h + "Mesh { " + tri + " MeshVertexColors { 1; 3; 1;1;1;1;;; } }", "vertex colour index out of range"},
      {h + "Mesh { " + tri + " SkinWeights { \"bone\"; 1; 3; 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }",
       "skin weight past the vertices"},
      {h + "Mesh { \"" + std::string(5000, 'a') + "\" }", "bad integer"},
      {h + "Mesh { " + std::string(5000, '1') + "; }", "bad integer"},
      {h + "Mesh { 4294967296; }", "bad integer"},
      {h + "Mesh { -3; }", "bad integer"},
      {h + "template T { <not a guid", "bad token"},
      {h + "template { }", "bad template"},
  };
  for (const Case& c : cases) {
    // Some texts run past 5000 characters, so the trace shows just the start.
    SCOPED_TRACE(c.text.substr(0, 120));
    Mesh mesh;
    std::string why;
    EXPECT_FALSE(Load(c.text, &mesh, &why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(mesh.GetNumFaces(), 0u);
  }
}

TEST(XFileReader, NestingAndTokenLengthAreBounded) {
  const std::string h = "xof 0303txt 0032\n";
  std::string deep = h;
  // The frames are never closed, so the depth limit has to act before the end of the text is
  // reached; otherwise the reason would be that the file ends inside an object.
  for (int i = 0; i < 100; ++i) deep += "Frame {\n";
  Mesh mesh;
  std::string why;
  EXPECT_FALSE(Load(deep, &mesh, &why));
  EXPECT_EQ(why, "objects nested too deep");
  // Skipped objects are bounded the same way.
  EXPECT_FALSE(Load(h + "Unknown " + std::string(100, '{'), &mesh, &why));
  EXPECT_EQ(why, "objects nested too deep");
  // A name longer than any token may be.
  EXPECT_FALSE(Load(h + std::string(5000, 'N') + " { }", &mesh, &why));
  // The overlong name does not count as a name at all. If it did, the object would be skipped as
  // an unknown one and the load would fail with "no faces".
  EXPECT_EQ(why, "unexpected token at top level");
}

TEST(XFileReader, BinaryEncodingInBothFloatSizes) {
  // The same objects are written with either float size, and everything expected below is the same
  // for both.
  for (bool doubles : {false, true}) {
    SCOPED_TRACE(doubles ? "64-bit floats" : "32-bit floats");
    BinaryX b(doubles);
    // A template declaration, then a material referenced by name and a mesh whose counts come
    // as plain integer tokens and lists.
    b.Tok(0x1F).Name("Thing").Open().Guid();
    b.Tok(0x29).Name("count").Tok(0x14).Tok(0x34).Tok(0x2A).Name("values").Tok(0x0E).Name("count").Tok(0x0F);
    b.Tok(0x14).Close();
    // Eleven floats in a row: four for the colour, then the power 5, three for specular and three
    // for emissive.
    b.Name("Material").Name("Red").Open().Floats({1, 0, 0, 1, 5, 0, 0, 0, 0, 0, 0});
    b.Name("TextureFilename").Open().String("red.bmp").Close().Close();
    b.Name("Frame").Open().Name("FrameTransformMatrix").Open();
    b.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 1}).Close();
    b.Name("Mesh").Name("m").Open().Int(4).Floats({0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0.25});
    // One list holds the face count 1, the corner count 4 and the corners 0 to 3. The vertex count
    // came as a single integer, so the reader must take integers one by one, whichever way they
    // are packed.
    b.Ints({1, 4, 0, 1, 2, 3});
    b.Name("MeshMaterialList").Open().Ints({1, 1, 0}).Open().Name("Red").Close().Close();
    b.Name("MeshTextureCoords").Open().Ints({4}).Floats({0, 0, 0, 1, 1, 1, 1, 0}).Close();
    b.Close().Close();
    Mesh mesh;
    std::string why;
    ASSERT_TRUE(Load(b.str(), &mesh, &why)) << why;
    ASSERT_EQ(mesh.GetNumFaces(), 2u);
    // The last row of the frame matrix moves x by 0.5, which takes vertex 3 from 1 to 1.5.
    EXPECT_FLOAT_EQ(mesh.Vertices()[3].position.x, 1.5f);
    EXPECT_FLOAT_EQ(mesh.Vertices()[3].position.z, 0.25f);
    EXPECT_FLOAT_EQ(mesh.Vertices()[2].u, 1.0f);
    ASSERT_EQ(mesh.Materials().size(), 1u);
    EXPECT_EQ(mesh.Materials()[0].textureFilename, "red.bmp");
    EXPECT_FLOAT_EQ(mesh.Materials()[0].power, 5.0f);
  }
}

TEST(XFileReader, BinaryListsAreBoundedByTheData) {
  BinaryX b(false);
  b.Name("Mesh").Open().Tok(6);
  // The list claims 0x3FFFFFFF entries, more than a billion, but only 16 bytes follow. The count
  // has to be checked against the data left before it is used to reserve or read anything.
  std::string s = b.str() + std::string("\xFF\xFF\xFF\x3F", 4) + std::string(16, '\0');
  Mesh mesh;
  std::string why;
  EXPECT_FALSE(Load(s, &mesh, &why));
  EXPECT_EQ(why, "bad integer");
  BinaryX unknown(false);
  // A token code the reader does not know must fail in the same way where a count is expected.
  unknown.Name("Mesh").Open().Tok(0x99);
  EXPECT_FALSE(Load(unknown.str(), &mesh, &why));
  EXPECT_EQ(why, "bad integer");
}

TEST(XFileReader, CompressedChunksChainTheirDictionaries) {
  // The cube text repeats itself, so later chunks refer back into earlier ones.
  std::string text = ExportedCubeX(XEncoding::Text);
  Mesh plain;
  ASSERT_TRUE(Load(text, &plain));
  for (const std::string& file : {text, ExportedCubeX(XEncoding::Binary32)}) {
    // Chunks of 700 bytes are small enough to split the file into several, so unpacking has to
    // carry earlier output forward as the dictionary.
    std::string packed = CompressX(file, 700);
    Mesh mesh;
    std::string why;
    ASSERT_TRUE(Load(packed, &mesh, &why)) << why;
    ASSERT_EQ(mesh.GetNumFaces(), plain.GetNumFaces());
    EXPECT_FLOAT_EQ(mesh.Vertices()[7].position.z, plain.Vertices()[7].position.z);

    // Each entry overwrites n bytes at a fixed place in the packed file: the total unpacked size
    // at 16, the unpacked size of the first chunk at 20, its mark at 24 and its deflate data at
    // 26. The length is given because some replacements contain zero bytes. In 0x07 the lowest bit
    // marks a final block, and the next two, both set, give the reserved type.
    struct Broken {
      size_t at;
      const char* bytes;
      size_t n;
      const char* why;
    } broken[] = {
        {16, "\x01\x00\x00\x00", 4, "bad decompressed size"},
        {16, "\xFF\xFF\xFF\x7F", 4, "bad decompressed size"},
        {24, "XX", 2, "bad chunk"},
        {20, "\xFF\xFF", 2, "chunks exceed the decompressed size"},
        {26, "\x07", 1, "bad deflate data"},  // a block of the reserved type
    };
    for (const Broken& b : broken) {
      // A fresh copy each time, so that one damaged field cannot hide behind another.
      std::string bad = packed;
      bad.replace(b.at, b.n, b.bytes, b.n);
      EXPECT_FALSE(Load(bad, &mesh, &why));
      EXPECT_EQ(why, b.why);
    }
    // Cutting ten bytes off the end leaves the last chunk shorter than its own header says.
    EXPECT_FALSE(Load(packed.substr(0, packed.size() - 10), &mesh, &why));
    EXPECT_EQ(why, "bad chunk");
    // A declared size beyond what the chunks give.
    std::string longer = packed;
    // The total is stored low byte first, so this asks for one byte more. The chunks themselves
    // still unpack, and the mismatch shows when their sum is compared with the total.
    longer[16] = static_cast<char>(longer[16] + 1);
    EXPECT_FALSE(Load(longer, &mesh, &why));
    EXPECT_EQ(why, "decompressed size mismatch");
  }
}
