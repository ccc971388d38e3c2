// The OpenGL device, headless (offscreen video, llvmpipe): states are set directly on the
// device and the back buffer is read back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/gpu/GpuDevice.h"
#include "platform/image/Image.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

// Window and back buffer share this size, so the pixel coordinates in the tests run from 0 to 63
// and (32, 32) lies just past the centre.
constexpr int kSize = 64;

// Handed to the device as raw memory with sizeof(MeshV) as the stride, so field order and sizes
// must agree with kFvfMeshVertex: position, normal, colour, texture coordinates.
struct MeshV {
  float x, y, z, nx, ny, nz;
  uint32_t c;
  float u, v;
};
struct SpriteV {
  float x, y, z;
  uint32_t c;
  float u, v;
};

// For ARGB values, shift 16 gives red, 8 green and 0 blue. The result is a signed int so that
// EXPECT_NEAR can take differences either way.
int Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// Gives each test its own window and device, so states set by one test do not reach the next.
// Tests set states, draw with Quad or their own vertices, and check the result through Pixel.
class GpuGl : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowDesc desc;
    desc.title = "gpu test";
    desc.width = kSize;
    desc.height = kSize;
    window_ = Window::Create(desc);
    ASSERT_NE(window_, nullptr);
    system_ = CreateOpenGlSystem();
    ASSERT_NE(system_, nullptr);
    PresentParams p;
    p.backBufferWidth = p.backBufferHeight = kSize;
    p.backBufferFormat = kFmtX8R8G8B8;
    p.window = window_;
    p.depthStencilFormat = kFmtD24S8;
    dev_ = system_->CreateDevice(p, true);
    ASSERT_NE(dev_, nullptr);
    // With identity transforms, vertex positions are already clip coordinates: x and y from -1 to
    // 1 span the whole target, and z is the depth.
    Matrix id;
    MatrixIdentity(&id);
    dev_->SetTransform(kTsWorld, id);
    dev_->SetTransform(kTsView, id);
    dev_->SetTransform(kTsProjection, id);
    dev_->SetRenderState(kRsLighting, 0);
    dev_->SetRenderState(kRsCullMode, kCullNone);
    // Stage 0 combines the texture with the vertex colour. The colour operation itself stays at
    // the device's default until a test sets it.
    dev_->SetTextureStageState(0, kTssColorArg2, kTaDiffuse);
    dev_->SetTextureStageState(0, kTssAlphaOp, kTopModulate);
    dev_->SetTextureStageState(0, kTssAlphaArg2, kTaDiffuse);
    dev_->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f);
  }
  // The device was created on the window, so it goes first. GoogleTest runs TearDown even after a
  // fatal failure in SetUp, which is why window_ may still be null here.
  void TearDown() override {
    dev_.reset();
    if (window_) window_->Destroy();
  }

  // A full-screen quad at depth z as a fan, clockwise on screen (front facing).
  void Quad(uint32_t colour, float z = 0.5f, float nz = -1) {
    // The fan makes two triangles, 0-1-2 and 0-2-3, that share the diagonal from top left to
    // bottom right. Texture coordinates run from (0, 0) at the top left to (1, 1) at the bottom
    // right.
    MeshV v[4] = {{-1, 1, z, 0, 0, nz, colour, 0, 0},
                  {1, 1, z, 0, 0, nz, colour, 1, 0},
                  {1, -1, z, 0, 0, nz, colour, 1, 1},
                  {-1, -1, z, 0, 0, nz, colour, 0, 1}};
    dev_->SetFvf(kFvfMeshVertex);
    dev_->DrawPrimitiveUp(kPrimTriangleFan, 2, v, sizeof(MeshV));
  }

  // A failed read is reported without stopping the test, so the empty vector has to be handled
  // before it is indexed.
  uint32_t Pixel(int x, int y) {
    std::vector<uint32_t> px;
    EXPECT_TRUE(dev_->ReadPixels(x, y, 1, 1, px));
    return px.empty() ? 0 : px[0];
  }

  // Builds a 4 x 4 texture of one colour. The value of levels only chooses between a single level
  // and the full mip chain; 3 matches the chain 4, 2, 1. The caller's pointer ends with the test
  // body, before TearDown releases the device.
  std::unique_ptr<GpuTexture> Solid(uint32_t argb, int levels = 1) {
    PixelImage img;
    img.width = img.height = 4;
    img.bytes.resize(64);
    for (int i = 0; i < 16; ++i) std::memcpy(&img.bytes[i * 4], &argb, 4);
    std::vector<PixelImage> lv = levels > 1 ? BuildMipChain(img) : std::vector<PixelImage>{img};
    return dev_->CreateTexture(lv);
  }

  Window* window_ = nullptr;
  std::unique_ptr<GpuSystem> system_;
  std::unique_ptr<GpuDevice> dev_;
};

