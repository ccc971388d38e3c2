// The graphics object over the recording device: display modes, device set-up, the state
// caches, render modes, camera, fog, text layout, present and the lost-device path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "engine/graphics/Graphics.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/system/Clock.h"
#include "platform/system/MessageBox.h"

using namespace platform;

namespace {

// Graphics objects built in a test run on recording devices, because the factory installed in
// SetUp hands out recording systems. Message boxes are captured in boxes_ and never wait for a
// user. A derived fixture changes what the adapter offers by overriding Script.
class GraphicsRec : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory runs when a graphics object asks for its system, not here, so members a derived
    // fixture's Script reads can still be set in the test body before Make.
    SetGpuSystemFactory([this] {
      auto s = std::make_unique<RecordingSystem>();
      Script(*s);
      // Borrowed: ownership leaves with the return below, so system_ may be read only while the
      // graphics object that received it is alive.
      system_ = s.get();
      return s;
    });
    SetMessageBoxHook([this](const char* text, const char*, unsigned) {
      boxes_.push_back(text);
      return kIdOk;
    });
  }
  // Both hooks captured this fixture. Left in place, they would call into a destroyed object the
  // next time a system or a message box is wanted.
  void TearDown() override {
    SetGpuSystemFactory(nullptr);
    SetMessageBoxHook(nullptr);
  }
  virtual void Script(RecordingSystem&) {}

  // A graphics object initialised windowed on the recording device.
  std::unique_ptr<CGraphics> Make(int fullScreen = 0) {
    auto g = std::make_unique<CGraphics>();
    // Null stands for a failed initialisation, and the half-built object is destroyed on the way
    // out. Callers that expect success therefore assert before using the result.
    if (!g->InitDirect3D(fullScreen)) return nullptr;
    return g;
  }
  // The cast is unchecked. It holds because the factory supplies recording systems, and it needs a
  // successful InitDirect3D first, since the device pointer is dereferenced.
  RecordingDevice& Dev(CGraphics& g) { return *static_cast<RecordingDevice*>(g.GetDevice()); }

  RecordingSystem* system_ = nullptr;
  std::vector<std::string> boxes_;
};

// Lets a test describe the adapter. Set the members first and create the graphics object
// afterwards: Script copies them into the system as it is made, so later changes reach only the
// next one.
class GraphicsModes : public GraphicsRec {
 protected:
  void Script(RecordingSystem& s) override {
    s.modes = modes_;
    s.desktop = desktop_;
    s.depthMatches = depths_;
  }
  std::vector<DisplayMode> modes_;
  DisplayMode desktop_{1280, 1024, 60, kFmtX8R8G8B8};
  std::set<uint32_t> depths_{kFmtD16, kFmtD24S8};
};

// Four adapter modes become three entries because the two 1024x768 modes differ only in refresh
// rate. The adapter lists R5G6B5 before A8R8G8B8 but the result has them the other way round, so
// entries follow a fixed order of formats, not the adapter's.
TEST_F(GraphicsModes, RefreshRatesCountOnceAndFormatsListInOrder) {
  modes_ = {{1024, 768, 60, kFmtX8R8G8B8},
            {1024, 768, 75, kFmtX8R8G8B8},
            {640, 480, 60, kFmtR5G6B5},
            {640, 480, 60, kFmtA8R8G8B8}};
  CGraphics g;
  ASSERT_EQ(g.EnumerateModes(), 1);
  CDisplayModes& m = g.GetDisplayModes();
  ASSERT_EQ(m.GetModeCount(), 3);
  EXPECT_STREQ(m.modes[0].name, "X8R8G8B8");
  EXPECT_EQ(m.modes[1].format, kFmtA8R8G8B8);  // 21 comes after 22
  EXPECT_STREQ(m.modes[2].name, "R5G6B5");
  EXPECT_EQ(g.IsFormatPresent(kFmtX1R5G5B5), 0);
}

