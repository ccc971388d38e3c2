#pragma once
// Vector, matrix and plane math with the Direct3D conventions: row vectors (a point is
// multiplied by a matrix from the left), left-handed coordinates, row-major storage. The
// functions take and return pointers like the library the engine was written against, so
// out may alias an input.
#include <cstdint>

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
float Vec3Dot(const Vector3* a, const Vector3* b);
Vector3* Vec3Cross(Vector3* out, const Vector3* a, const Vector3* b);
float Vec3Length(const Vector3* v);
float Vec3LengthSq(const Vector3* v);
Vector3* Vec3Add(Vector3* out, const Vector3* a, const Vector3* b);
Vector3* Vec3Subtract(Vector3* out, const Vector3* a, const Vector3* b);
Vector3* Vec3Scale(Vector3* out, const Vector3* v, float s);
Vector3* Vec3Lerp(Vector3* out, const Vector3* a, const Vector3* b, float t);
// A zero vector normalises to the zero vector.
Vector3* Vec3Normalize(Vector3* out, const Vector3* v);
// (x, y, z, 1) x M, divided by the resulting w.
Vector3* Vec3TransformCoord(Vector3* out, const Vector3* v, const Matrix* m);
// (x, y, z, 0) x M.
Vector3* Vec3TransformNormal(Vector3* out, const Vector3* v, const Matrix* m);
// (x, y, z, 1) x M, with w kept.
Vector4* Vec3Transform(Vector4* out, const Vector3* v, const Matrix* m);
Vector4* Vec4Transform(Vector4* out, const Vector4* v, const Matrix* m);

// Matrices.
Matrix* MatrixIdentity(Matrix* out);
bool MatrixIsIdentity(const Matrix* m);
Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b);  // a x b
Matrix* MatrixTranspose(Matrix* out, const Matrix* m);
float MatrixDeterminant(const Matrix* m);
// Null when m is singular; out is then left as it was. determinant may be null.
Matrix* MatrixInverse(Matrix* out, float* determinant, const Matrix* m);
Matrix* MatrixScaling(Matrix* out, float sx, float sy, float sz);
Matrix* MatrixTranslation(Matrix* out, float x, float y, float z);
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
