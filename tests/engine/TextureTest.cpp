// Textures over the recording device: flags, colour keys, the size probe, reductions, the
// budget, cube textures and the shapes DrawVertices draws.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/DataLink.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Texture.h"
#include "engine/log/LogSystem.h"
#include "platform/gpu/RecordingDevice.h"
#include "tests/common/TestUtil.h"
#include "tools/dpdtool/DpdPack.h"

using namespace platform;

namespace {

// A 24-bit bottom-up BMP whose pixels come from f(x, y) as ARGB.
template <class F>
std::vector<uint8_t> Bmp(int w, int h, F f, bool topDown = false) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 holds 15 bytes of pixels in a
  // stride of 16, a width of 3 holds 9 in 12.
  int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> b(54 + stride * h, 0);
  auto put32 = [&](int at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  // Pixels start at 54 because the 14-byte file header is followed by a 40-byte info header.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  // A negative height marks rows stored top first; the cast keeps its two's complement bits.
  put32(22, static_cast<uint32_t>(topDown ? -h : h));
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y) {
    // Bottom-up files store the last picture row first, so with h = 5 the row y = 0 lands in
    // stored row 4.
    int row = topDown ? y : h - 1 - y;
    for (int x = 0; x < w; ++x) {
      uint32_t c = f(x, y);
      uint8_t* p = &b[54 + row * stride + x * 3];
      // The file holds blue, green, red. The alpha byte of f's result is dropped, so alpha in a
      // loaded texture comes from the loader alone.
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
    }
  }
  return b;
}

std::vector<uint8_t> Plain(int w, int h) {
  return Bmp(w, h, [](int, int) { return 0xFF808080u; });
}

// The header of a JPEG with an APP0 segment and a frame marker of the given kind.
std::vector<uint8_t> JpegHeader(uint8_t frame, int w, int h) {
  // The APP0 length of 4 counts its own two bytes, so a walker that skips by it lands exactly on
  // the frame marker. The frame segment stores precision, then height before width, high byte
  // first. The data ends after the width, so the frame's stated length of 17 is more than is
  // present.
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F', 0xFF, frame, 0x00, 0x11, 8};
  j.push_back(static_cast<uint8_t>(h >> 8));
  j.push_back(static_cast<uint8_t>(h));
  j.push_back(static_cast<uint8_t>(w >> 8));
  j.push_back(static_cast<uint8_t>(w));
  return j;
}

// Gives each test a newly initialised g_Graphics on a recording device and a log in its own
// temporary directory. Texture loads go through those globals, so a test compares the budget with
// a value it read at its own start.
class TextureRec : public ::testing::Test {
 protected:
  // The factory has to be in place before InitDirect3D, which creates the device through it.
  // Releasing first drops whatever device an earlier test left in the global.
  void SetUp() override {
    SetGpuSystemFactory([] { return std::make_unique<RecordingSystem>(); });
    g_Graphics.Release();
    g_Graphics.GetDisplayModes().Clear();
    ASSERT_EQ(g_Graphics.InitDirect3D(0), 1);
    // The cast holds because the factory above supplies the recording system. The fixture does not
    // own the device, so dev_ must not be used after g_Graphics.Release().
    dev_ = static_cast<RecordingDevice*>(g_Graphics.GetDevice());
    g_Log.Open((tmp_.path() + "/test.log").c_str());
  }
  void TearDown() override {
    // The log is closed here, while tmp_ still exists; members are destroyed only after TearDown.
    g_Log.Close();
    g_Graphics.Release();
    SetGpuSystemFactory(nullptr);
  }
  // Called while g_Log is still open, so the checks rely on each line reaching the file as it is
  // written. The text accumulates over the whole test.
  std::string Log() { return vketest::ReadFile(tmp_.path() + "/test.log"); }
  // The raw signed counter, which may fall below zero; GetTextureMemAvailable() reports 0 in that
  // case.
  int64_t Available() { return g_Graphics.GetDisplayModes().textureMemAvailable; }

  vketest::ScopedTempDir tmp_;
  RecordingDevice* dev_ = nullptr;
};

// Reads a texel of the top level. It assumes four bytes per pixel and rows without padding, so it
// does not suit R5G6B5 textures.
uint32_t TexelOf(const GpuTexture* t, int x, int y) {
  auto* r = static_cast<const RecordingTexture*>(t);
  uint32_t v;
  std::memcpy(&v, &r->levels[0].bytes[(y * r->levels[0].width + x) * 4], 4);
  return v;
}