// The adapter's order does not decide here either: X8R8G8B8 wins although listed after R5G6B5, and
// X1R5G5B5 wins although listed after A1R5G5B5. A 16-bit format is taken when nothing better is
// offered.
TEST_F(GraphicsModes, FullScreenFormatChoice) {
  struct Case {
    std::vector<DisplayMode> modes;
    uint32_t expect;
  } cases[] = {
      {{{640, 480, 60, kFmtR5G6B5}, {640, 480, 60, kFmtX8R8G8B8}}, kFmtX8R8G8B8},
      {{{640, 480, 60, kFmtR5G6B5}}, kFmtR5G6B5},
      {{{640, 480, 60, kFmtA1R5G5B5}, {640, 480, 60, kFmtX1R5G5B5}}, kFmtX1R5G5B5},
  };
  for (const Case& c : cases) {
    modes_ = c.modes;
    auto g = Make(1);
    ASSERT_NE(g, nullptr);
    DisplayModeEntry e;
    // Index -1 yields the mode that was chosen, where 0 and up would name a list entry.
    g->GetDisplayModes().GetMode(&e, -1);
    EXPECT_EQ(e.format, c.expect);
    EXPECT_EQ(system_->created.back().windowed, 0);
  }
}

// The adapter does list a usable format, but a window has to live with the desktop's, and format
// 41 has no match in the list. Initialisation stops with one message before a device is requested.
TEST_F(GraphicsModes, WindowedOnDesktopWithoutModesFailsWithMessage) {
  modes_ = {{640, 480, 60, kFmtX8R8G8B8}};
  desktop_.format = 41;  // a palette desktop
  // A local object instead of Make, which would destroy it on failure: system_ must still be alive
  // for the last check.
  CGraphics g;
  EXPECT_EQ(g.InitDirect3D(0), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "現在のWindowsの色設定ではDirectXが利用できません。");
  EXPECT_TRUE(system_->created.empty());
}

// Both D16 and D24S8 pass the match and both are kept in the list. The choice moves on with each
// match, so it ends on D24S8, and that is the format the device is created with.
TEST_F(GraphicsModes, LastMatchingDepthFormatWins) {
  modes_ = {{640, 480, 60, kFmtX8R8G8B8}};
  auto g = Make();
  ASSERT_NE(g, nullptr);
  CDisplayModes& m = g->GetDisplayModes();
  ASSERT_EQ(m.GetDepthCount(), 2);
  EXPECT_EQ(m.depths[0].format, kFmtD16);
  EXPECT_STREQ(m.currentDepth.name, "D3DFMT_D24S8");
  EXPECT_EQ(system_->created.back().depthStencilFormat, kFmtD24S8);
}

TEST_F(GraphicsModes, NoDepthFormatMeansNoDevice) {
  modes_ = {{640, 480, 60, kFmtX8R8G8B8}};
  // Must come before Make, which is when Script copies the set into the system.
  depths_.clear();
  EXPECT_EQ(Make(), nullptr);
}

// Makes device creation fail by kind of vertex processing. The flags are read when the system is
// built, so a test can change them between two calls of Make.
class GraphicsCreate : public GraphicsRec {
 protected:
  void Script(RecordingSystem& s) override {
    s.failHardware = failHw_;
    s.failSoftware = failSw_;
  }
  bool failHw_ = false, failSw_ = false;
};

// Software processing is the fallback: the second case refuses hardware and still gets a device,
// with the flag at 0. When both are refused initialisation fails, and that row's hardware value is
// never read.
TEST_F(GraphicsCreate, HardwareThenSoftwareVertexProcessing) {
  struct Case {
    bool failHw, failSw;
    bool ok;
    int32_t hardware;
  } cases[] = {{false, false, true, 1}, {true, false, true, 0}, {true, true, false, 0}};
  for (const Case& c : cases) {
    failHw_ = c.failHw;
    failSw_ = c.failSw;
    auto g = Make();
    EXPECT_EQ(g != nullptr, c.ok);
    if (g) {
      EXPECT_EQ(g->GetDisplayModes().hardwareVertexProcessing, c.hardware);
      // The initial texture memory is the same budget whichever kind of processing was obtained.
      EXPECT_EQ(g->GetDisplayModes().GetTextureMemInitial(), TextureMemoryBudget());
    }
  }
}

