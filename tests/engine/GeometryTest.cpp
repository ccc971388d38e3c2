#include <gtest/gtest.h>

#include <cmath>

#include "engine/graphics/Geometry.h"

TEST(Geometry, SegmentAgainstTriangle) {
  const Vector3 a{0, 0, 0}, b{0, 0, 10}, c{10, 0, 0};
  struct Case {
    const char* what;
    Vector3 start, end;
    int hit;
  } cases[] = {
      {"crosses the inside", {2, 5, 2}, {2, -5, 2}, 1},
      {"parallel to the plane", {2, 1, 2}, {3, 1, 3}, 0},
      {"ends short of the plane", {2, 5, 2}, {2, 1, 2}, 0},
      {"ends exactly on the triangle", {2, 5, 2}, {2, 0, 2}, 1},
      {"crosses an edge", {5, 5, 0}, {5, -5, 0}, 1},
      {"crosses outside", {8, 5, 8}, {8, -5, 8}, 0},
      {"starts on a corner", {0, 0, 0}, {0, -1, 0}, 0},  // the zero vector to A makes the sum short
  };
  for (const auto& k : cases) {
    Vector3 p{99, 99, 99};
    EXPECT_EQ(IntersectSegmentTriangle(&p, &a, &b, &c, &k.start, &k.end), k.hit) << k.what;
    if (k.hit) {
      EXPECT_NEAR(p.y, 0.0f, 1e-6f) << k.what;
    }
  }
}

TEST(Geometry, DegenerateTriangleNeverHits) {
  const Vector3 a{0, 0, 0}, b{1, 0, 0}, c{2, 0, 0};
  const Vector3 s{1, 1, 0}, e{1, -1, 0};
  Vector3 p;
  EXPECT_EQ(IntersectSegmentTriangle(&p, &a, &b, &c, &s, &e), 0);
}

TEST(Geometry, VectorsToAngles) {
  Vector3 ang;
  const Vector3 f0{0, 0, 1}, up{0, 1, 0}, fx{1, 0, 0};
  VectorsToAngles(&ang, &f0, &up);
  EXPECT_FLOAT_EQ(ang.x, 0);
  EXPECT_FLOAT_EQ(ang.y, 0);
  EXPECT_FLOAT_EQ(ang.z, 0);
  VectorsToAngles(&ang, &fx, nullptr);
  EXPECT_NEAR(ang.y, -platform::kPi / 2, 1e-6);
  EXPECT_EQ(ang.z, 0.0f);
}

TEST(Geometry, AnglesRoundTrip) {
  for (float pitch : {-1.5f, -0.7f, 0.0f, 0.3f, 1.2f, 1.5f})
    for (float yaw : {-3.0f, -1.0f, 0.0f, 0.5f, 2.5f})
      for (float roll : {-2.0f, 0.0f, 0.8f}) {
        Vector3 in{pitch, yaw, roll}, f, u, out;
        AnglesToVectors(&f, &u, &in);
        EXPECT_NEAR(f.x, -std::cos(pitch) * std::sin(yaw), 1e-5);
        EXPECT_NEAR(f.y, std::sin(pitch), 1e-5);
        VectorsToAngles(&out, &f, &u);
        EXPECT_NEAR(out.x, pitch, 1e-4) << pitch << " " << yaw << " " << roll;
        EXPECT_NEAR(std::remainder(out.y - yaw, 2 * platform::kPi), 0.0f, 1e-4);
        EXPECT_NEAR(out.z, roll, 2e-3) << pitch << " " << yaw << " " << roll;
        Vector3 r;
        RotateVector(&r, &f, roll);
        EXPECT_NEAR(r.x, u.x, 1e-4);
        EXPECT_NEAR(r.y, u.y, 1e-4);
        EXPECT_NEAR(r.z, u.z, 1e-4);
      }
}
