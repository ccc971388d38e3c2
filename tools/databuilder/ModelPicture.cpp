/*
 * Draws a mesh in software. The view angles give a set of camera axes, the vertices are projected
 * onto them, and their bounds are fitted to a canvas three times the requested size. Each face is
 * then filled through a depth buffer with its texture and one flat shade, and blocks of 3 x 3
 * samples are averaged into the final pixels. Winding is not used to drop faces, so the inside of
 * an open shape is drawn too.
 */
#include "tools/databuilder/ModelPicture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace databuilder {
namespace {

// Samples per pixel along each axis: the edges come out smooth against the black key.
constexpr int kSamples = 3;
constexpr float kPi = 3.14159265f;

Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Mul(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Normalise(Vec3 a) {
  float l = std::sqrt(Dot(a, a));
  return l > 0 ? Mul(a, 1 / l) : Vec3{0, 1, 0};
}

struct Projected {
  float x, y, depth;
};

}  // namespace

Picture DrawModel(const Model& model, const Picture& texture, int w, int h, const ModelView& view) {
  Picture out(w, h);
  const std::vector<Model::Vertex>& verts = model.Vertices();
  const std::vector<Model::Face>& faces = model.Faces();
  // Besides sparing the work, this keeps the texture clamps below from getting an upper bound
  // under zero.
  if (w <= 0 || h <= 0 || faces.empty() || texture.width <= 0 || texture.height <= 0) return out;

  // Left-handed: looking along f with y up, the screen's right is up x f.
  const float yaw = view.yawDegrees * kPi / 180, pitch = view.pitchDegrees * kPi / 180;
  // Yaw 0 looks from +x and yaw 90 from +z. The defaults of 30 and 20 degrees give about (0.81,
  // 0.34, 0.47).
  const Vec3 toEye{std::cos(pitch) * std::cos(yaw), std::sin(pitch), std::cos(pitch) * std::sin(yaw)};
  const Vec3 forward = Mul(toEye, -1);
  // The pitch has to stay short of 90 degrees up or down, where forward is parallel to the y axis
  // and this product has no direction.
  const Vec3 right = Normalise(Cross({0, 1, 0}, forward));
  const Vec3 up = Cross(forward, right);
  const Vec3 toLight = Normalise(Add(Add(Mul(toEye, 0.5f), Vec3{0, 0.8f, 0}), Mul(right, -0.3f)));

  std::vector<Projected> p(verts.size());
  float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const Model::Face& f : faces)
    for (int i : {f.a, f.b, f.c}) {
      // The y is negated because picture rows run downwards. Only vertices used by a face are
      // projected and count towards the bounds.
      p[i] = {Dot(verts[i].p, right), -Dot(verts[i].p, up), Dot(verts[i].p, forward)};
      x0 = std::min(x0, p[i].x), x1 = std::max(x1, p[i].x);
      y0 = std::min(y0, p[i].y), y1 = std::max(y1, p[i].y);
    }
  const int W = w * kSamples, H = h * kSamples, m = view.margin * kSamples;
  // The lower limit avoids a division by zero when the mesh has no extent along an axis.
  const float spanX = std::max(x1 - x0, 1e-6f), spanY = std::max(y1 - y0, 1e-6f);
  // The smaller ratio makes both axes fit. For 100 x 60 pixels with margin 8, a mesh spanning 2 x
  // 1 allows 252 / 2 = 126 and 132 / 1 = 132, so 126 is used. A margin that leaves no room gives
  // 0.
  const float scale =
      std::max(0.0f, std::min(static_cast<float>(W - 2 * m) / spanX, static_cast<float>(H - 2 * m) / spanY));
  const float offX = static_cast<float>(W) / 2 - (x0 + x1) / 2 * scale;
  const float offY = static_cast<float>(H) / 2 - (y0 + y1) / 2 * scale;
  for (Projected& q : p) q.x = q.x * scale + offX, q.y = q.y * scale + offY;

  std::vector<float> depth(static_cast<size_t>(W) * H, std::numeric_limits<float>::max());
  std::vector<uint32_t> colour(static_cast<size_t>(W) * H, 0);
  std::vector<uint8_t> covered(static_cast<size_t>(W) * H, 0);
  for (const Model::Face& f : faces) {
    const Projected a = p[f.a], b = p[f.b], c = p[f.c];
    // Twice the signed area. Dividing by it with its sign makes the weights positive inside for
    // either winding; edge-on faces are skipped because they would divide by almost nothing.
    const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (std::fabs(area) < 1e-6f) continue;
    // Open tubes and thin plates show their inner side too: light it as the side facing us.
    Vec3 n = Normalise(Cross(Sub(verts[f.b].p, verts[f.a].p), Sub(verts[f.c].p, verts[f.a].p)));
    if (Dot(n, toEye) < 0) n = Mul(n, -1);
    const float shade = (0.38f + 0.62f * std::max(0.0f, Dot(n, toLight))) * view.brightness;
    const int bx0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
    const int bx1 = std::min(W - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
    const int by0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
    const int by1 = std::min(H - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = by0; y <= by1; ++y)
      for (int x = bx0; x <= bx1; ++x) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        const float wa = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
        const float wb = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
        const float wc = 1 - wa - wb;
        if (wa < 0 || wb < 0 || wc < 0) continue;
        const size_t at = static_cast<size_t>(y) * W + x;
        // Plain linear weights are exact here since the projection has no perspective. Smaller
        // depth is nearer, and on a tie the face drawn first stays.
        const float d = wa * a.depth + wb * b.depth + wc * c.depth;
        if (d >= depth[at]) continue;
        depth[at] = d;
        const float u = wa * verts[f.a].u + wb * verts[f.b].u + wc * verts[f.c].u;
        const float v = wa * verts[f.a].v + wb * verts[f.b].v + wc * verts[f.c].v;
        // A u of exactly 1 would land one past the last texel: with a width of 64 it gives 64 and
        // is clamped to 63.
        const int tx = std::clamp(static_cast<int>(u * static_cast<float>(texture.width)), 0, texture.width - 1);
        const int ty = std::clamp(static_cast<int>(v * static_cast<float>(texture.height)), 0, texture.height - 1);
        colour[at] = Scale(texture.Get(tx, ty), shade);
        covered[at] = 1;
      }
  }

  // Each pixel the mean of its samples; a pixel the mesh touches is never the black key.
  const uint32_t floor = Rgb(22, 24, 28);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int r = 0, g = 0, bl = 0, hits = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const size_t at = static_cast<size_t>(y * kSamples + sy) * W + x * kSamples + sx;
          r += static_cast<int>((colour[at] >> 16) & 255), g += static_cast<int>((colour[at] >> 8) & 255);
          bl += static_cast<int>(colour[at] & 255), hits += covered[at];
        }
      if (!hits) continue;
      // Divides by all nine samples, not by the hits, so black fills the rest: a white edge pixel
      // with 3 hits becomes 765 / 9 = 85.
      const int n = kSamples * kSamples;
      out.Set(x, y,
              Rgb(std::max(r / n, static_cast<int>(floor >> 16)), std::max(g / n, static_cast<int>((floor >> 8) & 255)),
                  std::max(bl / n, static_cast<int>(floor & 255))));
    }
  return out;
}

}  // namespace databuilder
