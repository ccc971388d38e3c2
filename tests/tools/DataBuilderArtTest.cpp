// The unit pictures the briefing and the sortie show, each made from the manifest as the build
// makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "tools/databuilder/Builder.h"
#include "tools/databuilder/Manifest.h"

namespace {

using databuilder::EntrySpec;

std::string SourceDir() { return std::getenv("VKE_SOURCE_DIR") ? std::getenv("VKE_SOURCE_DIR") : "."; }

struct UnitPicture {
  std::string shape;
  platform::PixelImage image;
};

// Every unit picture of the manifest, made as the build makes it.
std::vector<UnitPicture> MakeUnitPictures() {
  std::vector<EntrySpec> specs;
  std::string error;
  EXPECT_TRUE(databuilder::LoadManifest(SourceDir() + "/tools/databuilder/manifest.txt", specs, error)) << error;
  std::vector<UnitPicture> pictures;
  for (const EntrySpec& e : specs) {
    if (e.generator.rfind("unitpic:", 0) != 0) continue;
    std::vector<uint8_t> bytes, again;
    EXPECT_TRUE(databuilder::MakeEntry(e, SourceDir() + "/data", bytes, error)) << error;
    EXPECT_TRUE(databuilder::MakeEntry(e, SourceDir() + "/data", again, error)) << error;
    EXPECT_EQ(bytes, again) << e.generator;
    UnitPicture u{e.generator.substr(8), {}};
    EXPECT_TRUE(platform::DecodeImage(bytes.data(), bytes.size(), u.image)) << e.generator;
    EXPECT_EQ(u.image.width, e.width);
    EXPECT_EQ(u.image.height, e.height);
    pictures.push_back(u);
  }
  return pictures;
}

// Sum of the colour channels of a decoded pixel (B, G, R, A).
int Brightness(const platform::PixelImage& im, int x, int y) {
  const uint8_t* p = &im.bytes[(static_cast<size_t>(y) * im.width + x) * 4];
  return p[0] + p[1] + p[2];
}

struct Extent {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int Width() const { return x1 - x0 + 1; }
  int Height() const { return y1 - y0 + 1; }
};
// Where the unit lies: the pixels clearly above the black key (a JPEG leaves faint noise near it).
Extent Drawn(const platform::PixelImage& im) {
  Extent e;
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x)
      if (Brightness(im, x, y) > 48)
        e.x0 = std::min(e.x0, x), e.x1 = std::max(e.x1, x), e.y0 = std::min(e.y0, y), e.y1 = std::max(e.y1, y);
  return e;
}

TEST(UnitPictures, EachUnitShowsItsOwnShapeOnTheBlackKey) {
  const std::vector<UnitPicture> pictures = MakeUnitPictures();
  ASSERT_GE(pictures.size(), 20u);
  for (const UnitPicture& u : pictures) {
    SCOPED_TRACE(u.shape);
    const Extent e = Drawn(u.image);
    // Drawn, and clear of the edges, so the window's face shows all round it.
    ASSERT_GE(e.x1, 0);
    EXPECT_GE(e.x0, 4);
    EXPECT_GE(e.y0, 4);
    EXPECT_LT(e.x1, u.image.width - 4);
    EXPECT_LT(e.y1, u.image.height - 4);
    // Large enough to make out: it fills the picture one way or the other.
    EXPECT_TRUE(e.Width() * 10 >= u.image.width * 6 || e.Height() * 10 >= u.image.height * 6)
        << e.Width() << " x " << e.Height();
  }
  // Pairs of pictures: more than a twentieth of the pixels differ clearly.
  for (size_t i = 0; i < pictures.size(); ++i)
    for (size_t j = i + 1; j < pictures.size(); ++j) {
      const platform::PixelImage &a = pictures[i].image, &b = pictures[j].image;
      if (a.width != b.width || a.height != b.height) continue;
      int differ = 0;
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) differ += std::abs(Brightness(a, x, y) - Brightness(b, x, y)) > 60;
      EXPECT_GT(differ, a.width * a.height / 20) << pictures[i].shape << " and " << pictures[j].shape;
    }
  // The proportions of the meshes: tall buildings stand, ships and missiles lie long.
  struct Shape {
    const char* shape;
    float minAspect, maxAspect;  // width / height of what is drawn
  } shapes[] = {
      {"office", 0.3f, 0.9f}, {"hq", 0.5f, 1.2f}, {"ship", 2.5f, 10}, {"aam", 2.5f, 10}, {"fighter", 1.5f, 4}};
  for (const Shape& s : shapes) {
    auto it = std::find_if(pictures.begin(), pictures.end(), [&](const UnitPicture& u) { return u.shape == s.shape; });
    ASSERT_NE(it, pictures.end()) << s.shape;
    const Extent e = Drawn(it->image);
    const float aspect = static_cast<float>(e.Width()) / static_cast<float>(e.Height());
    EXPECT_GE(aspect, s.minAspect) << s.shape;
    EXPECT_LE(aspect, s.maxAspect) << s.shape;
  }
}

}  // namespace
