#pragma once
// Geometry helpers shared by meshes, units, the flight model, the camera, the HUD and the
// script. Angle triples are (pitch, yaw, roll) in radians; the rotation they stand for is the
// yaw-pitch-roll rotation of (-yaw, -pitch, roll).
#include <cstdint>

#include "platform/math/Math.h"

using platform::Matrix;
using platform::Plane;
using platform::Vector3;

// 1 when the segment start..end crosses the triangle a, b, c (the crossing in *out), else 0.
int32_t IntersectSegmentTriangle(Vector3* out, const Vector3* a, const Vector3* b, const Vector3* c,
                                 const Vector3* start, const Vector3* end);
// The forward and up vectors of an angle triple; either out pointer may be null. Always 1.
int32_t AnglesToVectors(Vector3* forward, Vector3* up, const Vector3* angles);
// The angle triple of a forward vector and an optional up vector (roll 0 without one). Always 1.
int32_t VectorsToAngles(Vector3* angles, const Vector3* forward, const Vector3* up);
// The up vector of direction v at the given roll. Always 0.
int32_t RotateVector(Vector3* out, const Vector3* v, float roll);