// With no flag black is the key; 0x100 keys green, 0x200 red, 0x400 blue and 0x800 white. In both
// combined cases the lower bit wins: 0x800 | 0x400 keys blue and leaves white opaque. A keyed
// pixel becomes 0 as a whole, colour as well as alpha.
TEST_F(TextureRec, ColourKeyFromTheFlags) {
  // Pixels: green, red, blue, white, black.
  const uint32_t colours[] = {0xFF00FF00, 0xFFFF0000, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000};
  auto bmp = Bmp(5, 1, [&](int x, int) { return colours[x]; });
  struct Case {
    uint32_t flags;
    int transparent;  // index of the keyed pixel
  } cases[] = {{0x100, 0}, {0x200, 1}, {0x400, 2}, {0x800, 3}, {0, 4}, {0x100 | 0x200, 0}, {0x800 | 0x400, 2}};
  for (const Case& c : cases) {
    CTexture t;
    ASSERT_EQ(t.CreateFromMemory(bmp.data(), static_cast<int32_t>(bmp.size()), c.flags), 1);
    EXPECT_EQ(t.GetBytesPerPixel(), 4);
    EXPECT_EQ(t.GetTexture()->Format(), kFmtA8R8G8B8);
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(TexelOf(t.GetTexture(), x, 0), x == c.transparent ? 0u : colours[x]) << c.flags << " pixel " << x;
  }
}

// Flag 0x2 overrides the green key asked for by 0x100. Without a key no alpha is needed and a
// pixel takes two bytes; full green fills the six middle bits, 0x07E0.
TEST_F(TextureRec, NoColourKeyMeansR5G6B5) {
  auto bmp = Bmp(2, 2, [](int, int) { return 0xFF00FF00u; });
  CTexture t;
  ASSERT_EQ(t.CreateFromMemory(bmp.data(), static_cast<int32_t>(bmp.size()), 0x2 | 0x100), 1);
  EXPECT_EQ(t.GetBytesPerPixel(), 2);
  auto* r = static_cast<const RecordingTexture*>(t.GetTexture());
  EXPECT_EQ(r->Format(), kFmtR5G6B5);
  uint16_t w;
  std::memcpy(&w, r->levels[0].bytes.data(), 2);
  EXPECT_EQ(w, 0x07E0);  // green, not keyed
}

// 0x2000 halves each side and 0x4000 quarters it; when both are set, halving wins.
TEST_F(TextureRec, ReductionsAndBudget) {
  auto bmp = Plain(640, 480);
  struct Case {
    uint32_t flags;
    int w, h;
  } cases[] = {{0, 640, 480}, {0x2000, 320, 240}, {0x4000, 160, 120}, {0x2000 | 0x4000, 320, 240}};
  int64_t start = Available();
  for (const Case& c : cases) {
    CTexture t;
    ASSERT_EQ(t.CreateFromMemory(bmp.data(), static_cast<int32_t>(bmp.size()), c.flags), 1);
    EXPECT_EQ(t.GetWidth(), c.w);
    EXPECT_EQ(t.GetHeight(), c.h);
    EXPECT_EQ(t.GetTexture()->Width(), c.w);
    // The charge follows the reduced size, not the file's: 320 x 240 x 4 takes 307200 bytes where
    // the full picture takes 1228800.
    EXPECT_EQ(Available(), start - int64_t{c.w} * c.h * 4);
    t.Release();
    EXPECT_EQ(Available(), start);
  }
  // The low-water mark is not raised by a release, so it still shows the first and largest case.
  EXPECT_EQ(g_Graphics.GetDisplayModes().textureMemLowest, start - 640 * 480 * 4);
}

// Each side halves per level but stops at 1: the height of 4 gets there at the third level, the
// width of 8 needs a fourth.
TEST_F(TextureRec, MipChainOnlyWithItsFlag) {
  auto bmp = Plain(8, 4);
  CTexture one, chain;
  ASSERT_EQ(one.CreateFromMemory(bmp.data(), static_cast<int32_t>(bmp.size()), 0), 1);
  ASSERT_EQ(chain.CreateFromMemory(bmp.data(), static_cast<int32_t>(bmp.size()), 0x400000), 1);
  EXPECT_EQ(one.GetTexture()->Levels(), 1);
  EXPECT_EQ(chain.GetTexture()->Levels(), 4);  // 8x4, 4x2, 2x1, 1x1
}

