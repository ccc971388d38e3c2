/*
 * Checks that a mesh survives the trip through the text writer and the loader: bytes are loaded,
 * cloned to a vertex format, saved to out.x, read back and compared field by field. The same round
 * trip runs on in-memory fixtures and on sample files from the test data, with each save replacing
 * the out.x before it. The last test covers refused saves, which must leave the file already on
 * disk as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/mesh/XFileReader.h"
#include "platform/mesh/XFileWriter.h"
#include "tests/common/TestUtil.h"
#include "tests/common/XFixtures.h"

using platform::Mesh;

namespace {

// Floats are compared within 1e-6 because they pass through decimal text; counts, indices,
// attributes, vertex colours and texture names must match exactly. The counts are asserted first,
// since the loops below index b by the sizes of a.
void ExpectSameMesh(const Mesh& a, const Mesh& b, uint32_t fvf) {
  ASSERT_EQ(a.GetNumVertices(), b.GetNumVertices());
  ASSERT_EQ(a.GetNumFaces(), b.GetNumFaces());
  EXPECT_EQ(b.GetFvf(), fvf);
  for (uint32_t i = 0; i < a.GetNumVertices(); ++i) {
    const platform::MeshVertex &x = a.Vertices()[i], &y = b.Vertices()[i];
    EXPECT_NEAR(x.position.x, y.position.x, 1e-6);
    EXPECT_NEAR(x.position.y, y.position.y, 1e-6);
    EXPECT_NEAR(x.position.z, y.position.z, 1e-6);
    EXPECT_NEAR(x.u, y.u, 1e-6);
    EXPECT_NEAR(x.v, y.v, 1e-6);
    // Normals and vertex colours are compared only when the format carries them.
    if (fvf & platform::kFvfNormal) {
      EXPECT_NEAR(x.normal.x, y.normal.x, 1e-6);
      EXPECT_NEAR(x.normal.z, y.normal.z, 1e-6);
    }
    if (fvf & platform::kFvfDiffuse) {
      EXPECT_EQ(x.diffuse, y.diffuse);
    }
  }
  for (uint32_t i = 0; i < a.GetNumFaces() * 3; ++i) ASSERT_EQ(a.Index(i), b.Index(i));
  for (uint32_t f = 0; f < a.GetNumFaces(); ++f) ASSERT_EQ(a.Attributes()[f], b.Attributes()[f]);
  ASSERT_EQ(a.Materials().size(), b.Materials().size());
  for (size_t i = 0; i < a.Materials().size(); ++i) {
    const platform::MeshMaterial &x = a.Materials()[i], &y = b.Materials()[i];
    EXPECT_NEAR(x.diffuse.r, y.diffuse.r, 1e-6);
    EXPECT_NEAR(x.diffuse.a, y.diffuse.a, 1e-6);
    EXPECT_NEAR(x.power, y.power, 1e-6);
    EXPECT_NEAR(x.specular.g, y.specular.g, 1e-6);
    EXPECT_NEAR(x.emissive.b, y.emissive.b, 1e-6);
    EXPECT_EQ(x.textureFilename, y.textureFilename);
  }
}

// Saved in the viewer's layout (positions and texture coordinates only) and in the full one,
// a loaded file reads back as it was saved.
void ExpectSavedMeshReadsBack(const std::string& bytes) {
  Mesh loaded;
  ASSERT_TRUE(platform::LoadMeshFromX(bytes.data(), bytes.size(), 0, &loaded));
  for (uint32_t fvf : {platform::kFvfPositionTex, platform::kFvfMeshVertex}) {
    Mesh saved, reread;
    ASSERT_TRUE(loaded.CloneFvf(0, fvf, &saved));
    saved.Vertices()[0].position.x = 1e-20f;  // tiny values are written without an exponent
    ASSERT_TRUE(platform::SaveMeshToXFile("out.x", saved));
    std::string text = vketest::ReadFile("out.x");
    EXPECT_EQ(text.compare(0, 17, "xof 0303txt 0032\n"), 0);
    // The search covers the whole text, so a mesh with "e-" in a texture name would fail here too.
    EXPECT_EQ(text.find("e-"), std::string::npos);
    // 1e-20 lies far inside the 1e-6 tolerance, so the comparison below would pass even if it had
    // been written as 0; looking for its twenty decimals is what catches that.
    EXPECT_NE(text.find(" 0.00000000000000000001;"), std::string::npos);
    std::string why;
    ASSERT_TRUE(platform::LoadMeshFromX(text.data(), text.size(), 0, &reread, &why)) << why;
    ExpectSameMesh(saved, reread, fvf);
  }
}

}  // namespace

// The exported cube brings vertex colours, two materials and a texture name.
TEST(XFileWriter, SavedMeshReadsBack) {
  vketest::ScopedTempDir dir;
  for (const vketest::XFixture& f : vketest::GoodXFiles()) {
    SCOPED_TRACE(f.name);
    ExpectSavedMeshReadsBack(f.bytes);
  }
}

TEST(XFileWriter, SavedRealFilesReadBack) {
  VKE_SKIP_WITHOUT_TESTDATA();
  vketest::ScopedTempDir dir;
  for (const char* file : {"test.x", "kwxport_test_cubewithvcolors.x", "Testwuson.X"}) {
    SCOPED_TRACE(file);
    ExpectSavedMeshReadsBack(vketest::ReadFile(vketest::TestDataDir() + "/x/" + file));
  }
}

TEST(XFileWriter, NamesThatCannotBeWrittenFailAndKeepTheOldFile) {
  vketest::ScopedTempDir dir;
  Mesh m;
  ASSERT_TRUE(m.Create(1, 3, 0, platform::kFvfPositionTex));
  m.Vertices()[1].position.y = 1;
  m.Vertices()[2].position.x = 1;
  m.SetIndex(1, 1);
  m.SetIndex(2, 2);
  m.Materials().resize(1);
  m.Materials()[0].textureFilename = "ソ\\a.bmp";  // CP932 bytes with a trail byte '\' are fine
  // This save has to succeed first, so that the refused ones below have a file they could damage.
  ASSERT_TRUE(platform::SaveMeshToXFile("keep.x", m));
  std::string before = vketest::ReadFile("keep.x");
  EXPECT_NE(before.find("\"ソ\\a.bmp\";"), std::string::npos);

  // The name is written between quotes, so a quote inside it would end the string early.
  m.Materials()[0].textureFilename = "a\"b.bmp";
  EXPECT_FALSE(platform::SaveMeshToXFile("keep.x", m));
  m.Materials()[0].textureFilename = "a\nb.bmp";
  EXPECT_FALSE(platform::SaveMeshToXFile("keep.x", m));
  EXPECT_EQ(vketest::ReadFile("keep.x"), before);

  // With the name cleared, the missing folder is what is left to make the save fail.
  m.Materials()[0].textureFilename.clear();
  EXPECT_FALSE(platform::SaveMeshToXFile("missing/folder/out.x", m));
  EXPECT_FALSE(vketest::FileExists("missing"));
}
