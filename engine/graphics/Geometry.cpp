/*
 * Intersects segments with triangles and converts between direction vectors and pitch, yaw and
 * roll. VectorsToAngles undoes AnglesToVectors, and it measures roll against the same zero-roll up
 * vector that RotateVector starts from: the direction turned 90 degrees about a horizontal axis.
 */
#include "engine/graphics/Geometry.h"

#include <algorithm>
#include <cmath>

#include "platform/math/DetMath.h"

using namespace platform;

namespace {

float Acos(float d) { return platform::det::Acos(std::clamp(d, -1.0f, 1.0f)); }

// Takes the bounds in either order, since a segment may run towards smaller or larger coordinates.
bool Between(float v, float a, float b) { return (v >= a && v <= b) || (v >= b && v <= a); }

}  // namespace

int32_t IntersectSegmentTriangle(Vector3* out, const Vector3* a, const Vector3* b, const Vector3* c,
                                 const Vector3* start, const Vector3* end) {
  Plane plane;
  PlaneFromPoints(&plane, a, b, c);
  if (!PlaneIntersectLine(out, &plane, start, end)) return 0;
  Vector3 va, vb, vc, d;
  Vec3Normalize(&va, Vec3Subtract(&d, a, out));
  Vec3Normalize(&vb, Vec3Subtract(&d, b, out));
  Vec3Normalize(&vc, Vec3Subtract(&d, c, out));
  // Dot products are clamped so rounding never turns an angle into NaN (a NaN sum would
  // compare as "inside").
  float sum = Acos(Vec3Dot(&vc, &va)) + Acos(Vec3Dot(&vb, &va)) + Acos(Vec3Dot(&vc, &vb));
  // Seen from a point inside the triangle, the corners span a full turn of 2 pi (6.283185); from
  // outside it in the plane they span less. The limit sits just below to absorb rounding.
  if (!(sum >= 6.283135307179586f)) return 0;
  // Keeps the crossing within the segment's extent on each axis, so a hit on the line beyond
  // either end does not count.
  if (!Between(out->x, start->x, end->x) || !Between(out->y, start->y, end->y) || !Between(out->z, start->z, end->z))
    return 0;
  return 1;
}

int32_t AnglesToVectors(Vector3* forward, Vector3* up, const Vector3* angles) {
  Matrix m;
  MatrixRotationYawPitchRoll(&m, -angles->y, -angles->x, angles->z);
  if (forward) {
    Vector3 f{0.0f, 0.0f, 1.0f};
    Vec3TransformCoord(forward, &f, &m);
  }
  if (up) {
    Vector3 u{0.0f, 1.0f, 0.0f};
    Vec3TransformCoord(up, &u, &m);
  }
  return 1;
}

int32_t VectorsToAngles(Vector3* angles, const Vector3* forward, const Vector3* up) {
  float fx = forward->x, fy = forward->y, fz = forward->z;
  angles->x = platform::det::Atan2(fy, std::sqrt(fz * fz + fx * fx));
  angles->y = -platform::det::Atan2(fx, fz);
  if (!up) {
    angles->z = 0.0f;
    return 1;
  }
  Vector3 axis{-fz, 0.0f, fx}, r, u;
  Matrix m;
  MatrixRotationAxis(&m, &axis, 1.5707964f);
  Vec3TransformCoord(&r, forward, &m);
  Vec3Normalize(&r, &r);
  Vec3Normalize(&u, up);
  if (r.x == up->x && r.y == up->y && r.z == up->z) {
    angles->z = 0.0f;
    return 1;
  }
  float roll = Acos(Vec3Dot(&r, &u));
  Vector3 cross;
  Vec3Cross(&cross, &r, &u);
  // Acos gives an angle without direction; a cross product pointing along forward means a positive
  // roll, otherwise the sign is flipped.
  if (!(Vec3Dot(&cross, forward) > 0.0f)) roll = -roll;
  angles->z = roll;
  return 1;
}

int32_t RotateVector(Vector3* out, const Vector3* v, float roll) {
  Vector3 axis{v->z, 0.0f, -v->x}, w;
  Matrix m;
  MatrixRotationAxis(&m, &axis, -1.5707964f);
  Vec3TransformCoord(&w, v, &m);
  MatrixRotationAxis(&m, v, roll);
  Vec3TransformCoord(out, &w, &m);
  return 0;
}
