// The Transform dialog through the scripted driver: the fields it shows and the matrix it
// gives back.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/DialogDriver.h"
#include "platform/ui/DialogImGui.h"
#include "viewer/TransformDialog.h"
#include "viewer/ViewerState.h"

using namespace platform;

namespace {

class TransformDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDialogBackend(DialogBackend::Scripted);
    ResetDialogScripts();
  }
  void TearDown() override {
    ResetDialogScripts();
    SetDialogBackend(DialogBackend::Real);
  }
  // Runs the dialog; the script types the fields and presses the button (-1: none, so the
  // dialog gets the close box).
  intptr_t Run(std::vector<std::pair<int, std::string>> fields, int button, Matrix* m) {
    ScriptDialog([this, fields, button](DialogDriver& d) {
      shown_.clear();
      for (int i = 0; i < kTransformFields; ++i) shown_.push_back(d.dialog().ItemText(kIdTransformFirst + i));
      for (const auto& [id, text] : fields) {
        EXPECT_TRUE(d.SetText(id, text));
      }
      if (button >= 0) {
        EXPECT_TRUE(d.Click(button));
      }
    });
    return RunTransformDialog(m);
  }
  std::vector<std::string> shown_;
};

Vector3 Apply(const Matrix& m, Vector3 p) {
  Vector3 out;
  Vec3TransformCoord(&out, &p, &m);
  return out;
}

void ExpectNear(const Vector3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST_F(TransformDialogTest, DefaultFieldsLeaveEveryVertexInPlace) {
  Matrix m;
  MatrixScaling(&m, 9, 9, 9);
  ASSERT_EQ(Run({}, kIdDialogOk, &m), 1);
  EXPECT_EQ(shown_, (std::vector<std::string>{"1.0000", "1.0000", "1.0000", "0.0000", "0.0000", "0.0000", "0.0000",
                                              "0.0000", "0.0000"}));
  EXPECT_TRUE(MatrixIsIdentity(&m));
  EXPECT_EQ(g_ViewerState.dialogInitialising, 0);
}

TEST_F(TransformDialogTest, FieldsGiveTheMatrix) {
  struct Case {
    std::vector<std::pair<int, std::string>> fields;
    Vector3 in, out;
  } cases[] = {
      // The move is scaled too: the origin goes to (2, 0, 0), not (1, 0, 0).
      {{{1000, "2"}, {1001, "2"}, {1002, "2"}, {1003, "1"}}, {0, 0, 0}, {2, 0, 0}},
      // A yaw of +90 degrees: +x turns to -z.
      {{{1007, "90"}}, {1, 0, 0}, {0, 0, -1}},
      // Pitch about x and roll about z.
      {{{1006, "90"}}, {0, 1, 0}, {0, 0, 1}},
      {{{1008, "90"}}, {1, 0, 0}, {0, 1, 0}},
      // Rotation first, then the move along the unturned axes.
      {{{1007, "90"}, {1004, "5"}}, {1, 0, 0}, {0, 5, -1}},
      // A field that is not a number reads 0: an empty scale flattens.
      {{{1001, ""}}, {1, 1, 1}, {1, 0, 1}},
      {{{1000, "abc"}, {1005, " 3xyz"}}, {1, 1, 1}, {0, 1, 4}},
  };
  for (const Case& c : cases) {
    Matrix m;
    ASSERT_EQ(Run(c.fields, kIdDialogOk, &m), 1);
    Vector3 got = Apply(m, c.in);
    SCOPED_TRACE(c.fields.front().second);
    ExpectNear(got, c.out.x, c.out.y, c.out.z);
  }
}

TEST_F(TransformDialogTest, CancelAndCloseBoxGiveNoMatrix) {
  for (int button : {kIdDialogCancel, -1}) {
    Matrix m;
    MatrixScaling(&m, 3, 3, 3);
    EXPECT_EQ(Run({{1003, "5"}}, button, &m), 0);
    EXPECT_FLOAT_EQ(m.m[0][0], 3);
    EXPECT_FLOAT_EQ(m.m[3][0], 0);
  }
}

}  // namespace

namespace {

// Drawn for real, headless: each label stays on its one line, so nothing is drawn in the band
// below a label (past its descenders), left of the fields.
TEST(TransformDialogDrawn, EveryLabelFitsOnItsLine) {
  SetDialogBackend(DialogBackend::Real);
  const DialogTemplate& t = kTransformDialog;
  float ux = DialogUnitX(t), uy = DialogUnitY(t);
  std::vector<std::string> wrapped;
  SetDialogFrameHook([&](Dialog&, int frame) {
    if (frame == 1) {
      std::vector<uint8_t> px;
      int w = 0, h = 0;
      ASSERT_TRUE(ReadDialogPixels(px, w, h));
      for (const DialogControlTemplate& c : t.controls) {
        if (c.kind != ControlKind::Static) continue;
        int x0 = static_cast<int>(c.x * ux), x1 = static_cast<int>((c.x + c.w) * ux);
        int y0 = static_cast<int>((c.y + c.h + 3) * uy), y1 = static_cast<int>((c.y + 2 * c.h) * uy);
        int dark = 0;
        for (int y = y0; y < y1 && y < h; ++y)
          for (int x = x0; x < x1 && x < w; ++x) dark += px[(static_cast<size_t>(y) * w + x) * 4] < 96;
        if (dark > 0) wrapped.push_back(std::string(c.text) + " " + std::to_string(dark));
      }
      PushDialogKey(DialogKey::Escape);
    }
    if (frame > 200) FAIL() << "the dialog did not end";
  });
  intptr_t r = RunDialog(t, [](Dialog& d, uint32_t msg, uintptr_t wp, intptr_t) -> intptr_t {
    if (msg == kDlgCommand && CommandId(wp) == kIdDialogCancel) d.End(2);
    return 0;
  });
  SetDialogFrameHook(nullptr);
  ASSERT_NE(r, -1) << "no window under SDL_VIDEODRIVER=offscreen";
  EXPECT_EQ(wrapped, std::vector<std::string>{});
}

}  // namespace
