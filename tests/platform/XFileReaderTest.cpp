#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/mesh/XFileReader.h"
#include "tests/common/TestUtil.h"

using platform::LoadMeshFromX;
using platform::Mesh;

namespace {

bool Load(const std::string& text, Mesh* mesh, std::string* why = nullptr, uint32_t options = 0) {
  return LoadMeshFromX(text.data(), text.size(), options, mesh, why);
}

std::string TestFile(const std::string& name) { return vketest::ReadFile(vketest::TestDataDir() + "/x/" + name); }

// A unit quad as one polygon, with room for children.
std::string Quad(const std::string& children = "", const std::string& header = "xof 0303txt 0032\n") {
  return header + "Mesh quad {\n 4;\n 0;0;0;, 0;1;0;, 1;1;0;, 1;0;0;;\n 1;\n 4;0,1,2,3;;\n" + children + "}\n";
}

}  // namespace

TEST(XFileReader, RealFilesLoadWithTheirFaceCounts) {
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
    EXPECT_EQ(mesh.GetNumFaces(), c.faces);
    EXPECT_GE(mesh.GetNumVertices(), 3u);
    EXPECT_FALSE(mesh.Materials().empty());
    for (uint32_t f = 0; f < mesh.GetNumFaces(); ++f) ASSERT_LT(mesh.Attributes()[f], mesh.Materials().size());
    for (uint32_t i = 0; i < mesh.GetNumFaces() * 3; ++i) ASSERT_LT(mesh.Index(i), mesh.GetNumVertices());
  }
}

TEST(XFileReader, MalformedRealFilesFail) {
  for (const char* file : {"malformed_skinweights_oob.x", "OV_GetNextToken"}) {
    SCOPED_TRACE(file);
    std::string bytes = TestFile(file);
    ASSERT_FALSE(bytes.empty());
    Mesh mesh;
    EXPECT_FALSE(Load(bytes, &mesh));
    EXPECT_EQ(mesh.GetNumFaces(), 0u);
    EXPECT_EQ(mesh.GetNumVertices(), 0u);
  }
}

TEST(XFileReader, ThreeEncodingsOfOneCubeAgree) {
  Mesh text, binary, compressed;
  ASSERT_TRUE(Load(TestFile("test_cube_text.x"), &text));
  ASSERT_TRUE(Load(TestFile("test_cube_binary.x"), &binary));
  ASSERT_TRUE(Load(TestFile("test_cube_compressed.x"), &compressed));
  for (const Mesh* m : {&binary, &compressed}) {
    ASSERT_EQ(m->GetNumVertices(), text.GetNumVertices());
    ASSERT_EQ(m->GetNumFaces(), text.GetNumFaces());
    for (uint32_t i = 0; i < text.GetNumVertices(); ++i) {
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
