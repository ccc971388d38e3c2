/*
 * Builds 4x4 matrices from angles, axes and view sizes, transforms vectors by them, inverts them,
 * and makes, measures and intersects planes. Nothing is kept between calls: results go to the
 * caller's out, which is also returned, and null means there is no result. Rotation angles pass
 * through CosSin and the field of view through det::Tan, so their trigonometry gives the same bits
 * on every machine. Determinant is the first step of the inverse and serves the two determinant
 * queries alone, so all three agree on which matrices are singular.
 */
#include "platform/math/Math.h"

#include <cmath>
#include <cstring>

#include "platform/math/DetMath.h"

namespace platform {

// t is not clamped: from 2 to 6, t = 0.25 gives 3 and t = 1.5 goes on to 8. The braces compute all
// three components before the assignment, so out may be a or b.
Vector3* Vec3Lerp(Vector3* out, const Vector3* a, const Vector3* b, float t) {
  *out = {a->x + t * (b->x - a->x), a->y + t * (b->y - a->y), a->z + t * (b->z - a->z)};
  return out;
}

Vector4* Vec3Transform(Vector4* out, const Vector3* v, const Matrix* m) {
  // w = 1 makes row 3 of m, the translation, count in full.
  Vector4 p{v->x, v->y, v->z, 1.0f};
  return Vec4Transform(out, &p, m);
}

Vector4* Vec4Transform(Vector4* out, const Vector4* v, const Matrix* m) {
  Vector4 r;
  float in[4] = {v->x, v->y, v->z, v->w};
  float res[4];
  // Component c is the dot product of v with column c. Row 3 is scaled by w, so w = 0 transforms a
  // direction without moving it.
  for (int c = 0; c < 4; ++c)
    res[c] = in[0] * m->m[0][c] + in[1] * m->m[1][c] + in[2] * m->m[2][c] + in[3] * m->m[3][c];
  r = {res[0], res[1], res[2], res[3]};
  *out = r;
  return out;
}

// Compares exactly: -0 passes as 0, while a NaN or a last-bit rounding difference makes it false.
bool MatrixIsIdentity(const Matrix* m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m->m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
  return true;
}

Matrix* MatrixTranspose(Matrix* out, const Matrix* m) {
  // A separate result is needed when out is m: writing in place would overwrite elements whose
  // mirror image is still to be read.
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
  return out;
}

namespace {

// The first column of the adjugate and, from it, the determinant.
float Determinant(const float* a, float* inv) {
  // a is the matrix row by row, so a[4 * i + j] is row i, column j. The adjugate is the transposed
  // cofactor matrix, so the cofactors of row 0 land down column 0: inv[0], inv[4], inv[8] and
  // inv[12].
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  // Expansion along row 0. For the diagonal 2, 3, 4, 1, inv[0] is 3 * 4 * 1 = 12, the other three
  // are 0, and the determinant is 24.
  return a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
}

// Cofactor expansion; inv receives the adjugate.
float Adjugate(const float* a, float* inv) {
  const float det = Determinant(a, inv);
  // Columns 1, 2 and 3 follow, from the cofactors of rows 1, 2 and 3. Their signs alternate like a
  // chessboard, so inv[1] starts with a minus and inv[5] with a plus.
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] -
           a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] +
           a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] -
           a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] +
            a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
            a[8] * a[2] * a[5];
  return det;
}

}  // namespace

float MatrixDeterminant(const Matrix* m) {
  // Scratch space: Determinant fills only four of the sixteen elements.
  float inv[16];
  return Determinant(&m->m[0][0], inv);
}

bool MatrixIsInvertible(const Matrix* m) {
  float inv[16];
  const float det = Determinant(&m->m[0][0], inv);
  // The same test as in MatrixInverse; the two must change together. A NaN determinant passes the
  // comparison with zero, so isfinite is needed to reject it.
  return det != 0.0f && std::isfinite(det);
}

Matrix* MatrixInverse(Matrix* out, float* determinant, const Matrix* m) {
  float inv[16];
  float det = Adjugate(&m->m[0][0], inv);
  // Stored before the singularity test, so the caller gets the determinant even when the result is
  // null.
  if (determinant) *determinant = det;
  if (det == 0.0f || !std::isfinite(det)) return nullptr;
  // The inverse is the adjugate over the determinant: with the diagonal 2, 3, 4, 1, the first
  // element is 12 / 24 = 0.5.
  float s = 1.0f / det;
  Matrix r;
  for (int i = 0; i < 16; ++i) (&r.m[0][0])[i] = inv[i] * s;
  *out = r;
  return out;
}