// Checks the start-up state on both sides, the object's own record and the device's registers. The
// caches skip calls they think redundant, so a difference between the two here would hide later
// changes.
TEST_F(GraphicsRec, InitialisationLeavesRenderModeZeroAndDefaults) {
  auto g = Make();
  ASSERT_NE(g, nullptr);
  RecordingDevice& d = Dev(*g);
  EXPECT_EQ(g->GetRenderMode(), 0);
  EXPECT_EQ(g->GetStateBits(), kStateCull | kStateLighting | kStateDepthWrite | kStateMipFilter);
  EXPECT_EQ(d.renderState[kRsCullMode], kCullCcw);
  EXPECT_EQ(d.renderState[kRsLighting], 1u);
  EXPECT_EQ(d.renderState[kRsZWriteEnable], 1u);
  EXPECT_EQ(d.renderState[kRsAmbient], 0xFF404040u);
  EXPECT_EQ(d.renderState[kRsSrcBlend], kBlendSrcAlpha);
  EXPECT_EQ(d.renderState[kRsDestBlend], kBlendInvSrcAlpha);
  EXPECT_EQ(d.renderState[kRsFogEnable], 0u);
  EXPECT_EQ(d.samplerState[kSampMipFilter], kFilterLinear);
  EXPECT_EQ(d.stageState[kTssColorOp], kTopModulate);
  EXPECT_EQ(d.fvf, kFvfMeshVertex);
  EXPECT_FLOAT_EQ(d.material.diffuse.r, 0.5f);
  EXPECT_FLOAT_EQ(d.material.power, 5);
  EXPECT_TRUE(d.lightEnabled);
  // The light direction is normalised: x 3 and y -5 over a length of sqrt(35), where 9 + 25 leaves
  // 1 for the square of z. That gives about 0.507 and -0.845.
  float len = std::sqrt(35.0f);
  EXPECT_NEAR(d.light.direction.x, 3 / len, 1e-6);
  EXPECT_NEAR(d.light.direction.y, -5 / len, 1e-6);
  EXPECT_NEAR(d.light.diffuse.r, 1.0f, 1e-6);
  // Colour bytes become fractions of 255, so 0x40 is about 0.251.
  EXPECT_NEAR(d.light.ambient.g, 0x40 / 255.0f, 1e-6);
  EXPECT_FLOAT_EQ(d.light.diffuse.a, 0);
  EXPECT_STREQ(g->GetFontFace(), "ＭＳ 明朝");
  EXPECT_EQ(g->GetFontSize(), 16);
}

// Set and clear treat a mixed mask differently. Setting gives up when the cull bit is already on,
// even though fog is not. Clearing goes ahead with one bit on and then applies the off state of
// the others too. Callers must not count on a mixed set reaching the bits that were off.
TEST_F(GraphicsRec, StateBitEarlyOuts) {
  auto g = Make();
  ASSERT_NE(g, nullptr);
  RecordingDevice& d = Dev(*g);
  // 0x1 already on: the whole call does nothing, so fog stays off.
  d.ClearCalls();
  g->SetStateBits(kStateCull | kStateFog);
  EXPECT_TRUE(d.calls.empty());
  EXPECT_EQ(g->GetStateBits() & kStateFog, 0u);
  // Only 0x10 on: the off state of every bit of the mask is applied, fog's included.
  g->ClearStateBits(0xFFFFFFFF);
  g->SetStateBits(kStateWireframe);
  d.ClearCalls();
  g->ClearStateBits(kStateFog | kStateWireframe);
  // Two calls for a mask of two bits, although fog was off already. The assertion also guards the
  // indexing below, where fog has to come before the fill mode.
  ASSERT_EQ(d.Count(GpuCallKind::RenderState), 2u);
  EXPECT_EQ(d.calls[0].a, kRsFogEnable);
  EXPECT_EQ(d.calls[0].value, 0u);
  EXPECT_EQ(d.renderState[kRsFillMode], kFillSolid);
}

// The operation depends on both bits together, with 0x200 winning over 0x100. In the second
// sequence, setting 0x100 under 0x200 changes nothing, but it is remembered: clearing 0x200 then
// falls back to 2x and not to plain modulate.
TEST_F(GraphicsRec, ModulateBitsChooseTheColourOperation) {
  struct Step {
    bool set;
    uint32_t mask;
    uint32_t expect;
  };
  const std::vector<std::vector<Step>> sequences = {
      {{true, 0x100, kTopModulate2x}, {false, 0x100, kTopModulate}},
      {{true, 0x200, kTopModulate4x}, {true, 0x100, kTopModulate4x}, {false, 0x200, kTopModulate2x}},
      {{true, 0x100, kTopModulate2x}, {true, 0x200, kTopModulate4x}, {false, 0x100, kTopModulate4x}},
      {{true, 0x300, kTopModulate4x}, {false, 0x300, kTopModulate}},
  };
  auto g = Make();
  ASSERT_NE(g, nullptr);
  for (const auto& seq : sequences) {
    // The second and third sequences end with one bit still on. Without this, the next set could
    // meet the early-out for bits already on and the step would test nothing.
    g->ClearStateBits(0x300);
    for (const Step& s : seq) {
      s.set ? g->SetStateBits(s.mask) : g->ClearStateBits(s.mask);
      EXPECT_EQ(Dev(*g).stageState[kTssColorOp], s.expect) << (s.set ? "set " : "clear ") << s.mask;
    }
  }
}