TEST_F(GpuGl, UnlitVertexColourPassesWithoutTexture) {
  Quad(0xFF20A040);
  uint32_t p = Pixel(32, 32);
  EXPECT_NEAR(Channel(p, 16), 0x20, 2);
  EXPECT_NEAR(Channel(p, 8), 0xA0, 2);
  EXPECT_NEAR(Channel(p, 0), 0x40, 2);
}

TEST_F(GpuGl, ColourOperationsModulateScaled) {
  // Texture and vertex colour are both 128 of 255: modulating gives 128 x 128 / 255 = 64, doubled
  // 128, and times four 257, which clamps to 255. Selecting the first argument leaves the
  // texture's 128. The quads share one depth with no clear between them, so equal depth must not
  // reject a pixel.
  auto tex = Solid(0xFF808080);
  struct Case {
    uint32_t op;
    int expect;
  } cases[] = {{kTopModulate, 64}, {kTopModulate2x, 128}, {kTopModulate4x, 255}, {kTopSelectArg1, 128}};
  dev_->SetTexture(0, tex.get());
  for (const Case& c : cases) {
    dev_->SetTextureStageState(0, kTssColorOp, c.op);
    Quad(0xFF808080);
    EXPECT_NEAR(Channel(Pixel(10, 10), 8), c.expect, 3) << "op " << c.op;
  }
}

TEST_F(GpuGl, LightingUsesLightDiffuseAndAmbient) {
  dev_->SetRenderState(kRsLighting, 1);
  dev_->SetRenderState(kRsNormalizeNormals, 1);
  dev_->SetRenderState(kRsAmbient, 0xFF404040);
  Light l;
  l.diffuse = {1, 1, 1, 0};
  l.direction = {0, 0, 1};  // into the screen, onto the quad's face
  dev_->SetLight(0, l);
  dev_->LightEnable(0, true);
  Material m;
  // The expected 100 is the vertex colour 0x64, not the 127 that the material's diffuse of 0.5
  // would give, so diffuse has to come from the vertex. Ambient does use the material: 0.5 x 0x40
  // = 32.
  m.ambient = m.diffuse = {0.5f, 0.5f, 0.5f, 0.5f};
  dev_->SetMaterial(m);
  Quad(0xFF646464, 0.5f, -1);
  int lit = Channel(Pixel(32, 32), 16);
  EXPECT_NEAR(lit, 100 + 32, 4);  // diffuse plus material ambient x global ambient
  dev_->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1);
  Quad(0xFF646464, 0.5f, 1);  // facing away from the light: ambient alone
  EXPECT_NEAR(Channel(Pixel(32, 32), 16), 32, 4);
}