namespace {

// Most nodes turn about one axis or none: at a zero angle (either sign) the cosine is 1 and the
// sine the angle itself, without the polynomials.
inline void CosSin(float angle, float& c, float& s) {
  if (angle == 0.0f) {
    c = 1.0f;
    // Passing the angle on keeps the sign of -0, as the sine polynomial would.
    s = angle;
    return;
  }
  const det::SinCosResult sc = det::SinCos(angle);
  c = sc.c;
  s = sc.s;
}

}  // namespace

// The rows are the images of the axes: a positive angle turns +y towards +z, and a quarter turn
// takes (0, 1, 0) to (0, 0, 1).
Matrix* MatrixRotationX(Matrix* out, float angle) {
  float c, s;
  CosSin(angle, c, s);
  MatrixIdentity(out);
  out->m[1][1] = c;
  out->m[1][2] = s;
  out->m[2][1] = -s;
  out->m[2][2] = c;
  return out;
}

// A positive angle turns +z towards +x, which is why the minus sits in row 0 here and not in the
// lower row as for x and z.
Matrix* MatrixRotationY(Matrix* out, float angle) {
  float c, s;
  CosSin(angle, c, s);
  MatrixIdentity(out);
  out->m[0][0] = c;
  out->m[0][2] = -s;
  out->m[2][0] = s;
  out->m[2][2] = c;
  return out;
}

Matrix* MatrixRotationZ(Matrix* out, float angle) {
  float c, s;
  CosSin(angle, c, s);
  MatrixIdentity(out);
  out->m[0][0] = c;
  out->m[0][1] = s;
  out->m[1][0] = -s;
  out->m[1][1] = c;
  return out;
}

// Rodrigues' formula, transposed for row vectors. With the axis (0, 0, 1) it reduces to
// MatrixRotationZ. A zero axis stays zero, leaving c times the identity in the upper 3x3 block.
Matrix* MatrixRotationAxis(Matrix* out, const Vector3* axis, float angle) {
  Vector3 v;
  Vec3Normalize(&v, axis);
  float c, s;
  CosSin(angle, c, s);
  const float t = 1.0f - c;
  MatrixIdentity(out);
  out->m[0][0] = t * v.x * v.x + c;
  out->m[0][1] = t * v.x * v.y + s * v.z;
  out->m[0][2] = t * v.x * v.z - s * v.y;
  out->m[1][0] = t * v.x * v.y - s * v.z;
  out->m[1][1] = t * v.y * v.y + c;
  out->m[1][2] = t * v.y * v.z + s * v.x;
  out->m[2][0] = t * v.x * v.z + s * v.y;
  out->m[2][1] = t * v.y * v.z - s * v.x;
  out->m[2][2] = t * v.z * v.z + c;
  return out;
}

Matrix* MatrixRotationYawPitchRoll(Matrix* out, float yaw, float pitch, float roll) {
  Matrix z, x, y, t;
  MatrixRotationZ(&z, roll);
  MatrixRotationX(&x, pitch);
  MatrixRotationY(&y, yaw);
  // With row vectors the leftmost factor acts first, so the order z, x, y of the products is the
  // order of the turns.
  MatrixMultiply(&t, &z, &x);
  return MatrixMultiply(out, &t, &y);
}

Matrix* MatrixLookAtLH(Matrix* out, const Vector3* eye, const Vector3* at, const Vector3* up) {
  Vector3 zaxis, xaxis, yaxis, d, c;
  // The view direction comes first, as the other axes derive from it. If at equals eye it is zero,
  // and so are they.
  Vec3Normalize(&zaxis, Vec3Subtract(&d, at, eye));
  Vec3Normalize(&xaxis, Vec3Cross(&c, up, &zaxis));
  // No normalising is needed: zaxis and xaxis are already perpendicular and of unit length.
  Vec3Cross(&yaxis, &zaxis, &xaxis);
  MatrixIdentity(out);
  // The axes go into columns, so multiplying a point takes its dot product with each axis, the
  // inverse of the camera's own rotation.
  out->m[0][0] = xaxis.x;
  out->m[1][0] = xaxis.y;
  out->m[2][0] = xaxis.z;
  out->m[0][1] = yaxis.x;
  out->m[1][1] = yaxis.y;
  out->m[2][1] = yaxis.z;
  out->m[0][2] = zaxis.x;
  out->m[1][2] = zaxis.y;
  out->m[2][2] = zaxis.z;
  // Moves the eye to the origin. An eye at (0, 0, -5) looking at the origin gets m[3][2] = 5, so
  // the origin lies at depth 5.
  out->m[3][0] = -Vec3Dot(&xaxis, eye);
  out->m[3][1] = -Vec3Dot(&yaxis, eye);
  out->m[3][2] = -Vec3Dot(&zaxis, eye);
  return out;
}