// When flags are combined, 0x4 and 0x8 both win over 0x10. A flag with no blend of its own, such
// as 0x100, gets the ordinary alpha pair.
TEST_F(GraphicsRec, BlendFlags) {
  struct Case {
    uint32_t flags, src, dst;
  } cases[] = {
      {0x4, kBlendSrcAlpha, kBlendOne},
      {0x8, kBlendInvDestColor, kBlendInvSrcAlpha},
      {0x10, kBlendZero, kBlendInvSrcColor},
      {0x4 | 0x10, kBlendSrcAlpha, kBlendOne},
      {0x8 | 0x10, kBlendInvDestColor, kBlendInvSrcAlpha},
      {0x100, kBlendSrcAlpha, kBlendInvSrcAlpha},
  };
  auto g = Make();
  ASSERT_NE(g, nullptr);
  for (const Case& c : cases) {
    // Going through 0 makes the next call a real change, since repeated flags are answered from
    // the cache.
    g->SetBlendMode(0);
    g->SetBlendMode(c.flags);
    EXPECT_EQ(Dev(*g).renderState[kRsSrcBlend], c.src) << c.flags;
    EXPECT_EQ(Dev(*g).renderState[kRsDestBlend], c.dst) << c.flags;
    Dev(*g).ClearCalls();
    // Same flags again: the value comes back and the device hears nothing.
    EXPECT_EQ(g->SetBlendMode(c.flags), c.flags);
    EXPECT_TRUE(Dev(*g).calls.empty());
  }
}

// Mode 0 stands last on purpose. Initialisation already leaves mode 0, so testing it first would
// prove nothing; here it is reached from mode 4 and has to switch depth writes, culling and
// lighting back on. It also sets up the redundant call after the loop.
TEST_F(GraphicsRec, RenderModeTable) {
  struct Case {
    int32_t mode;
    uint32_t fvf;
    uint32_t bits;
  } cases[] = {
      {1, kFvfSpriteVertex, kStateMipFilter},
      {2, kFvfSpriteVertex, 0},
      {3, kFvfMeshVertex, kStateLighting | kStateWireframe},
      {4, kFvfMeshVertex, kStateMipFilter},
      {0, kFvfMeshVertex, kStateDepthWrite | kStateMipFilter | kStateCull | kStateLighting},
  };
  auto g = Make();
  ASSERT_NE(g, nullptr);
  for (const Case& c : cases) {
    g->SetRenderMode(c.mode);
    EXPECT_EQ(Dev(*g).fvf, c.fvf) << c.mode;
    // The mirror, flat and modulate bits are masked out, so the table makes no promise about them.
    EXPECT_EQ(g->GetStateBits() & ~(kStateMirror | kStateFlat | 0x300u), c.bits) << c.mode;
  }
  Dev(*g).ClearCalls();
  EXPECT_EQ(g->SetRenderMode(0), 0);
  EXPECT_TRUE(Dev(*g).calls.empty());
  // The return value is the mode before the call, which is why it is 0 while GetRenderMode reports
  // 9 afterwards.
  EXPECT_EQ(g->SetRenderMode(9), 0);  // stored, nothing else
  EXPECT_TRUE(Dev(*g).calls.empty());
  EXPECT_EQ(g->GetRenderMode(), 9);
}

