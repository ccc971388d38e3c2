/*
 * Pins down the conventions and edge cases of the math library: row vectors, left-handed axes,
 * rotation order, singular input and depth range. Tests build a matrix, then compare it with a
 * product or formula, or send a vector through it. Most functions return their output pointer,
 * which lets calls nest. Some tests accept a small tolerance, while others compare bits, so that a
 * change in rounding or in the sign of a zero fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/math/Math.h"

using namespace platform;

namespace {

// Compares element by element and prints the row and column of a mismatch; the tolerance is
// absolute, which suits entries of about 1.
void ExpectMatrixNear(const Matrix& a, const Matrix& b, float eps = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << r << "," << c;
}

}  // namespace

TEST(Math, RowVectorsAndLeftHandedRotations) {
  Matrix m;
  Vector3 v{0, 0, 1}, out;
  // Yaw +90 degrees turns +z towards +x (left-handed, clockwise seen from above).
  Vec3TransformCoord(&out, &v, MatrixRotationY(&m, kPi / 2));
  EXPECT_NEAR(out.x, 1, 1e-6);
  EXPECT_NEAR(out.z, 0, 1e-6);
  // Translation sits in the last row.
  Vector3 p{1, 2, 3};
  Vec3TransformCoord(&out, &p, MatrixTranslation(&m, 10, 20, 30));
  EXPECT_FLOAT_EQ(out.x, 11);
  EXPECT_FLOAT_EQ(out.z, 33);
  // The matrix still holds the translation, but a normal is a direction and must ignore the last
  // row, so x stays 1 instead of becoming 11.
  Vec3TransformNormal(&out, &p, &m);
  EXPECT_FLOAT_EQ(out.x, 1);
}

TEST(Math, YawPitchRollIsRollThenPitchThenYaw) {
  Matrix ypr, z, x, y, t, expect;
  MatrixRotationYawPitchRoll(&ypr, 0.3f, -0.7f, 1.1f);
  // With row vectors the left factor applies first, so roll about z, then pitch about x, then yaw
  // about y reads left to right, although the function takes yaw first.
  MatrixMultiply(&t, MatrixRotationZ(&z, 1.1f), MatrixRotationX(&x, -0.7f));
  MatrixMultiply(&expect, &t, MatrixRotationY(&y, 0.3f));
  ExpectMatrixNear(ypr, expect);
}

TEST(Math, AxisRotationNormalisesItsAxis) {
  Matrix a, b;
  // The axis has length 5; used without normalising, it would scale the result instead of giving a
  // plain rotation about y.
  Vector3 axis{0, 5, 0};
  MatrixRotationAxis(&a, &axis, 0.9f);
  MatrixRotationY(&b, 0.9f);
  ExpectMatrixNear(a, b);
}

// The quarter turns take their sine and cosine from a table filled once: bit for bit what
// the library gives for the angle at run time, like every other angle.
TEST(Math, AxisRotationByQuarterTurnsMatchesTheLibraryBitForBit) {
  const Vector3 axes[] = {{0.3f, -0.8f, 0.5f}, {0, 0, 1}, {-2, 0.001f, 7}};
  // The literals 1.5707964f and 1.5707963f parse to neighbouring floats. The second is one step
  // below the float nearest a quarter turn, so it has its own cosine and must not get the quarter
  // turn's values.
  for (float angle : {1.5707964f, -1.5707964f, 1.5707963f, 0.25f}) {
    // The volatile read keeps the compiler from folding the cosine and sine at build time, where
    // the last bit could differ from the run-time library.
    volatile float runtime = angle;
    const float c = std::cos(runtime), s = std::sin(runtime), t = 1.0f - c;
    for (const Vector3& axis : axes) {
      Vector3 v;
      Vec3Normalize(&v, &axis);
      Matrix expect;
      MatrixIdentity(&expect);
      // The order of the operations matters here: float products round at each step, so regrouping
      // a term could change its last bit and fail the memcmp.
      expect.m[0][0] = t * v.x * v.x + c;
      expect.m[0][1] = t * v.x * v.y + s * v.z;
      expect.m[0][2] = t * v.x * v.z - s * v.y;
      expect.m[1][0] = t * v.x * v.y - s * v.z;
      expect.m[1][1] = t * v.y * v.y + c;
      expect.m[1][2] = t * v.y * v.z + s * v.x;
      expect.m[2][0] = t * v.x * v.z + s * v.y;
      expect.m[2][1] = t * v.y * v.z - s * v.x;
      expect.m[2][2] = t * v.z * v.z + c;
      Matrix m;
      MatrixRotationAxis(&m, &axis, angle);
      EXPECT_EQ(std::memcmp(&m, &expect, sizeof m), 0) << angle;
    }
  }
}

TEST(Math, InverseAndSingularMatrices) {
  Matrix m, inv, prod, id;
  MatrixRotationYawPitchRoll(&m, 0.4f, 0.2f, -0.3f);
  m.m[3][0] = 5;
  m.m[3][2] = -2;
  // The determinant is optional, so null is passed for it here.
  ASSERT_NE(MatrixInverse(&inv, nullptr, &m), nullptr);
  ExpectMatrixNear(*MatrixMultiply(&prod, &m, &inv), *MatrixIdentity(&id));

  Matrix singular;
  MatrixScaling(&singular, 1, 0, 1);
  Matrix keep;
  // The output is filled with a known pattern so that any write to it shows. A singular matrix
  // must give null and a determinant of 0, and leave the output as it was.
  std::memset(&keep, 0x42, sizeof keep);
  Matrix before = keep;
  float det = 1;
  EXPECT_EQ(MatrixInverse(&keep, &det, &singular), nullptr);
  EXPECT_EQ(det, 0.0f);
  EXPECT_EQ(std::memcmp(&keep, &before, sizeof keep), 0);
}

TEST(Math, NormalisingZeroGivesZero) {
  // The output starts at ones so that a function that wrote nothing would fail. A zero length must
  // give zeros, not the NaN of 0/0.
  Vector3 z{0, 0, 0}, out{1, 1, 1};
  Vec3Normalize(&out, &z);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 0);
  EXPECT_EQ(out.z, 0);
  // A plane without a normal has d cleared too, instead of 5 being divided by zero.
  Plane p{0, 0, 0, 5}, q;
  PlaneNormalize(&q, &p);
  EXPECT_EQ(q.d, 0);
}

TEST(Math, PlanesAndLines) {
  Vector3 a{0, 0, 0}, b{0, 0, 1}, c{1, 0, 0};
  Plane p;
  PlaneFromPoints(&p, &a, &b, &c);
  EXPECT_NEAR(p.b, 1, 1e-6);  // (b - a) x (c - a) points up
  // The line falls from y = 2 to y = 1, so it meets the plane y = 0 at twice the distance from s
  // to e, beyond e.
  Vector3 s{3, 2, 3}, e{3, 1, 3}, hit;
  ASSERT_NE(PlaneIntersectLine(&hit, &p, &s, &e), nullptr);  // the line, not the segment
  EXPECT_NEAR(hit.y, 0, 1e-6);
  // This line runs parallel to the plane at y = 1 and never meets it, so the result is null.
  Vector3 s2{0, 1, 0}, e2{5, 1, 0};
  EXPECT_EQ(PlaneIntersectLine(&hit, &p, &s2, &e2), nullptr);
}

TEST(Math, ViewAndProjection) {
  Matrix view, proj;
  Vector3 eye{0, 0, -10}, at{0, 0, 0}, up{0, 1, 0}, o{0, 0, 0}, out;
  MatrixLookAtLH(&view, &eye, &at, &up);
  Vec3TransformCoord(&out, &o, &view);
  // The eye stands at z = -10 looking towards +z, so the origin lies 10 in front of it, and
  // forward is positive in view space.
  EXPECT_NEAR(out.z, 10, 1e-5);
  MatrixPerspectiveFovLH(&proj, kPi / 2, 4.0f / 3.0f, 1, 100);
  Vector3 nearPt{0, 0, 1}, farPt{0, 0, 100};
  // After the divide by w, the near distance 1 maps to depth 0 and the far distance 100 to depth
  // 1.
  EXPECT_NEAR(Vec3TransformCoord(&out, &nearPt, &proj)->z, 0, 1e-6);
  EXPECT_NEAR(Vec3TransformCoord(&out, &farPt, &proj)->z, 1, 1e-6);
}

// The rotations hold the library's cosine and sine bit for bit, at a zero of either sign too,
// where the sign of the sine reaches the matrix.
TEST(Math, RotationsHoldTheLibrarysCosineAndSine) {
  using Rotation = Matrix* (*)(Matrix*, float);
  struct Axis {
    Rotation make;
    int c0, c1, sRow, sCol, nRow, nCol;  // the cosines' diagonal, where +sin and -sin sit
  };
  // For X, the cosines sit at [1][1] and [2][2], the sine at [1][2] and its negative at [2][1]. Y
  // has its signs the other way round, with the sine below the diagonal.
  const Axis axes[] = {{MatrixRotationX, 1, 2, 1, 2, 2, 1},
                       {MatrixRotationY, 0, 2, 2, 0, 0, 2},
                       {MatrixRotationZ, 0, 1, 0, 1, 1, 0}};
  // Comparing the bits tells 0.0f from -0.0f, which == treats as equal.
  auto bits = [](float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  for (float angle : {0.0f, -0.0f, 1e-30f, -1e-30f, 0.3f, -2.5f, 3.1415927f}) {
    SCOPED_TRACE(angle);
    const float c = std::cos(angle), s = std::sin(angle);
    for (const Axis& a : axes) {
      Matrix m;
      a.make(&m, angle);
      EXPECT_EQ(bits(m.m[a.c0][a.c0]), bits(c));
      EXPECT_EQ(bits(m.m[a.c1][a.c1]), bits(c));
      EXPECT_EQ(bits(m.m[a.sRow][a.sCol]), bits(s));
      EXPECT_EQ(bits(m.m[a.nRow][a.nCol]), bits(-s));
    }
  }
  Matrix r;
  // Negative zero angles must give the same signed zeros in the combined rotation as in the
  // product of the three matrices.
  MatrixRotationYawPitchRoll(&r, -0.0f, -0.0f, 0.7f);
  Matrix z, x, y, t, expect;
  MatrixMultiply(&t, MatrixRotationZ(&z, 0.7f), MatrixRotationX(&x, -0.0f));
  MatrixMultiply(&expect, &t, MatrixRotationY(&y, -0.0f));
  EXPECT_EQ(std::memcmp(&r, &expect, sizeof r), 0);
}