TEST_F(GpuGl, LinearFogOnEyeDistance) {
  dev_->SetRenderState(kRsFogEnable, 1);
  dev_->SetRenderState(kRsFogTableMode, kFogLinear);
  dev_->SetRenderState(kRsFogColor, 0xFF0000FF);
  // Float states travel as their bit pattern in a 32-bit integer. With the range 0 to 1 and the
  // eye at the origin, the quad at z 0.5 is half fogged: 128 of red remains and 128 of blue is
  // added. Near the centre x and y are almost 0, so the distance is close to z.
  dev_->SetRenderState(kRsFogStart, FloatBits(0));
  dev_->SetRenderState(kRsFogEnd, FloatBits(1));
  Quad(0xFFFF0000, 0.5f);
  uint32_t p = Pixel(32, 32);
  EXPECT_NEAR(Channel(p, 16), 128, 12);
  EXPECT_NEAR(Channel(p, 0), 128, 12);
  dev_->SetRenderState(kRsFogEnable, 0);
  Quad(0xFFFF0000, 0.5f);
  EXPECT_EQ(Pixel(32, 32) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(GpuGl, CullingRemovesCounterClockwiseFaces) {
  dev_->SetRenderState(kRsCullMode, kCullCcw);
  Quad(0xFFFFFFFF);  // clockwise: drawn
  EXPECT_EQ(Pixel(32, 32) & 0xFFFFFF, 0xFFFFFFu);
  // Only the colour is cleared; the depth left by the first quad stays, so the last draw of this
  // test must pass at equal depth.
  dev_->Clear(kClearTarget, 0xFF000000, 1);
  MeshV v[4] = {{-1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                {1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                {1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                {-1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0}};
  dev_->DrawPrimitiveUp(kPrimTriangleFan, 2, v, sizeof(MeshV));
  EXPECT_EQ(Pixel(32, 32) & 0xFFFFFF, 0u);
  // Drawing the same vertices again without culling shows that the winding removed them before,
  // not a fault in the geometry.
  dev_->SetRenderState(kRsCullMode, kCullNone);
  dev_->DrawPrimitiveUp(kPrimTriangleFan, 2, v, sizeof(MeshV));
  EXPECT_EQ(Pixel(32, 32) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(GpuGl, BlendFactors) {
  struct Case {
    uint32_t src, dst, background, colour;
    int expect;
  } cases[] = {
      {kBlendSrcAlpha, kBlendInvSrcAlpha, 0xFF000000, 0x80FFFFFF, 128},
      {kBlendSrcAlpha, kBlendOne, 0xFF404040, 0x80FFFFFF, 0x40 + 128},
      {kBlendZero, kBlendInvSrcColor, 0xFFFFFFFF, 0xFF404040, 255 - 0x40},
      {kBlendInvDestColor, kBlendInvSrcAlpha, 0xFF404040, 0xFFFFFFFF, 255 - 0x40},
  };
  // Worked for green: 255 x 128/255 = 128 over black; the same added to 0x40 = 192; white scaled
  // by 1 - 64/255 = 191; and a white source scaled by the inverse of the background, 191, while
  // its full alpha removes the background.
  dev_->SetRenderState(kRsAlphaBlendEnable, 1);
  for (const Case& c : cases) {
    dev_->Clear(kClearTarget | kClearZBuffer, c.background, 1);
    dev_->SetRenderState(kRsSrcBlend, c.src);
    dev_->SetRenderState(kRsDestBlend, c.dst);
    Quad(c.colour);
    EXPECT_NEAR(Channel(Pixel(5, 5), 8), c.expect, 3) << c.src << "/" << c.dst;
  }
}

TEST_F(GpuGl, ColourKeyedPixelsAreTransparent) {
  // A 2 x 1 BMP: the left pixel is the key (opaque green), the right one red.
  std::vector<uint8_t> bmp(62, 0);
  // The vector starts zeroed and these values fit in one byte, so writing the low byte of each
  // little-endian header field is enough. The size 62 is 54 header bytes plus one row of 6 bytes
  // padded to 8.
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[10] = 54;
  bmp[14] = 40;
  bmp[18] = 2;
  bmp[22] = 1;
  bmp[26] = 1;
  bmp[28] = 24;
  const uint8_t px[8] = {0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0, 0};  // B G R, B G R, padding
  std::memcpy(&bmp[54], px, 8);
  TextureBuild b;
  b.useColourKey = true;
  b.colourKey = 0xFF00FF00;
  std::vector<PixelImage> levels;
  ASSERT_TRUE(BuildTextureLevels(bmp.data(), bmp.size(), b, levels));
  auto tex = dev_->CreateTexture(levels);
  ASSERT_NE(tex, nullptr);
  dev_->Clear(kClearTarget, 0xFF0000FF, 1);
  dev_->SetRenderState(kRsAlphaBlendEnable, 1);
  dev_->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
  dev_->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
  dev_->SetTexture(0, tex.get());
  Quad(0xFFFFFFFF);
  // Columns 8 and 56 fall at u of about 0.13 and 0.88, one in each half of the picture.
  EXPECT_EQ(Pixel(8, 32) & 0xFFFFFF, 0x0000FFu);   // keyed: the blue background shows
  EXPECT_EQ(Pixel(56, 32) & 0xFFFFFF, 0xFF0000u);  // red texel
}

TEST_F(GpuGl, MipFilterOnSingleLevelTextureStillSamples) {
  auto one = Solid(0xFFFFFFFF, 1);
  auto chain = Solid(0xFFFFFFFF, 3);
  // OpenGL treats a texture as incomplete when the filter wants mip levels it lacks, and sampling
  // it would not give white. The single-level texture therefore needs handling that the full chain
  // does not.
  dev_->SetSamplerState(0, kSampMinFilter, kFilterLinear);
  dev_->SetSamplerState(0, kSampMipFilter, kFilterLinear);
  for (GpuTexture* t : {one.get(), chain.get()}) {
    dev_->Clear(kClearTarget, 0xFF000000, 1);
    dev_->SetTexture(0, t);
    Quad(0xFFFFFFFF);
    EXPECT_EQ(Pixel(32, 32) & 0xFFFFFF, 0xFFFFFFu) << t->Levels() << " levels";
  }
}

TEST_F(GpuGl, TextureUploadKeepsTheBoundTexture) {
  auto red = Solid(0xFFFF0000);
  dev_->SetTexture(0, red.get());
  // An OpenGL upload normally binds the new texture, which would displace red unless the device
  // restores or reapplies its own binding before drawing.
  auto green = Solid(0xFF00FF00);  // created while red is bound
  Quad(0xFFFFFFFF);
  EXPECT_EQ(Pixel(32, 32) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(GpuGl, CubeMapWithReflectionCoordinates) {
  auto cube = dev_->CreateCubeTexture(8, kFmtX8R8G8B8);
  ASSERT_NE(cube, nullptr);
  for (int f = 0; f < 6; ++f) {
    PixelImage img;
    img.width = img.height = 8;
    img.format = kFmtX8R8G8B8;
    // One face is green and the other five red, so the colour read back tells whether the lookup
    // direction picked the right face.
    uint32_t c = f == kCubeNegZ ? 0xFF00FF00 : 0xFFFF0000;
    img.bytes.resize(256);
    for (int i = 0; i < 64; ++i) std::memcpy(&img.bytes[i * 4], &c, 4);
    ASSERT_TRUE(dev_->UpdateCubeFace(cube.get(), f, img));
  }
  dev_->SetTexture(0, cube.get());
  dev_->SetTextureStageState(0, kTssTexCoordIndex, kTciCameraSpaceReflection);
  dev_->SetTextureStageState(0, kTssTextureTransformFlags, kTtfCount3);
  Quad(0xFFFFFFFF, 0.5f, -1);
  // Looking along +z at a face whose normal points back: the reflection goes back along -z.
  EXPECT_EQ(Pixel(32, 32) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(GpuGl, ClearIgnoresDepthWriteState) {
  // In OpenGL the depth mask also applies to clears. If it blocked this one, the depth of 1 from
  // SetUp would remain and the white quad would show.
  dev_->SetRenderState(kRsZWriteEnable, 0);
  dev_->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 0.0f);
  Quad(0xFFFFFFFF, 0.5f);  // behind the cleared depth 0: hidden
  EXPECT_EQ(Pixel(32, 32) & 0xFFFFFF, 0u);
}

TEST_F(GpuGl, JapaneseTextLeavesPixels) {
  TextDraw t;
  t.face = "ＭＳ ゴシック";
  t.height = 24;
  t.x = 4;
  t.y = 4;
  t.colour = 0xFFFFFFFF;
  t.text = "日本語";
  dev_->DrawText(t);
  std::vector<uint32_t> px;
  ASSERT_TRUE(dev_->ReadPixels(0, 0, kSize, kSize, px));
  // Rows 0 to 27 count as lit and rows from 28 down as below, so text that overruns its height of
  // 24 fails. The exact pixels depend on the font, hence only a lower bound.
  int lit = 0, below = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (px[y * kSize + x] & 0xFFFFFF) (y < 4 + 24 ? lit : below)++;
  EXPECT_GT(lit, 40);
  EXPECT_EQ(below, 0);
}

TEST_F(GpuGl, IndexedDraw) {
  MeshV v[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xFF00FF00, 0, 0},
                {1, 1, 0.5f, 0, 0, -1, 0xFF00FF00, 0, 0},
                {1, -1, 0.5f, 0, 0, -1, 0xFF00FF00, 0, 0},
                {-1, -1, 0.5f, 0, 0, -1, 0xFF00FF00, 0, 0}};
  // Four vertices serve two triangles. Pixel (50, 50) lies on their shared diagonal, so a gap
  // along that edge would show as well.
  const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
  dev_->SetFvf(kFvfMeshVertex);
  dev_->DrawIndexedPrimitiveUp(kPrimTriangleList, 0, 4, 2, idx, v, sizeof(MeshV));
  EXPECT_EQ(Pixel(50, 50) & 0xFFFFFF, 0x00FF00u);
}

}  // namespace