// The 64 x 64 texture costs 16384 bytes against a budget of 1000, leaving -15384. Read as unsigned
// 32-bit that would be 4294951912, so the getters clamp it to 0. The counter itself keeps the
// negative value, which is why the release brings back exactly 1000.
TEST_F(TextureRec, BudgetBeyondFourGigabytesDoesNotWrap) {
  g_Graphics.GetDisplayModes().SetTextureMemory(1000);
  auto bmp = Plain(64, 64);
  CTexture t;
  ASSERT_EQ(t.CreateFromMemory(bmp.data(), static_cast<int32_t>(bmp.size()), 0), 1);
  EXPECT_EQ(g_Graphics.GetDisplayModes().GetTextureMemAvailable(), 0u);  // over budget reads 0, not 4 GB
  EXPECT_EQ(g_Graphics.GetDisplayModes().GetTextureMemLowest(), 0u);
  t.Release();
  EXPECT_EQ(g_Graphics.GetDisplayModes().GetTextureMemAvailable(), 1000u);
}

// Each input must fail in the probe and also in CreateFromMemory, leaving the texture unloaded.
// The accepted headers at the end show which single property made their rejected relatives fail.
TEST_F(TextureRec, ProbeRejectsWhatItCannotRead) {
  auto bmp = Plain(4, 4);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
  std::vector<uint8_t> tga(40, 0);
  auto c1 = JpegHeader(0xC1, 16, 16);
  auto cut = JpegHeader(0xC0, 16, 16);
  // Cuts off the two width bytes, so the marker and the height are there but the size is
  // incomplete.
  cut.resize(cut.size() - 2);
  // The segment claims 65520 bytes in a buffer of 8; following that length blindly would read far
  // outside it.
  std::vector<uint8_t> longSegment = {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xF0, 0, 0};  // length past the end
  std::vector<uint8_t> notMarker = {0xFF, 0xD8, 0x12, 0x34, 0, 0};
  auto huge = JpegHeader(0xC0, 9000, 16);
  // Frame kind 0xC2 is accepted below, so only the zero width can be the reason here.
  auto zero = JpegHeader(0xC2, 0, 16);
  // The width field covers bytes 18 to 21, so 20 bytes end in the middle of it.
  std::vector<uint8_t> shortBmp(bmp.begin(), bmp.begin() + 20);
  std::vector<uint8_t> wideBmp = bmp;
  uint32_t w = 8193;
  std::memcpy(&wideBmp[18], &w, 4);
  for (const auto* data : {&png, &tga, &c1, &cut, &longSegment, &notMarker, &huge, &zero, &shortBmp, &wideBmp}) {
    int32_t pw = -1, ph = -1;
    EXPECT_FALSE(ProbeImageSize(data->data(), data->size(), &pw, &ph));
    CTexture t;
    EXPECT_EQ(t.CreateFromMemory(data->data(), static_cast<int32_t>(data->size()), 0), 0);
    EXPECT_FALSE(t.IsLoaded());
  }
  EXPECT_NE(Log().find("未知フォーマットです。"), std::string::npos);
  int32_t pw, ph;
  // 300 is 0x012C and needs both bytes, and it differs from the height, so swapped bytes or
  // swapped sides would show.
  auto prog = JpegHeader(0xC2, 300, 200);
  ASSERT_TRUE(ProbeImageSize(prog.data(), prog.size(), &pw, &ph));
  EXPECT_EQ(pw, 300);
  EXPECT_EQ(ph, 200);
  // The file stores a height of -5; the probe must report the positive size.
  auto top = Bmp(
      3, 5, [](int, int) { return 0xFF000000u; }, true);
  ASSERT_TRUE(ProbeImageSize(top.data(), top.size(), &pw, &ph));
  EXPECT_EQ(ph, 5);
}

// The probe needs only the header, so it passes and 1024 bytes are charged before the decoder
// fails. The failed object keeps that charge until Release() refunds it, so a caller has to
// release after a failure too.
TEST_F(TextureRec, UndecodablePictureFailsButIsChargedUntilReleased) {
  auto bmp = Plain(16, 16);
  // The whole file would be 54 + 48 * 16 = 822 bytes.
  bmp.resize(100);  // header intact, pixels missing
  int64_t start = Available();
  CTexture t;
  EXPECT_EQ(t.CreateFromMemory(bmp.data(), static_cast<int32_t>(bmp.size()), 0), 0);
  EXPECT_NE(Log().find("テクスチャの作成失敗"), std::string::npos);
  EXPECT_EQ(Available(), start - 16 * 16 * 4);
  t.Release();
  EXPECT_EQ(Available(), start);
}

