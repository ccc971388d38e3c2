#pragma once
// Vector, matrix and plane math with the Direct3D conventions: row vectors (a point is
// multiplied by a matrix from the left), left-handed coordinates, row-major storage. The
// functions take and return pointers like the library the engine was written against, so
// out may alias an input. The small ones are defined here so that every caller inlines them.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform {

struct Vector2 {
  float x, y;
};

struct Vector3 {
  float x, y, z;
};

struct Vector4 {
  float x, y, z, w;
};

struct Matrix {
  float m[4][4];
};

struct Plane {
  float a, b, c, d;
};

constexpr float kPi = 3.141592654f;

// Vectors.
// Truncation towards zero that saturates at the ends of int32_t; NaN gives 0. Distances may be
// as large as a float holds, which no plain conversion to int survives.
inline int32_t SaturateToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

inline float Vec3Dot(const Vector3* a, const Vector3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }
inline Vector3* Vec3Cross(Vector3* out, const Vector3* a, const Vector3* b) {
  Vector3 r{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  *out = r;
  return out;
}
inline float Vec3LengthSq(const Vector3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
inline float Vec3Length(const Vector3* v) { return std::sqrt(Vec3LengthSq(v)); }
inline Vector3* Vec3Add(Vector3* out, const Vector3* a, const Vector3* b) {
  *out = {a->x + b->x, a->y + b->y, a->z + b->z};
  return out;
}
inline Vector3* Vec3Subtract(Vector3* out, const Vector3* a, const Vector3* b) {
  *out = {a->x - b->x, a->y - b->y, a->z - b->z};
  return out;
}
inline Vector3* Vec3Scale(Vector3* out, const Vector3* v, float s) {
  *out = {v->x * s, v->y * s, v->z * s};
  return out;
}
Vector3* Vec3Lerp(Vector3* out, const Vector3* a, const Vector3* b, float t);
// A zero vector normalises to the zero vector.
inline Vector3* Vec3Normalize(Vector3* out, const Vector3* v) {
  float len = Vec3Length(v);
  if (len == 0.0f) {
    *out = {0.0f, 0.0f, 0.0f};
  } else {
    *out = {v->x / len, v->y / len, v->z / len};
  }
  return out;
}
// (x, y, z, 1) x M, divided by the resulting w.
inline Vector3* Vec3TransformCoord(Vector3* out, const Vector3* v, const Matrix* m) {
  float x = v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0] + m->m[3][0];
  float y = v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1] + m->m[3][1];
  float z = v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2] + m->m[3][2];
  float w = v->x * m->m[0][3] + v->y * m->m[1][3] + v->z * m->m[2][3] + m->m[3][3];
  if (w != 1.0f && w != 0.0f) {
    x /= w;
    y /= w;
    z /= w;
  }
  *out = {x, y, z};
  return out;
}
// (x, y, z, 0) x M.
inline Vector3* Vec3TransformNormal(Vector3* out, const Vector3* v, const Matrix* m) {
  Vector3 r{v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0],
            v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1],
            v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2]};
  *out = r;
  return out;
}
// (x, y, z, 1) x M, with w kept.
Vector4* Vec3Transform(Vector4* out, const Vector3* v, const Matrix* m);
Vector4* Vec4Transform(Vector4* out, const Vector4* v, const Matrix* m);

// Matrices.
inline Matrix* MatrixIdentity(Matrix* out) {
  std::memset(out, 0, sizeof *out);
  out->m[0][0] = out->m[1][1] = out->m[2][2] = out->m[3][3] = 1.0f;
  return out;
}
bool MatrixIsIdentity(const Matrix* m);
// a x b
inline Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
  *out = r;
  return out;
}
Matrix* MatrixTranspose(Matrix* out, const Matrix* m);
float MatrixDeterminant(const Matrix* m);
// Null when m is singular; out is then left as it was. determinant may be null.
Matrix* MatrixInverse(Matrix* out, float* determinant, const Matrix* m);
// Whether MatrixInverse succeeds on m, at a quarter of its work.
bool MatrixIsInvertible(const Matrix* m);
inline Matrix* MatrixScaling(Matrix* out, float sx, float sy, float sz) {
  MatrixIdentity(out);
  out->m[0][0] = sx;
  out->m[1][1] = sy;
  out->m[2][2] = sz;
  return out;
}
inline Matrix* MatrixTranslation(Matrix* out, float x, float y, float z) {
  MatrixIdentity(out);
  out->m[3][0] = x;
  out->m[3][1] = y;
  out->m[3][2] = z;
  return out;
}
Matrix* MatrixRotationX(Matrix* out, float angle);
Matrix* MatrixRotationY(Matrix* out, float angle);
Matrix* MatrixRotationZ(Matrix* out, float angle);
// The axis is normalised first.
Matrix* MatrixRotationAxis(Matrix* out, const Vector3* axis, float angle);
// Roll about z, then pitch about x, then yaw about y.
Matrix* MatrixRotationYawPitchRoll(Matrix* out, float yaw, float pitch, float roll);
Matrix* MatrixLookAtLH(Matrix* out, const Vector3* eye, const Vector3* at, const Vector3* up);
Matrix* MatrixPerspectiveFovLH(Matrix* out, float fovy, float aspect, float zn, float zf);
Matrix* MatrixOrthoLH(Matrix* out, float w, float h, float zn, float zf);
Matrix* MatrixOrthoOffCenterLH(Matrix* out, float l, float r, float b, float t, float zn, float zf);

// Planes: a x + b y + c z + d = 0.
Plane* PlaneFromPoints(Plane* out, const Vector3* p1, const Vector3* p2, const Vector3* p3);
Plane* PlaneFromPointNormal(Plane* out, const Vector3* point, const Vector3* normal);
// A plane with a zero normal becomes all zeros.
Plane* PlaneNormalize(Plane* out, const Plane* p);
float PlaneDotCoord(const Plane* p, const Vector3* v);
float PlaneDotNormal(const Plane* p, const Vector3* v);
// The point where the line through p1 and p2 meets the plane; null when they are parallel.
Vector3* PlaneIntersectLine(Vector3* out, const Plane* p, const Vector3* p1, const Vector3* p2);

}  // namespace platform
