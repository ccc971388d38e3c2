/*
 * Reads numbers from text and folds a rotation, a move and a scale into one matrix, each factor
 * multiplied on the right so that it acts after those before it.
 */
#include "viewer/TransformMatrix.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "viewer/ViewerState.h"

platform::Matrix BuildViewerTransform(const platform::Vector3& scale, const platform::Vector3& move,
                                      const platform::Vector3& rotationDegrees) {
  platform::Matrix m, r, t, s;
  platform::MatrixIdentity(&m);
  platform::MatrixRotationYawPitchRoll(&r, rotationDegrees.y * kViewerDegree, rotationDegrees.x * kViewerDegree,
                                       rotationDegrees.z * kViewerDegree);
  platform::MatrixMultiply(&m, &m, &r);
  platform::MatrixTranslation(&t, move.x, move.y, move.z);
  platform::MatrixMultiply(&m, &m, &t);
  // With move 1 and scale 2 along x, a point at the origin lands at 2, not at 1.
  platform::MatrixScaling(&s, scale.x, scale.y, scale.z);
  platform::MatrixMultiply(&m, &m, &s);
  return m;
}

float ParseViewerNumber(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  // Only plain decimal forms: strtod alone would also take hexadecimal, "inf" and "nan".
  std::string number;
  if (*p == '+' || *p == '-') number += *p++;
  size_t digits = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) number += *p++, ++digits;
  if (*p == '.') {
    number += *p++;
    while (std::isdigit(static_cast<unsigned char>(*p))) number += *p++, ++digits;
  }
  // A lone sign or point, as in "-.", has no digits and reads as 0.
  if (digits == 0) return 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    std::string exponent = "e";
    if (*q == '+' || *q == '-') exponent += *q++;
    // An exponent counts only with a digit in it: "2e3" gives 2000, while "2e+" stays 2.
    if (std::isdigit(static_cast<unsigned char>(*q))) {
      while (std::isdigit(static_cast<unsigned char>(*q))) exponent += *q++;
      number += exponent;
    }
  }
  float v = std::strtof(number.c_str(), nullptr);
  // "1e99" overflows a float to infinity, which would spoil the matrix, so it reads as 0.
  return std::isfinite(v) ? v : 0.0f;
}