// SetFog stores the range, and the mode change decides whether fog is on. Modes 0 and 3 enable it
// for 10 to 100. An empty range such as 50 to 50 keeps it off, and mode 4 keeps it off whatever
// the range.
TEST_F(GraphicsRec, FogTakesEffectAtTheNextModeChange) {
  struct Case {
    float start, end;
    int32_t mode;
    uint32_t fog;
  } cases[] = {{10, 100, 0, 1}, {10, 100, 3, 1}, {50, 50, 0, 0}, {50, 50, 3, 0}, {10, 100, 4, 0}};
  auto g = Make();
  ASSERT_NE(g, nullptr);
  for (const Case& c : cases) {
    // Passing through a sprite mode turns off the fog of the previous case and makes the later
    // change to c.mode a real one, not a repeat the cache would skip.
    g->SetRenderMode(1);
    g->SetFog(c.start, c.end, 0xFF8090A0);
    EXPECT_EQ(Dev(*g).renderState[kRsFogEnable], 0u);
    g->SetRenderMode(c.mode);
    EXPECT_EQ(Dev(*g).renderState[kRsFogEnable], c.fog) << c.start << "," << c.end << " mode " << c.mode;
    // The register holds the float's bit pattern, hence the conversion. The distance reaches the
    // device even in the cases that leave fog off.
    EXPECT_FLOAT_EQ(BitsFloat(Dev(*g).renderState[kRsFogEnd]), c.end);
    EXPECT_EQ(Dev(*g).renderState[kRsFogTableMode], kFogLinear);
  }
  g->SetFog(-1, -1, 0);  // negative distances keep the stored ones
  float s, e;
  // The last case stored 10 and 100, so those must come back. Outputs that are not wanted may be
  // null, as the colour is here.
  g->GetFog(&s, &e, nullptr);
  EXPECT_FLOAT_EQ(s, 10);
  EXPECT_FLOAT_EQ(e, 100);
}

// A camera set in sprite mode must not disturb the sprite transforms, so it is kept and reaches
// the device at the change to mode 0. With the eye at z -10 looking along +z, the origin then lies
// 10 units ahead.
TEST_F(GraphicsRec, CameraInSpriteModeOnlyStores) {
  auto g = Make();
  ASSERT_NE(g, nullptr);
  g->SetRenderMode(2);
  Dev(*g).ClearCalls();
  EXPECT_EQ(g->SetCamera(0, 0, -10, 0, 0, 1, 0, 1, 0, 1.0f), 0);
  EXPECT_EQ(Dev(*g).Count(GpuCallKind::Transform), 0u);
  g->SetRenderMode(0);
  Vector3 origin{0, 0, 0}, p;
  Vec3TransformCoord(&p, &origin, &Dev(*g).view);
  EXPECT_NEAR(p.z, 10, 1e-4);
}

// Where a virtual-screen point lands, in back-buffer pixel columns.
float SpriteColumn(const Matrix& proj, float x, int32_t width) {
  Vector3 v{x, 0, 0}, out;
  Vec3TransformCoord(&out, &v, &proj);
  // Clip space runs from -1 to 1 across the buffer: an x of -0.75 at width 1280 is 0.25 / 2 *
  // 1280, column 160.
  return (out.x + 1) / 2 * width;
}

// The 640x480 virtual screen is scaled by the height, 720 / 480 = 1.5, and becomes 960 pixels
// wide. The 320 left over are split into margins of 160, so its edges fall on columns 160 and
// 1120. Sprites get this through the projection and text through its pixel position; the two must
// agree.
TEST_F(GraphicsRec, WideBackBufferKeepsTheVirtualScreenCentred) {
  auto g = std::make_unique<CGraphics>();
  // Has to precede InitDirect3D, so that the back buffer takes this window's size.
  g->CreateMainWindow(nullptr, nullptr, 1280, 720);
  ASSERT_EQ(g->InitDirect3D(0), 1);
  g->SetRenderMode(2);
  EXPECT_NEAR(SpriteColumn(Dev(*g).projection, 0, 1280), 160, 0.01);
  EXPECT_NEAR(SpriteColumn(Dev(*g).projection, 640, 1280), 1120, 0.01);
  Vector3 top{0, 0, 0}, out;
  Vec3TransformCoord(&out, &top, &Dev(*g).projection);
  EXPECT_NEAR(out.y, 1, 1e-6);  // y runs downwards

  g->SetFont(nullptr, 16, 0xFFFFFFFF);
  Dev(*g).ClearCalls();
  g->DrawText(0, 0, "A");
  g->DrawText(640, 480, "B");
  auto texts = Dev(*g).Calls(GpuCallKind::Text);
  // One line of text is recorded twice, shadow first, so entries 1 and 3 are the letters
  // themselves.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1]->text.x, 160);
  EXPECT_EQ(texts[3]->text.x, 1120);
  EXPECT_EQ(texts[3]->text.y, 720);
  EXPECT_EQ(texts[1]->text.height, 16 * 720 / 480);
  g->GetWindow()->Destroy();
}