Matrix* MatrixPerspectiveFovLH(Matrix* out, float fovy, float aspect, float zn, float zf) {
  // fovy is the full vertical angle in radians; half of it lies on each side of the view axis.
  float ys = 1.0f / det::Tan(fovy * 0.5f);
  float xs = ys / aspect;
  // Cleared rather than set to identity, because m[3][3] must be 0 for w to be the view depth
  // alone.
  std::memset(out, 0, sizeof *out);
  out->m[0][0] = xs;
  out->m[1][1] = ys;
  // After division by w, depth runs from 0 at zn to 1 at zf. With zn = 1 and zf = 101 the terms
  // are 1.01 and -1.01: z = 1 gives 0, and z = 101 gives 101 / 101 = 1.
  out->m[2][2] = zf / (zf - zn);
  out->m[2][3] = 1.0f;
  out->m[3][2] = -zn * zf / (zf - zn);
  return out;
}

Matrix* MatrixOrthoLH(Matrix* out, float w, float h, float zn, float zf) {
  MatrixIdentity(out);
  out->m[0][0] = 2.0f / w;
  out->m[1][1] = 2.0f / h;
  // Depth runs linearly from 0 at zn to 1 at zf; w stays 1, so no division follows.
  out->m[2][2] = 1.0f / (zf - zn);
  out->m[3][2] = zn / (zn - zf);
  return out;
}

Matrix* MatrixOrthoOffCenterLH(Matrix* out, float l, float r, float b, float t, float zn, float zf) {
  MatrixIdentity(out);
  out->m[0][0] = 2.0f / (r - l);
  out->m[1][1] = 2.0f / (t - b);
  out->m[2][2] = 1.0f / (zf - zn);
  // Shifts the box to the centre. With l = 0 and r = 800, x = 0 gives -1 and x = 800 gives 1; with
  // t = 0 and b = 600, y = 0 gives 1 and y = 600 gives -1.
  out->m[3][0] = (l + r) / (l - r);
  out->m[3][1] = (t + b) / (b - t);
  out->m[3][2] = zn / (zn - zf);
  return out;
}

Plane* PlaneFromPoints(Plane* out, const Vector3* p1, const Vector3* p2, const Vector3* p3) {
  Vector3 e1, e2, n, nn;
  Vec3Subtract(&e1, p2, p1);
  Vec3Subtract(&e2, p3, p1);
  // The normal points to the side from which p1, p2, p3 run clockwise in left-handed coordinates;
  // swapping two points flips it.
  Vec3Cross(&n, &e1, &e2);
  Vec3Normalize(&nn, &n);
  return PlaneFromPointNormal(out, p1, &nn);
}

// The normal is used at its given length. d makes the plane equation zero at point: (0, 5, 0) with
// normal (0, 1, 0) gives d = -5.
Plane* PlaneFromPointNormal(Plane* out, const Vector3* point, const Vector3* normal) {
  *out = {normal->x, normal->y, normal->z, -Vec3Dot(point, normal)};
  return out;
}

Plane* PlaneNormalize(Plane* out, const Plane* p) {
  // d is left out of the length but divided by it, so the plane stays where it is: (0, 2, 0, -10)
  // becomes (0, 1, 0, -5).
  float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
  if (len == 0.0f) {
    *out = {0.0f, 0.0f, 0.0f, 0.0f};
  } else {
    *out = {p->a / len, p->b / len, p->c / len, p->d / len};
  }
  return out;
}

// The signed distance of v if the normal has unit length, positive on the side the normal points
// to.
float PlaneDotCoord(const Plane* p, const Vector3* v) { return p->a * v->x + p->b * v->y + p->c * v->z + p->d; }
float PlaneDotNormal(const Plane* p, const Vector3* v) { return p->a * v->x + p->b * v->y + p->c * v->z; }

Vector3* PlaneIntersectLine(Vector3* out, const Plane* p, const Vector3* p1, const Vector3* p2) {
  Vector3 dir{p2->x - p1->x, p2->y - p1->y, p2->z - p1->z};
  float denom = PlaneDotNormal(p, &dir);
  // Also the case when p1 and p2 coincide; out is left untouched.
  if (denom == 0.0f) return nullptr;
  // t is not limited to 0 to 1, so the point may lie beyond the segment: for the plane y = 5, from
  // y = 1 to y = 3, t is 4 / 2 = 2.
  float t = -PlaneDotCoord(p, p1) / denom;
  *out = {p1->x + t * dir.x, p1->y + t * dir.y, p1->z + t * dir.z};
  return out;
}

}  // namespace platform