// A loaded object answers a second load with 1 and a log line but keeps its first picture and
// flags. The second picture differs in size and flags so that any overwrite would be seen.
TEST_F(TextureRec, SecondLoadIsRefusedAndEmptyReleaseRefundsNothing) {
  auto a = Plain(4, 4), b = Plain(8, 8);
  int64_t start = Available();
  CTexture t;
  t.Release();
  EXPECT_EQ(Available(), start);
  ASSERT_EQ(t.CreateFromMemory(a.data(), static_cast<int32_t>(a.size()), 0), 1);
  EXPECT_EQ(t.CreateFromMemory(b.data(), static_cast<int32_t>(b.size()), 0x2), 1);
  EXPECT_NE(Log().find("既にこのオブジェクトには読み込み済みです。"), std::string::npos);
  EXPECT_EQ(t.GetWidth(), 4);
  EXPECT_EQ(t.GetFlags(), 0u);
}

TEST_F(TextureRec, LoadingLeavesTheBoundTextureAlone) {
  auto a = Plain(4, 4), b = Plain(4, 4);
  CTexture first, second;
  ASSERT_EQ(first.CreateFromMemory(a.data(), static_cast<int32_t>(a.size()), 0), 1);
  first.Bind();
  // Clears the record after Bind(), so the count below covers the second load alone.
  dev_->ClearCalls();
  ASSERT_EQ(second.CreateFromMemory(b.data(), static_cast<int32_t>(b.size()), 0), 1);
  EXPECT_EQ(dev_->Count(GpuCallKind::Texture), 0u);
  EXPECT_EQ(dev_->texture, first.GetTexture());
  EXPECT_EQ(g_Graphics.GetCurrentTexture(), first.GetTexture());
}

// Without an archive Load() reads a plain file. A cube texture leaves the flat pointer null,
// reports a width of 1 instead of the picture's 4 and charges nothing to the budget.
TEST_F(TextureRec, PlainFilesAndCubeTextures) {
  auto bmp = Bmp(4, 4, [](int, int) { return 0xFF3366CCu; });
  vketest::WriteFile(tmp_.path() + "/sky.bmp", std::string(bmp.begin(), bmp.end()));
  CTexture flat;
  EXPECT_EQ(flat.LoadFile("SKY.BMP", 0x2), 1);  // names are found whatever their case
  EXPECT_NE(Log().find("画像ファイル[Name:SKY.BMP]を読み込みます。"), std::string::npos);
  EXPECT_EQ(flat.LoadFile("missing.bmp", 0), 0);

  int64_t start = Available();
  CTexture cube;
  ASSERT_EQ(cube.Load(nullptr, "sky.bmp", 0, kTexCube), 1);
  ASSERT_NE(cube.GetCubeTexture(), nullptr);
  EXPECT_EQ(cube.GetTexture(), nullptr);
  EXPECT_EQ(cube.GetWidth(), 1);
  EXPECT_EQ(Available(), start);
  auto* r = static_cast<const RecordingTexture*>(cube.GetCubeTexture());
  EXPECT_EQ(r->Width(), 128);
  // The recording texture keeps the faces as consecutive levels. The picture goes on five of them
  // and the one facing down stays zero.
  for (int f = 0; f < 6; ++f) {
    uint32_t v;
    std::memcpy(&v, r->levels[f].bytes.data(), 4);
    EXPECT_EQ(v, f == kCubeNegY ? 0u : 0xFF3366CCu) << "face " << f;
  }
  cube.Bind();
  EXPECT_EQ(dev_->texture, cube.GetCubeTexture());
  EXPECT_EQ(cube.Load(nullptr, "sky.bmp", 0, kTexCube | kTexPlainFile), 1);  // already loaded
}