// A null face and a size of -1 keep the current ones. A colour with zero alpha is made opaque,
// 0x00FF0000 becoming 0xFFFF0000, while a non-zero alpha such as 0x80 is left alone. Face names
// are cut at 63 characters.
TEST_F(GraphicsRec, FontColourAndFace) {
  auto g = Make();
  ASSERT_NE(g, nullptr);
  g->SetFont("ＭＳ ゴシック", 20, 0xFFFFFFFF);
  g->SetFont(nullptr, -1, 0x00FF0000);
  EXPECT_STREQ(g->GetFontFace(), "ＭＳ ゴシック");
  EXPECT_EQ(g->GetFontSize(), 20);
  EXPECT_EQ(g->GetTextColour(), 0xFFFF0000u);
  g->SetFont(nullptr, -1, 0x80FF0000);
  EXPECT_EQ(g->GetTextColour(), 0x80FF0000u);
  std::string longFace(100, 'x');
  g->SetFont(longFace.c_str(), -1, 0);
  EXPECT_EQ(std::strlen(g->GetFontFace()), 63u);
}

TEST_F(GraphicsRec, TextLinesShadowsAndEnd) {
  auto g = Make();  // 640 x 480
  ASSERT_NE(g, nullptr);
  g->SetFont(nullptr, 24, 0xFF00FF00);
  EXPECT_EQ(g->SetLineGap(6), 0);
  // The return value is the gap before the call, and a negative gap changes nothing: the second
  // line below is still placed with 6.
  EXPECT_EQ(g->SetLineGap(-1), 6);
  RecordingDevice& d = Dev(*g);
  // Marks a scene as open, so that DrawText has one to end.
  g->SetInScene(1);
  d.ClearCalls();
  EXPECT_EQ(g->DrawText(10, 20, "A\nB"), 1);
  EXPECT_EQ(d.Count(GpuCallKind::EndScene), 1u);  // text ends the scene
  auto t = d.Calls(GpuCallKind::Text);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0]->line, "A");
  EXPECT_EQ(t[0]->value, 0xFF000000u);  // shadow first, one eighth of the height down and right
  EXPECT_EQ(t[0]->text.x, 10 + 3);
  EXPECT_EQ(t[0]->text.y, 20 + 3);
  EXPECT_EQ(t[1]->value, 0xFF00FF00u);
  EXPECT_EQ(t[1]->text.x, 10);
  EXPECT_EQ(t[3]->line, "B");
  EXPECT_EQ(t[3]->text.y, 20 + 24 + 6);
  EXPECT_EQ(g->DrawText(0, 0, ""), 0);
  EXPECT_EQ(g->DrawText(0, 0, nullptr), 0);
}

// With the camera at the origin looking along +z, pan comes to 100 per unit sideways, whatever the
// depth, and volume to -5 per unit of distance: (0, 30, 40) is 50 away, giving -250.
TEST_F(GraphicsRec, SoundPanAndVolume) {
  auto g = Make();
  ASSERT_NE(g, nullptr);
  g->SetCamera(0, 0, 0, 0, 0, 1, 0, 1, 0, 1.0f);
  EXPECT_EQ(g->GetSoundPanAt(0, 0, 50), 0);
  EXPECT_EQ(g->GetSoundPanAt(5, 0, 5), 500);
  EXPECT_EQ(g->GetSoundPanAt(-5, 0, 0), -500);
  EXPECT_EQ(g->GetSoundVolumeAt(0, 30, 40), -250);

  // Far places keep their side and sound no louder than near ones, however far they are.
  const float inf = std::numeric_limits<float>::infinity();
  // These results leave the 32-bit range, 5e8 * 100 for one, and converting such a float to an
  // integer is undefined in C++. They must stop at the limits instead. In the last row an infinite
  // depth times a zero is NaN, yet the pan has to stay centred.
  const struct {
    float x, z;
    int32_t pan, volume;
  } far[] = {{5e8f, 0, INT32_MAX, INT32_MIN},
             {-5e8f, 0, INT32_MIN, INT32_MIN},
             {4.5e8f, 100, INT32_MAX, INT32_MIN},
             {0, inf, 0, INT32_MIN}};
  for (const auto& c : far) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(g->GetSoundPanAt(c.x, 0, c.z), c.pan);
    EXPECT_EQ(g->GetSoundVolumeAt(c.x, 0, c.z), c.volume);
  }
  // NaN fails ordinary comparisons, so a range check alone might let it through; the expected
  // answer is the quietest volume.
  EXPECT_EQ(g->GetSoundVolumeAt(std::numeric_limits<float>::quiet_NaN(), 0, 0), INT32_MIN) << "no distance at all";
}

