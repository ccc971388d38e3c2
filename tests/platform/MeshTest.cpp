/*
 * Checks meshes from creation to simplification: cloning between vertex formats and index widths,
 * normals, face adjacency, validation, attribute ranges and progressive levels of detail. Small
 * meshes are built by hand so the expected numbers can be worked out, while a grid and X files
 * exercise the simplifier. Adjacency holds three entries per face, one per edge, and is generated
 * from the mesh before ProgressiveMesh uses it. The simplifier is then asked for a vertex count
 * and must stay within it, down to a lowest level.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/mesh/Mesh.h"
#include "platform/mesh/ProgressiveMesh.h"
#include "platform/mesh/XFileReader.h"
#include "platform/mesh/XFileWriter.h"
#include "tests/common/TestUtil.h"
#include "tests/common/XFixtures.h"

using platform::kNoAdjacentFace;
using platform::Mesh;
using platform::MeshVertex;
using platform::Vector3;

namespace {

// A mesh of the given positions and triangles, format 0x152, one attribute per face.
Mesh Make(const std::vector<Vector3>& positions, const std::vector<uint32_t>& indices,
          const std::vector<uint32_t>& attributes = {}, uint32_t options = 0) {
  // Without options the mesh has 16-bit indices; SetIndex hides the width, so the same code fills
  // either kind. Create is checked with EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  Mesh m;
  uint32_t nf = static_cast<uint32_t>(indices.size() / 3);
  EXPECT_TRUE(m.Create(nf, static_cast<uint32_t>(positions.size()), options, platform::kFvfMeshVertex));
  for (size_t i = 0; i < positions.size(); ++i) m.Vertices()[i].position = positions[i];
  for (size_t i = 0; i < indices.size(); ++i) m.SetIndex(i, indices[i]);
  for (size_t f = 0; f < attributes.size(); ++f) m.Attributes()[f] = attributes[f];
  return m;
}

// An n x n grid of quads in the y = 0 plane, split diagonally; faces left of the middle column
// get attribute 0, the others attribute 1.
Mesh Grid(int n) {
  // Heights follow 0.1 * sin(x * z), so the surface ripples slightly and is flat just along x = 0
  // and z = 0. There are (n + 1) * (n + 1) vertices, stored row by row in x.
  std::vector<Vector3> p;
  std::vector<uint32_t> idx, attr;
  for (int z = 0; z <= n; ++z)
    for (int x = 0; x <= n; ++x)
      p.push_back({static_cast<float>(x), 0.1f * std::sin(static_cast<float>(x * z)), static_cast<float>(z)});
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      // For n = 20, the quad at x = 2, z = 1 has a = 23, b = 24, c = 44 and d = 45, giving the
      // faces (23, 44, 24) and (24, 44, 45), which share the edge between b and c.
      uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      for (uint32_t i : {a, c, b, b, c, d}) idx.push_back(i);
      // The attribute is pushed twice because a quad makes two faces.
      attr.push_back(x < n / 2 ? 0 : 1);
      attr.push_back(x < n / 2 ? 0 : 1);
    }
  Mesh m = Make(p, idx, attr);
  m.Materials().resize(2);
  return m;
}

}  // namespace

TEST(Mesh, CloneChangesFormatAndIndexWidth) {
  Mesh m = Make({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 1, 2}, {3});
  m.Vertices()[1] = {{0, 1, 0}, {0, 0, -1}, 0x80FF0000u, 0.5f, 0.25f};
  m.Materials().resize(4);
  m.Materials()[3].textureFilename = "a.bmp";

  Mesh save;
  // The target format holds position and texture coordinates: 12 + 8 = 20 bytes. Fields it lacks
  // are reset in the copy, the normal to zero and the diffuse colour to opaque white, while
  // attributes and materials carry over.
  ASSERT_TRUE(m.CloneFvf(0, platform::kFvfPositionTex, &save));
  EXPECT_EQ(save.GetFvf(), 0x102u);
  EXPECT_EQ(save.GetVertexSize(), 20u);
  EXPECT_EQ(save.Vertices()[1].normal.z, 0.0f);
  EXPECT_EQ(save.Vertices()[1].diffuse, 0xFFFFFFFFu);
  EXPECT_EQ(save.Vertices()[1].u, 0.5f);
  EXPECT_EQ(save.Attributes()[0], 3u);
  EXPECT_EQ(save.Materials()[3].textureFilename, "a.bmp");

  Mesh wide;
  ASSERT_TRUE(m.CloneFvf(platform::kMesh32Bit, platform::kFvfMeshVertex, &wide));
  // Position 12, normal 12, diffuse 4 and texture coordinates 8 make 36 bytes.
  EXPECT_EQ(wide.GetVertexSize(), 36u);
  // The accessor of the width not in use returns null, so callers must check the width or go
  // through Index.
  ASSERT_NE(wide.Indices32(), nullptr);
  EXPECT_EQ(wide.Indices16(), nullptr);
  EXPECT_EQ(wide.Index(2), 2u);
  EXPECT_EQ(wide.Vertices()[1].diffuse, 0x80FF0000u);

  Mesh big;
  // A mesh with 70000 vertices cannot be cloned to 16-bit indices, and creating one with 65536 is
  // refused as well, so narrow meshes hold at most 65535.
  ASSERT_TRUE(big.Create(1, 70000, platform::kMesh32Bit, platform::kFvfMeshVertex));
  Mesh narrow;
  EXPECT_FALSE(big.CloneFvf(0, platform::kFvfMeshVertex, &narrow));
  EXPECT_FALSE(narrow.Create(1, 65536, 0, platform::kFvfMeshVertex));
}

TEST(Mesh, ComputeNormalsPerVertexIndex) {
  // Two clockwise triangles facing -z share vertices 0 and 2; vertex 4 sits at vertex 0's
  // position but belongs to a triangle facing +y; vertex 5 is unused.
  Mesh m = Make({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {9, 9, 9}, {0, 0, 1}, {1, 0, 0}},
                {0, 1, 2, 2, 1, 3, 4, 6, 7});
  // The unused vertex gets a normal beforehand to show that ComputeNormals clears it, rather than
  // skipping vertices without faces.
  m.Vertices()[5].normal = {1, 0, 0};
  ASSERT_TRUE(m.ComputeNormals());
  const MeshVertex* v = m.Vertices();
  for (int i : {0, 1, 2, 3}) EXPECT_FLOAT_EQ(v[i].normal.z, -1.0f) << i;
  // Vertex 4 keeps the +y normal of its own face: normals are gathered by vertex index, so
  // vertices at one position are not smoothed together.
  EXPECT_FLOAT_EQ(v[4].normal.y, 1.0f);
  EXPECT_FLOAT_EQ(v[5].normal.x, 0.0f);

  Mesh noNormals;
  ASSERT_TRUE(m.CloneFvf(0, platform::kFvfPositionTex, &noNormals));
  // A format without normals has nowhere to store them, so the call must fail.
  EXPECT_FALSE(noNormals.ComputeNormals());
}

TEST(Mesh, AdjacencyByPositionAcrossSplitVertices) {
  // Faces 0 and 1 share the edge (1,2) through copies 3 and 4 of those vertices; face 2 uses
  // the same edge a third time and stays unpaired there.
  Mesh m =
      Make({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {0, 1, 2, 4, 3, 5, 1, 6, 2});
  // Entry 3 * f + e belongs to the edge of face f from corner e to the next corner, the last one
  // wrapping to corner 0. A tolerance of 0 joins just those vertices whose positions are equal.
  std::vector<uint32_t> adj = m.GenerateAdjacency(0.0f);
  ASSERT_EQ(adj.size(), 9u);
  EXPECT_EQ(adj[0], kNoAdjacentFace);
  EXPECT_EQ(adj[1], 1u);  // edge (1,2) of face 0
  EXPECT_EQ(adj[2], kNoAdjacentFace);
  EXPECT_EQ(adj[3], 0u);  // edge (4,3) of face 1
  EXPECT_EQ(adj[6] == kNoAdjacentFace && adj[7] == kNoAdjacentFace && adj[8] == kNoAdjacentFace, true);
  EXPECT_TRUE(m.Validate(adj.data()));

  // With a tolerance, positions a little apart still join.
  Mesh near = Make({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0.001f, 1, 0}, {1, 0, 0.001f}, {1, 1, 0}}, {0, 1, 2, 4, 3, 5});
  // Two of the copies are moved by 0.001: a tolerance of 0 keeps the faces apart, while 0.01 joins
  // them across the gap.
  EXPECT_EQ(near.GenerateAdjacency(0.0f)[1], kNoAdjacentFace);
  EXPECT_EQ(near.GenerateAdjacency(0.01f)[1], 1u);
}

TEST(Mesh, ValidateRejectsBrokenTopology) {
  Mesh good = Make({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3});
  std::vector<uint32_t> adj = good.GenerateAdjacency(0.0f);
  EXPECT_TRUE(good.Validate(adj.data()));
  // Null adjacency is accepted and leaves just the indices to be checked.
  EXPECT_TRUE(good.Validate(nullptr));

  // An empty adjacency stands for null, so the first two cases fail on their indices. In the
  // third, face 0 names face 1 as its neighbour but face 1 does not name it back; in the fourth, 7
  // is not one of the two faces.
  struct Case {
    std::vector<uint32_t> indices;
    std::vector<uint32_t> adjacency;
    const char* why;
  } cases[] = {
      {{0, 1, 1, 2, 1, 3}, {}, "face repeats a vertex"},
      {{0, 1, 9, 2, 1, 3}, {}, "vertex index out of range"},
      {{0, 1, 2, 2, 1, 3},
       {kNoAdjacentFace, 1, kNoAdjacentFace, kNoAdjacentFace, kNoAdjacentFace, kNoAdjacentFace},
       "adjacency not symmetric"},
      {{0, 1, 2, 2, 1, 3},
       {7, kNoAdjacentFace, kNoAdjacentFace, kNoAdjacentFace, kNoAdjacentFace, kNoAdjacentFace},
       "adjacency out of range"},
  };
  for (const Case& c : cases) {
    Mesh m = Make({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3});
    // The broken indices are written over a good mesh, so the fault is found by Validate and not
    // at creation.
    for (size_t i = 0; i < c.indices.size(); ++i) m.SetIndex(i, c.indices[i]);
    std::string why;
    EXPECT_FALSE(m.Validate(c.adjacency.empty() ? nullptr : c.adjacency.data(), &why));
    // The reason is compared word for word, so changing a message in Validate means changing this
    // table too.
    EXPECT_EQ(why, c.why);
  }
}

TEST(Mesh, AttributeTableFollowsAttributeChanges) {
  Mesh m =
      Make({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 1, 2, 2, 1, 3, 2, 3, 4, 0, 1, 2}, {0, 0, 1, 0});
  auto table = m.GetAttributeTable();
  // A range is a run of neighbouring faces with one attribute. The attributes 0, 0, 1, 0 give
  // three ranges, and 0 appears twice, because faces are not sorted.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].faceCount, 2u);
  EXPECT_EQ(table[0].vertexStart, 0u);
  EXPECT_EQ(table[0].vertexCount, 4u);
  EXPECT_EQ(table[1].attribId, 1u);
  // The range of face (2, 3, 4) starts at its lowest vertex, 2, and spans 3 vertices.
  EXPECT_EQ(table[1].vertexStart, 2u);
  EXPECT_EQ(table[1].vertexCount, 3u);
  // Writing through Attributes() must show in the next table: with face 2 changed to 0, the three
  // runs merge into one of 4 faces.
  m.Attributes()[2] = 0;
  ASSERT_EQ(m.GetAttributeTable().size(), 1u);
  EXPECT_EQ(m.GetAttributeTable()[0].faceCount, 4u);
}

TEST(ProgressiveMesh, SetNumVerticesSimplifiesAndKeepsMaterials) {
  Mesh grid = Grid(20);
  std::vector<uint32_t> adj = grid.GenerateAdjacency(0.0f);
  platform::ProgressiveMesh pm;
  ASSERT_TRUE(pm.Generate(grid, adj.data(), 1));
  // The grid has 21 * 21 = 441 vertices and 20 * 20 * 2 = 800 faces; a new progressive mesh starts
  // at full detail.
  EXPECT_EQ(pm.GetMaxVertices(), 441u);
  EXPECT_EQ(pm.GetNumVertices(), 441u);
  EXPECT_EQ(pm.GetNumFaces(), 800u);
  EXPECT_LT(pm.GetMinVertices(), 441u);

  for (uint32_t want : {300u, 200u, 100u}) {
    SCOPED_TRACE(want);
    pm.SetNumVertices(want);
    const Mesh& m = pm.GetMesh();
    // The count may fall short of the request but never exceed it, and by no more than a quarter:
    // asking for 300 must give 225 to 300.
    EXPECT_LE(pm.GetNumVertices(), want);
    EXPECT_GE(pm.GetNumVertices(), want * 3 / 4);
    EXPECT_LT(pm.GetNumFaces(), 800u);
    std::set<uint32_t> ids;
    for (uint32_t f = 0; f < m.GetNumFaces(); ++f) ids.insert(m.Attributes()[f]);
    // Both attributes must survive at each level, or a material would vanish from the model as it
    // is simplified.
    EXPECT_EQ(ids, (std::set<uint32_t>{0, 1}));
    // Indices must stay below the reduced vertex count, since removed vertices can no longer be
    // drawn.
    for (uint32_t i = 0; i < m.GetNumFaces() * 3; ++i) ASSERT_LT(m.Index(i), m.GetNumVertices());
    EXPECT_EQ(m.Materials().size(), 2u);
  }
  // Requests outside the range are clamped: 0 gives the lowest level, and 0xFFFF brings back the
  // full mesh with its 800 faces, so simplifying loses nothing.
  pm.SetNumVertices(0);
  EXPECT_EQ(pm.GetNumVertices(), pm.GetMinVertices());
  pm.SetNumVertices(0xFFFF);
  EXPECT_EQ(pm.GetNumVertices(), 441u);
  EXPECT_EQ(pm.GetNumFaces(), 800u);
}

namespace {

// A file as loaded and cloned to the engine's vertex layout simplifies to half its vertices and
// down to its lowest level, which still draws.
void ExpectFileSimplifies(const std::string& bytes) {
  Mesh loaded, mesh;
  ASSERT_TRUE(platform::LoadMeshFromX(bytes.data(), bytes.size(), 0, &loaded));
  ASSERT_TRUE(loaded.CloneFvf(0, platform::kFvfMeshVertex, &mesh));
  std::vector<uint32_t> adj = mesh.GenerateAdjacency(0.0f);
  platform::ProgressiveMesh pm;
  ASSERT_TRUE(pm.Generate(mesh, adj.data(), 1));
  pm.SetNumVertices(mesh.GetNumVertices() / 2);
  EXPECT_LE(pm.GetNumVertices(), mesh.GetNumVertices() / 2);
  // Halving the vertices must also remove more than a quarter of the faces; dropping vertices
  // alone would not make the mesh cheaper to draw.
  EXPECT_LT(pm.GetNumFaces(), mesh.GetNumFaces() * 3 / 4);
  pm.SetNumVertices(0);
  EXPECT_GT(pm.GetNumFaces(), 0u);
  EXPECT_EQ(pm.GetNumVertices(), pm.GetMinVertices());
}

}  // namespace

// Exporters may give every face its own vertices; the simplifier must still reach them.
TEST(ProgressiveMesh, AFileWhoseFacesShareNoVertexSimplifies) { ExpectFileSimplifies(vketest::SplitGridX(20)); }

TEST(ProgressiveMesh, RealFilesSimplify) {
  // These files are not needed to run the suite; the test is skipped where the test data is
  // absent.
  VKE_SKIP_WITHOUT_TESTDATA();
  for (const char* file : {"Testwuson.X", "anim_test.x", "test_cube_text.x"}) {
    SCOPED_TRACE(file);
    ExpectFileSimplifies(vketest::ReadFile(vketest::TestDataDir() + "/x/" + file));
  }
}

TEST(ProgressiveMesh, RefusesInvalidMesh) {
  // The face (0, 1, 1) repeats a vertex, so Generate must refuse the mesh and leave the object
  // empty, with a vertex count of 0 whatever is requested.
  Mesh bad = Make({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 1, 1});
  platform::ProgressiveMesh pm;
  EXPECT_FALSE(pm.Generate(bad, nullptr, 1));
  EXPECT_FALSE(pm.IsValid());
  pm.SetNumVertices(2);  // harmless without a mesh
  EXPECT_EQ(pm.GetNumVertices(), 0u);
}
