// The viewer's camera, mouse mapping, shown model name and the Transform dialog's matrix.
#include <gtest/gtest.h>

#include <cmath>

#include "viewer/TransformMatrix.h"
#include "viewer/ViewerState.h"

using platform::Matrix;
using platform::Vector3;

namespace {

void ExpectNear(const Vector3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-4f);
  EXPECT_NEAR(v.y, y, 1e-4f);
  EXPECT_NEAR(v.z, z, 1e-4f);
}

TEST(ViewerCamera, ViewsByModifierAndMouse) {
  ViewerState s;
  s.mouseX = 320;
  s.mouseY = 240;
  ViewerCamera c = ComputeViewerCamera(s);
  ExpectNear(c.eye, 0, 0, -15);
  ExpectNear(c.direction, 0, 0, 10);
  ExpectNear(c.up, 0, 1, 0);
  EXPECT_FLOAT_EQ(c.yaw, 0);
  EXPECT_NEAR(c.fov, 2 * std::atan2(0.5f, 1.0f), 1e-6f);

  // 90 pixels down and 30.9 left: whole pixels only, so 90 and 30 degrees.
  s.mouseX = 289.1f;
  s.mouseY = 330.4f;
  s.zoom = 1.5f;
  c = ComputeViewerCamera(s);
  ExpectNear(c.eye, 0, 15, 0);
  ExpectNear(c.direction, 0, -10, 0);
  ExpectNear(c.up, 0, 0, 1);
  EXPECT_NEAR(c.yaw, 30 * kViewerDegree, 1e-6f);
  EXPECT_NEAR(c.fov, 3 * std::atan2(0.5f, 1.0f), 1e-6f);

  s.topView = 1;
  s.bottomView = 1;  // Shift wins over Ctrl
  c = ComputeViewerCamera(s);
  ExpectNear(c.eye, 0, 15, 0);
  ExpectNear(c.direction, 0, -1, 0);
  ExpectNear(c.up, 0, 0, 1);
  EXPECT_FLOAT_EQ(c.yaw, 0);
  s.topView = 0;
  c = ComputeViewerCamera(s);
  ExpectNear(c.eye, 0, -15, 0);
  ExpectNear(c.direction, 0, 1, 0);
  EXPECT_FLOAT_EQ(c.yaw, 0);
}

TEST(ViewerCamera, ClientAreaMapsOntoTheVirtualScreen) {
  ViewerState s;
  SetViewerMouse(s, 960, 720);
  EXPECT_FLOAT_EQ(s.mouseX, 640);
  EXPECT_FLOAT_EQ(s.mouseY, 480);
  SetViewerMouse(s, 100, 1);
  EXPECT_NEAR(s.mouseX, 66.6667f, 1e-3f);
  EXPECT_NEAR(s.mouseY, 0.6667f, 1e-3f);
}

TEST(ViewerName, CutAfterTheLastSeparatorOnCharacterBoundaries) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\models\\ship.x", "ship.x"},
      {"/home/user/models/ship.x", "ship.x"},
      {"\\home\\a/b\\c.x", "c.x"},
      {"ship.x", "ship.x"},
      {"folder\\", ""},
      // "ソ" and "表" end in the byte 0x5C, which is not a separator.
      {"\\data\\\x83\x5C\x95\x5C.x", "\x83\x5C\x95\x5C.x"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ViewerNameOfPath(c.path), c.name) << c.path;
}

Vector3 Apply(const Matrix& m, float x, float y, float z) {
  Vector3 p{x, y, z}, out;
  platform::Vec3TransformCoord(&out, &p, &m);
  return out;
}

TEST(ViewerTransform, RotationThenMoveThenScale) {
  Matrix m = BuildViewerTransform({1, 1, 1}, {0, 0, 0}, {0, 0, 0});
  EXPECT_TRUE(platform::MatrixIsIdentity(&m));

  m = BuildViewerTransform({2, 2, 2}, {1, 0, 0}, {0, 0, 0});
  ExpectNear(Apply(m, 0, 0, 0), 2, 0, 0);  // the move is scaled too

  // A yaw of +90 degrees turns +x to -z and +z to +x.
  m = BuildViewerTransform({1, 1, 1}, {0, 0, 0}, {0, 90, 0});
  ExpectNear(Apply(m, 1, 0, 0), 0, 0, -1);
  ExpectNear(Apply(m, 0, 0, 1), 1, 0, 0);

  // Rotation first: the point is turned, then moved along the unturned axes.
  m = BuildViewerTransform({1, 1, 1}, {0, 5, 0}, {0, 90, 0});
  ExpectNear(Apply(m, 1, 0, 0), 0, 5, -1);
}

TEST(ViewerTransform, FieldsReadAsDecimalNumbers) {
  struct Case {
    const char* text;
    float value;
  } cases[] = {
      {"1.0000", 1}, {"  -2.5", -2.5f}, {"3abc", 3}, {"abc", 0},  {"", 0},    {".5", 0.5f}, {"1e2", 100}, {"1e", 1},
      {"0x10", 0},   {"inf", 0},        {"nan", 0},  {"1e99", 0}, {"+4.", 4}, {"- 1", 0},   {"\t7", 7},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ParseViewerNumber(c.text), c.value) << c.text;
  EXPECT_FLOAT_EQ(ParseViewerNumber(nullptr), 0);
}

}  // namespace