TEST_F(GraphicsRec, CameraAnglesUpVector) {
  auto g = Make();
  ASSERT_NE(g, nullptr);
  g->SetCameraAngles(0, 0, 0, 0, 0, 1, 0, 1.0f);
  Matrix v;
  g->GetViewMatrix(&v);
  Vector3 up{0, 1, 0}, out;
  // Transformed as a direction, so the camera's position plays no part and the result shows
  // rotation alone. The sign of x after the quarter turn is left open by the fabs below.
  Vec3TransformNormal(&out, &up, &v);
  EXPECT_NEAR(out.y, 1, 1e-5);  // roll 0: up is +y
  g->SetCameraAngles(0, 0, 0, 0, 0, 1, kPi / 2, 1.0f);
  g->GetViewMatrix(&v);
  Vec3TransformNormal(&out, &up, &v);
  EXPECT_NEAR(std::fabs(out.x), 1, 1e-5);  // rolled a quarter turn
}

// The count is published when a present finds a second has passed. The first one at 5000 publishes
// 1 and starts a new second. Those at 5100, 5200 and 5300 only add up, and the one at 6000 is the
// fourth and publishes 4.
TEST_F(GraphicsRec, FramesPerSecondCountsPresentsOfTheLastSecond) {
  SetManualClock(true, 5000);
  auto g = Make();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetFps(), 0);
  g->Present();  // previous time 0: a second ends at once
  EXPECT_EQ(g->GetFps(), 1);
  for (int i = 0; i < 3; ++i) {
    AdvanceManualTimeMs(100);
    g->Present();
  }
  EXPECT_EQ(g->GetFps(), 1);
  AdvanceManualTimeMs(700);  // 5000 + 1000: the fourth present of this second ends it
  g->Present();
  EXPECT_EQ(g->GetFps(), 4);
  // The clock is shared by the whole program, so later tests need the real one back.
  SetManualClock(false);
}

// The clear comes after the present, inside a scene of its own, so whatever is drawn next starts
// on opaque black with a fresh depth buffer. The scene is closed again before Present returns.
TEST_F(GraphicsRec, PresentClearsTheNextFrame) {
  auto g = Make();
  ASSERT_NE(g, nullptr);
  RecordingDevice& d = Dev(*g);
  d.ClearCalls();
  EXPECT_EQ(g->Present(), 0);
  ASSERT_EQ(d.calls.size(), 4u);
  EXPECT_EQ(d.calls[0].kind, GpuCallKind::Present);
  EXPECT_EQ(d.calls[1].kind, GpuCallKind::BeginScene);
  EXPECT_EQ(d.calls[2].kind, GpuCallKind::Clear);
  EXPECT_EQ(d.calls[2].value, 0xFF000000u);
  EXPECT_EQ(d.calls[2].a, kClearTarget | kClearZBuffer);
  EXPECT_EQ(d.calls[3].kind, GpuCallKind::EndScene);
}

// One present finds the device lost and leaves everything alone; the next finds it ready and
// resets it. Texture, render mode and blending are moved off their defaults first, so that their
// return can be seen.
TEST_F(GraphicsRec, LostDeviceWaitsThenResetsToDefaults) {
  auto g = Make();
  ASSERT_NE(g, nullptr);
  RecordingDevice& d = Dev(*g);
  RecordingTexture tex(false, {PixelImage{1, 1, kFmtA8R8G8B8, {0, 0, 0, 0}}});
  g->SetTexture(&tex);
  g->SetRenderMode(2);
  g->SetBlendMode(0x4);
  g->SetLight(0, -1, 0, 0xFF0000, 0);
  d.SimulateDeviceLost(1);
  g->Present();  // lost: nothing changes
  EXPECT_EQ(d.resets, 0);
  EXPECT_EQ(g->GetRenderMode(), 2);
  g->Present();  // not reset: reset and defaults
  EXPECT_EQ(d.resets, 1);
  EXPECT_EQ(g->GetRenderMode(), 0);
  EXPECT_EQ(g->GetCurrentTexture(), nullptr);
  EXPECT_EQ(d.texture, nullptr);
  // Mode 2 had switched depth writes off, so this shows that mode 0's states reached the device
  // after the reset.
  EXPECT_EQ(d.renderState[kRsZWriteEnable], 1u);
  EXPECT_EQ(d.renderState[kRsDestBlend], kBlendInvSrcAlpha);
  EXPECT_NEAR(d.light.direction.y, -1, 1e-6);  // the stored light, not the start-up one
  // The caches match the device again: setting the texture reaches it.
  EXPECT_EQ(g->SetTexture(&tex), 1);
  EXPECT_EQ(d.texture, &tex);
  // The same flags as before the loss. Had the blend cache kept 0x4 across the reset, this call
  // would be skipped and the device would stay on the default pair.
  g->SetBlendMode(0x4);
  EXPECT_EQ(d.renderState[kRsDestBlend], kBlendOne);
  d.ClearCalls();
  g->Present();
  EXPECT_EQ(d.Count(GpuCallKind::Reset), 0u);
}