TEST_F(TextureRec, DrawVerticesShapes) {
  auto bmp = Plain(4, 4);
  CTexture t;
  ASSERT_EQ(t.CreateFromMemory(bmp.data(), static_cast<int32_t>(bmp.size()), 0x4), 1);
  // A fan of n triangles uses n + 2 vertices, so the largest shape here, two fans of 128, needs 2
  // * 130 = 260.
  std::vector<SpriteVertex> v(260);
  // x carries the vertex index, so the first float of a recorded draw tells where its fan started.
  for (size_t i = 0; i < v.size(); ++i) v[i].x = static_cast<float>(i);
  // Shape 11, for example, is two fans of 4 triangles: vertices 0 to 5, then 6 to 11. Shapes 3 and
  // 10 draw nothing, yet the call still returns 0.
  struct Case {
    int32_t shape;
    std::vector<std::pair<int, uint32_t>> fans;  // first vertex, triangles
  } cases[] = {{0, {{0, 2}}},
               {2, {{0, 2}}},
               {11, {{0, 4}, {6, 4}}},
               {12, {{0, 128}, {130, 128}}},
               {13, {{0, 128}}},
               {16, {{0, 2}, {4, 2}}},
               {3, {}},
               {10, {}}};
  for (const Case& c : cases) {
    dev_->ClearCalls();
    EXPECT_EQ(t.DrawVertices(nullptr, nullptr, v.data(), c.shape), 0);
    auto draws = dev_->Calls(GpuCallKind::Draw);
    ASSERT_EQ(draws.size(), c.fans.size()) << "shape " << c.shape;
    for (size_t i = 0; i < draws.size(); ++i) {
      EXPECT_EQ(draws[i]->a, kPrimTriangleFan);
      EXPECT_EQ(draws[i]->b, c.fans[i].second);
      EXPECT_EQ(draws[i]->value, 24u);
      float x0;
      std::memcpy(&x0, draws[i]->vertices.data(), 4);
      EXPECT_EQ(x0, static_cast<float>(c.fans[i].first));
      EXPECT_EQ(draws[i]->texture, t.GetTexture());
    }
  }
  EXPECT_EQ(dev_->renderState[kRsDestBlend], kBlendOne);  // the texture's blend flags applied
  Matrix m;
  MatrixTranslation(&m, 1, 2, 3);
  t.DrawVertices(nullptr, &m, v.data(), 0);
  // Translation sits in the fourth row of the matrix, so [3][1] is the y offset of 2.
  EXPECT_EQ(dev_->world.m[3][1], 2);
}

// A name selects the entry when given, otherwise the id does; null with id 0 finds nothing.
TEST_F(TextureRec, EntriesFromTheArchiveByNameAndById) {
  auto bmp = Plain(8, 4);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
  std::string error;
  ASSERT_TRUE(dpdpack::WriteArchive(tmp_.path() + "/pics.dpd",
                                    {{5, 2, "fade.bmp", bmp}, {9, 1, "logo.png", png}, {12, 1, "env.bmp", bmp}}, error))
      << error;
  CDataLink link;
  ASSERT_EQ(link.Open("pics.dpd"), 1);
  struct Case {
    const char* name;
    int32_t id;
    uint32_t flags;
    int32_t result;
    // Null means the log is not checked, not that it stayed silent.
    const char* line;
  } cases[] = {
      {"FADE.BMP", 0, 0, 1, "画像ファイル[Name:FADE.BMP]を読み込みます。"},
      {nullptr, 5, 0x2000, 1, "画像ファイル[ID:   5]を読み込みます。"},
      {"env.bmp", 0, kTexCube | kTexNoColourKey, 1, nullptr},  // the cube bit is for plain files only
      {"logo.png", 0, 0, 0, "未知フォーマットです。"},
      {"none.bmp", 0, 0, 0, nullptr},
      {nullptr, 77, 0, 0, nullptr},
      {nullptr, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    CTexture t;
    EXPECT_EQ(t.Load(&link, c.name, c.id, c.flags), c.result) << (c.name ? c.name : "") << " " << c.id;
    if (c.line) {
      EXPECT_NE(Log().find(c.line), std::string::npos) << c.line;
    }
    if (c.result) {
      EXPECT_NE(t.GetTexture(), nullptr);
      EXPECT_EQ(t.GetCubeTexture(), nullptr);
    }
  }
  CTexture half;
  ASSERT_EQ(half.Load(&link, nullptr, 5, 0x2000), 1);
  // The 8-pixel picture is halved by 0x2000.
  EXPECT_EQ(half.GetWidth(), 4);
  // The archive keeps its cached entry: reading it again hands out the same buffer.
  int32_t size = 0;
  void* first = link.Read(5, &size, 0);
  EXPECT_EQ(link.Read(5, nullptr, 0), first);
  EXPECT_EQ(size, static_cast<int32_t>(bmp.size()));
  // Cached entries belong to the archive and outlive it unless freed.
  for (int32_t id : {5, 9, 12}) link.Free(id);
}

}  // namespace