// The result is 1 when the device was called and 0 when the texture was already bound. Unbinding
// with null is a change like any other. The record is not cleared first, so the count of 2 also
// rules out binds during initialisation.
TEST_F(GraphicsRec, TextureCacheSkipsRedundantBinds) {
  auto g = Make();
  ASSERT_NE(g, nullptr);
  RecordingTexture a(false, {PixelImage{1, 1, kFmtA8R8G8B8, {0, 0, 0, 0}}});
  EXPECT_EQ(g->SetTexture(&a), 1);
  EXPECT_EQ(g->SetTexture(&a), 0);
  EXPECT_EQ(g->SetTexture(nullptr), 1);
  EXPECT_EQ(Dev(*g).Count(GpuCallKind::Texture), 2u);
}

}  // namespace

// The record keeps what each draw was handed, frame after frame: a frame's copies reuse the
// room the frame before held, and must not show its bytes or its lengths, nor follow the
// caller's buffer after the call.
TEST(RecordingDeviceCalls, EachFrameRecordsItsOwnVerticesAndIndices) {
  RecordingDevice d{PresentParams{}};
  // Builds count vertices of 4 bytes with running values from first: bytesOf(10, 3) is the twelve
  // bytes 10 to 21. Different starting values keep the frames and the two buffers apart.
  auto bytesOf = [](int first, int count) {
    std::vector<uint8_t> v(static_cast<size_t>(count) * 4);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(first + static_cast<int>(i));
    return v;
  };
  struct Frame {
    int triangles, indexedTriangles, vertices;  // draws of 4-byte vertices
  };
  // Shorter than the frame before, longer than it, and more draws than it held.
  const Frame frames[] = {{3, 4, 12}, {1, 2, 5}, {5, 6, 20}};
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    const Frame& fr = frames[f];
    std::vector<uint8_t> plain = bytesOf(10 * f, 3 * fr.triangles);
    std::vector<uint8_t> shared = bytesOf(100 + 10 * f, fr.vertices);
    std::vector<uint16_t> indices(static_cast<size_t>(3 * fr.indexedTriangles));
    // The remainder keeps indices within the vertex count, and f shifts the pattern from frame to
    // frame. With f 1 and 5 vertices the six indices are 1, 3, 0, 2, 4, 1.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>((i * 7 + f) % fr.vertices);
    const int draws = f == 2 ? 3 : 1;
    for (int k = 0; k < draws; ++k) {
      d.DrawPrimitiveUp(kPrimTriangleList, fr.triangles, plain.data(), 4);
      d.DrawIndexedPrimitiveUp(kPrimTriangleList, 0, fr.vertices, fr.indexedTriangles, indices.data(), shared.data(),
                               4);
    }
    // The expected values are copied before the buffers are overwritten below; a record that only
    // pointed at the caller's memory would then show 0xEE.
    const std::vector<uint8_t> plainAsDrawn = plain, sharedAsDrawn = shared;
    const std::vector<uint16_t> indicesAsDrawn = indices;
    std::fill(plain.begin(), plain.end(), 0xEE);
    std::fill(shared.begin(), shared.end(), 0xEE);
    std::fill(indices.begin(), indices.end(), 0xEEEE);
    ASSERT_EQ(d.calls.size(), static_cast<size_t>(2 * draws));
    // The two kinds of draw alternate, so even entries are plain and odd ones indexed. A plain
    // entry must show no indices, even where its room was used before.
    for (int k = 0; k < draws; ++k) {
      EXPECT_EQ(d.calls[2 * k].vertices, plainAsDrawn);
      EXPECT_TRUE(d.calls[2 * k].indices.empty());
      EXPECT_EQ(d.calls[2 * k + 1].vertices, sharedAsDrawn);
      EXPECT_EQ(d.calls[2 * k + 1].indices, indicesAsDrawn);
    }
    // Ends the frame. Without it the next frame's calls would be added to these and the size check
    // above would fail.
    d.ClearCalls();
    EXPECT_TRUE(d.calls.empty());
  }
}
