/*
 * Builds unit meshes from simple solids, paints the texture they are mapped to, and draws preview
 * pictures. UnitModel picks a shape by name and sets one of the shared Regions before each group
 * of solids; UnitTexture paints those same rectangles for that name, so the two must change
 * together. UnitPicture joins mesh and paint into a rendered view, while UnitTopView draws its
 * outline from plain lines and uses no mesh. A unit's front points along +z and y is up.
 */
#include "tools/databuilder/Units.h"

#include <cmath>

#include "tools/databuilder/ModelPicture.h"

namespace databuilder {
namespace {

// Texture regions shared by every unit texture.
struct Region {
  // Corners as fractions of the texture's width and height, with v 0 at pixel row 0, so one set
  // fits textures of different sizes.
  float u0, v0, u1, v1;
};
// The six regions tile the texture without gaps or overlap. UnitTexture fills them by pixel: at
// size 256 kGlass covers x 128 to 192 and y 0 to 64. Moving a region here needs the matching fill
// moved there.
constexpr Region kBody{0.0f, 0.0f, 0.5f, 1.0f};
constexpr Region kGlass{0.5f, 0.0f, 0.75f, 0.25f};
constexpr Region kMetal{0.75f, 0.0f, 1.0f, 0.25f};
constexpr Region kLight{0.5f, 0.25f, 1.0f, 0.5f};
constexpr Region kMark{0.5f, 0.5f, 1.0f, 0.75f};
constexpr Region kRed{0.5f, 0.75f, 1.0f, 1.0f};

// The rectangle stays in force for the parts added afterwards, until the next call replaces it.
void Use(Model& m, const Region& r) { m.SetUvRect(r.u0, r.v0, r.u1, r.v1); }

// Wing outline on the left side (x < 0), clockwise seen from above; the right wing mirrors it.
void Wings(Model& m, float y, std::vector<Vec3> left, float thickness) {
  m.Plate(left, thickness);
  std::vector<Vec3> right;
  // Negating x alone would turn the outline counter-clockwise. Walking the points backwards as
  // well keeps the right wing clockwise from above, like the left one.
  for (auto it = left.rbegin(); it != left.rend(); ++it) right.push_back({-it->x, it->y, it->z});
  m.Plate(right, thickness);
  (void)y;
}

// Nearly all sizes follow from length and span, with the fuselage along z from -0.5 to 0.55 of the
// length. For length 1.8 the radius r is 0.126 and the body runs from z -0.9 to 0.99.
void Jet(Model& m, float length, float span, bool twinFins, bool heavy) {
  const float r = length * 0.07f;
  Use(m, kBody);
  m.Tube(0, 0, -length * 0.45f, length * 0.3f, r, r, 10, false);
  // The nose starts at the z and radius where the body tube ends, then closes to a point, so the
  // two join without a step.
  m.Tube(0, 0, length * 0.3f, length * 0.55f, r, 0.0f, 10, false);
  Use(m, kMetal);
  m.Tube(0, 0, -length * 0.5f, -length * 0.45f, r * 0.8f, r, 10, true);
  Use(m, kGlass);
  // Centred at 0.8 r with a rear radius of 0.55 r, the canopy rises to 1.35 r and its lower part
  // stays sunk in the fuselage.
  m.Tube(0, r * 0.8f, length * 0.1f, length * 0.32f, r * 0.55f, r * 0.3f, 8, true);
  Use(m, kMark);
  float s = span / 2;
  // The root lies at the fuselage side, x -r, and the tip at half the span. The points must stay
  // in clockwise order for Wings to mirror them properly.
  Wings(m, 0, {{-r, 0, length * 0.12f}, {-r, 0, -length * 0.3f}, {-s, 0, -length * 0.32f}, {-s, 0, -length * 0.22f}},
        0.02f);
  Use(m, kLight);
  Wings(m, 0,
        {{-r, 0, -length * 0.34f},
         {-r, 0, -length * 0.47f},
         {-s * 0.45f, 0, -length * 0.48f},
         {-s * 0.45f, 0, -length * 0.42f}},
        0.015f);
  Use(m, kBody);
  if (twinFins) {
    m.Box({-r * 0.9f, r + length * 0.07f, -length * 0.4f}, {0.012f, length * 0.07f, length * 0.06f});
    m.Box({r * 0.9f, r + length * 0.07f, -length * 0.4f}, {0.012f, length * 0.07f, length * 0.06f});
  } else {
    // Box takes a centre and half sizes, so a centre at r plus the half height stands the fin on
    // the top of the fuselage. For length 1.7 it reaches from y 0.119 to 0.425.
    m.Box({0, r + length * 0.09f, -length * 0.4f}, {0.012f, length * 0.09f, length * 0.07f});
  }
  if (heavy) {
    Use(m, kMetal);
    // Two tubes hang under each wing. For the bomber (length 4.2, span 4.6) they sit at x 0.805
    // and 1.61 on either side, and their tops at y -0.044 stay below the wing plane.
    for (float x : {-s * 0.35f, -s * 0.7f, s * 0.35f, s * 0.7f})
      m.Tube(x, -r * 0.6f, -length * 0.28f, -length * 0.05f, r * 0.45f, r * 0.45f, 8);
  }
}

// The body fills z from -0.5 to 0.35 of the length and the nose the rest. A fat missile keeps half
// its radius at the tip, a slim one ends in a point.
void Missile(Model& m, float length, float radius, bool fat) {
  Use(m, kLight);
  m.Tube(0, 0, -length / 2, length * 0.35f, radius, radius, 8, true);
  Use(m, kRed);
  m.Tube(0, 0, length * 0.35f, length / 2, radius, fat ? radius * 0.5f : 0.0f, 8, true);
  Use(m, kMetal);
  // Two thin crossed boxes give four fins, since each box passes through the body and sticks out
  // on both sides to three radii from the axis.
  m.Box({0, 0, -length * 0.42f}, {radius * 3.0f, 0.004f, length * 0.06f});
  m.Box({0, 0, -length * 0.42f}, {0.004f, radius * 3.0f, length * 0.06f});
}

}  // namespace

// Adds the named shape to m. The material goes in before the name is tested, so after a false
// return m holds a material but no parts.
bool UnitModel(const std::string& shape, Model& m) {
  m.AddMaterial(0xFFFFFF);
  if (shape == "fighter") {
    Jet(m, 1.8f, 1.1f, true, false);
  } else if (shape == "attacker") {
    Jet(m, 1.7f, 1.4f, false, false);
  } else if (shape == "bandit") {
    Jet(m, 1.9f, 1.0f, false, false);
  } else if (shape == "bomber") {
    Jet(m, 4.2f, 4.6f, false, true);
  } else if (shape == "vtol") {
    Jet(m, 1.5f, 0.9f, false, false);
    Use(m, kMetal);
    // With x 0.16 and radius 0.07 the inner edge lies at 0.09, inside the fuselage radius of
    // 0.105, so the side tubes touch the body.
    m.Tube(-0.16f, -0.05f, -0.1f, 0.1f, 0.07f, 0.07f, 8);
    m.Tube(0.16f, -0.05f, -0.1f, 0.1f, 0.07f, 0.07f, 8);
  } else if (shape == "tank") {
    Use(m, kBody);
    // Heights are stacked by centre and half size: the hull spans y 0.05 to 0.23, the turret below
    // starts at 0.23, and the tracks reach down to the ground at 0.
    m.Box({0, 0.14f, 0}, {0.22f, 0.09f, 0.36f});
    Use(m, kMetal);
    m.Box({-0.25f, 0.09f, 0}, {0.06f, 0.09f, 0.38f});
    m.Box({0.25f, 0.09f, 0}, {0.06f, 0.09f, 0.38f});
    Use(m, kBody);
    m.Box({0, 0.29f, -0.04f}, {0.15f, 0.06f, 0.16f});
    Use(m, kMetal);
    m.Tube(0, 0.29f, 0.1f, 0.6f, 0.025f, 0.025f, 6);
  } else if (shape == "truck") {
    Use(m, kBody);
    m.Box({0, 0.22f, -0.12f}, {0.16f, 0.16f, 0.28f});
    Use(m, kLight);
    m.Box({0, 0.18f, 0.26f}, {0.15f, 0.12f, 0.1f});
    Use(m, kMetal);
    for (float z : {-0.3f, 0.0f, 0.26f}) {
      m.Tube(-0.17f, 0.06f, z - 0.02f, z + 0.02f, 0.06f, 0.06f, 8);
      m.Tube(0.17f, 0.06f, z - 0.02f, z + 0.02f, 0.06f, 0.06f, 8);
    }
  } else if (shape == "ship") {
    Use(m, kBody);
    m.Plate({{0, 0.3f, 6.0f}, {0.9f, 0.3f, 3.0f}, {0.9f, 0.3f, -5.0f}, {-0.9f, 0.3f, -5.0f}, {-0.9f, 0.3f, 3.0f}},
            0.6f);
    Use(m, kLight);
    m.Box({0, 0.9f, -1.0f}, {0.55f, 0.35f, 1.4f});
    m.Box({0, 1.5f, -0.8f}, {0.35f, 0.3f, 0.6f});
    Use(m, kMetal);
    // Column stands upright and takes x, z, then bottom and top height. Tube lies along z and
    // takes x, y, then its two z ends.
    m.Column(0, -1.6f, 0.6f, 2.6f, 0.08f, 0.05f, 6);
    m.Box({0, 0.75f, 3.0f}, {0.25f, 0.15f, 0.25f});
    m.Tube(0, 0.8f, 3.2f, 4.0f, 0.04f, 0.04f, 6);
  } else if (shape == "aagun") {
    Use(m, kBody);
    m.Column(0, 0, 0, 0.2f, 0.35f, 0.3f, 8);
    m.Box({0, 0.35f, 0}, {0.18f, 0.15f, 0.18f});
    Use(m, kMetal);
    m.Tube(-0.07f, 0.42f, 0.1f, 0.8f, 0.025f, 0.025f, 6);
    m.Tube(0.07f, 0.42f, 0.1f, 0.8f, 0.025f, 0.025f, 6);
  } else if (shape == "flak") {
    Use(m, kBody);
    m.Column(0, 0, 0, 0.25f, 0.5f, 0.45f, 10);
    m.Box({0, 0.45f, -0.05f}, {0.25f, 0.2f, 0.3f});
    Use(m, kMetal);
    m.Tube(0, 0.5f, 0.2f, 1.3f, 0.05f, 0.04f, 8);
  } else if (shape == "samsite") {
    Use(m, kBody);
    m.Box({0, 0.1f, 0}, {0.45f, 0.1f, 0.45f});
    Use(m, kMetal);
    m.Box({0, 0.3f, 0}, {0.12f, 0.1f, 0.12f});
    for (float x : {-0.15f, 0.15f}) {
      // Set inside the loop because the nose switches to kRed; set once before it, the second tube
      // would come out red.
      Use(m, kLight);
      m.Tube(x, 0.45f, -0.4f, 0.45f, 0.05f, 0.05f, 8);
      Use(m, kRed);
      m.Tube(x, 0.45f, 0.45f, 0.6f, 0.05f, 0.0f, 8);
    }
  } else if (shape == "office" || shape == "hq") {
    Use(m, kBody);
    // The height drives the other parts: the block runs from 0 to h and the roof slab from h to h
    // + 0.3, so changing h moves roof and mast along.
    float h = shape == "hq" ? 3.0f : 5.0f;
    m.Box({0, h / 2, 0}, {1.5f, h / 2, 1.5f});
    Use(m, kMetal);
    m.Box({0, h + 0.15f, 0}, {1.6f, 0.15f, 1.6f});
    if (shape == "hq") {
      Use(m, kRed);
      m.Column(1.0f, 1.0f, h, h + 2.0f, 0.05f, 0.02f, 6);
    }
  } else if (shape == "hangar") {
    Use(m, kBody);
    // The axis lies at ground level, so only the upper half of the cylinder shows, as a vault 2.4
    // high.
    m.Tube(0, 0, -3.0f, 3.0f, 2.4f, 2.4f, 12, true);
    Use(m, kMetal);
    m.Box({0, 0.05f, 0}, {2.5f, 0.05f, 3.1f});
  } else if (shape == "radar") {
    Use(m, kBody);
    m.Box({0, 0.6f, 0}, {0.8f, 0.6f, 0.8f});
    Use(m, kLight);
    m.Hill(0, 0, 1.0f, 1.0f, 3, 10, 3);
    Use(m, kMetal);
    m.Column(0, 0, 1.2f, 2.6f, 0.05f, 0.05f, 6);
    m.Box({0, 2.7f, 0}, {0.7f, 0.2f, 0.03f});
  } else if (shape == "aam") {
    Missile(m, 0.36f, 0.012f, false);
  } else if (shape == "agm") {
    Missile(m, 0.42f, 0.02f, true);
  } else if (shape == "sam") {
    Missile(m, 0.6f, 0.025f, false);
  } else if (shape == "bomb") {
    Use(m, kMetal);
    // The three tubes meet at z -0.12 and 0.1 with equal radii, 0.03 and 0.035, so a change to one
    // end has to be repeated in its neighbour.
    m.Tube(0, 0, -0.12f, 0.1f, 0.03f, 0.035f, 8, true);
    m.Tube(0, 0, 0.1f, 0.17f, 0.035f, 0.0f, 8, true);
    m.Tube(0, 0, -0.2f, -0.12f, 0.012f, 0.03f, 8, true);
    m.Box({0, 0, -0.18f}, {0.06f, 0.003f, 0.03f});
    m.Box({0, 0, -0.18f}, {0.003f, 0.06f, 0.03f});
  } else if (shape == "shell" || shape == "flakshell") {
    Use(m, shape == "shell" ? kRed : kMetal);
    // All lengths are multiples of r: the shell runs from z -0.04 to 0.04, the flak shell from
    // -0.08 to 0.08.
    float r = shape == "shell" ? 0.01f : 0.02f;
    m.Tube(0, 0, -r * 4, r * 2, r, r, 6, true);
    m.Tube(0, 0, r * 2, r * 4, r, 0.0f, 6, true);
  } else if (shape == "pod") {
    // A gun pod with its muzzle at the front (z 0.52), where the pod's shots leave.
    Use(m, kMetal);
    m.Tube(0, 0, -0.3f, 0.4f, 0.05f, 0.05f, 8, true);
    Use(m, kBody);
    m.Tube(0, 0, 0.4f, 0.52f, 0.05f, 0.02f, 8, true);
    m.Box({0, 0.06f, 0}, {0.01f, 0.02f, 0.12f});
  } else if (shape == "laser") {
    // Two crossed strips from z -1 to 1: the beam is stretched by its unit's scale.
    Use(m, kRed);
    m.Box({0, 0, 0}, {0.5f, 0.01f, 1.0f});
    m.Box({0, 0, 0}, {0.01f, 0.5f, 1.0f});
  } else if (shape == "pillbox") {
    Use(m, kBody);
    m.Column(0, 0, 0, 0.3f, 0.6f, 0.5f, 8);
    Use(m, kMetal);
    m.Box({0, 0.32f, 0.35f}, {0.25f, 0.05f, 0.12f});
    m.Tube(0, 0.3f, 0.3f, 0.55f, 0.03f, 0.03f, 6);
  } else if (shape == "fort") {
    Use(m, kBody);
    m.Box({0, 1.0f, 0}, {3.0f, 1.0f, 3.0f});
    Use(m, kLight);
    m.Column(0, 0, 2.0f, 2.6f, 1.2f, 1.0f, 10);
    Use(m, kMetal);
    m.Tube(0, 2.2f, 0.8f, 3.0f, 0.12f, 0.1f, 8);
  } else if (shape == "runway") {
    // Craters on a strip; the unit is hidden until the runway is hit.
    Use(m, kMetal);
    m.Box({0, 0.02f, 0}, {6.0f, 0.02f, 30.0f});
    Use(m, kRed);
    // The x position follows z, which puts the three craters at x -1.2, 0 and 0.9 instead of on
    // one straight line.
    for (float z : {-12.0f, 0.0f, 9.0f}) m.Hill(z * 0.1f, z, 2.0f, 0.4f, 2, 8, 5);
  } else if (shape == "spaceship") {
    Use(m, kBody);
    m.Tube(0, 0, -6.0f, 4.0f, 1.2f, 1.2f, 10, true);
    m.Tube(0, 0, 4.0f, 7.0f, 1.2f, 0.2f, 10, true);
    Use(m, kLight);
    m.Box({0, 1.4f, -1.0f}, {0.6f, 0.3f, 2.0f});
    Use(m, kMetal);
    for (float x : {-0.8f, 0.8f}) m.Tube(x, -0.3f, -7.0f, -6.0f, 0.5f, 0.6f, 8, true);
  } else if (shape == "tunnel") {
    // An arch through a block of rock, open along z: low flyers pass through it.
    Use(m, kBody);
    // The side blocks cover x -12 to -6 and 6 to 12, and the roof starts at y 10. That leaves a
    // passage 12 wide, 10 high and 40 long, which these boxes must keep clear.
    m.Box({-9.0f, 5.0f, 0}, {3.0f, 5.0f, 20.0f});
    m.Box({9.0f, 5.0f, 0}, {3.0f, 5.0f, 20.0f});
    m.Box({0, 11.0f, 0}, {12.0f, 1.0f, 20.0f});
    Use(m, kMetal);
    m.Box({0, 0.05f, 0}, {6.0f, 0.05f, 20.0f});
  } else if (shape == "marker") {
    Use(m, kRed);
    // The third point pulls the rear edge forward to z -0.1, which gives an arrowhead with a notch
    // pointing along +z.
    m.Plate({{0, 0, 0.6f}, {0.3f, 0, -0.3f}, {0, 0, -0.1f}, {-0.3f, 0, -0.3f}}, 0.05f);
  } else if (shape == "gear") {
    // A strut and a wheel whose axle runs across x.
    Use(m, kLight);
    m.Box({0, 0.12f, 0}, {0.01f, 0.1f, 0.01f});
    Use(m, kMetal);
    // Three boxes around one centre stand in for a round wheel: their corners lie 0.085 to 0.092
    // from the axle.
    m.Box({0, 0, 0}, {0.025f, 0.06f, 0.06f});
    m.Box({0, 0, 0}, {0.025f, 0.085f, 0.035f});
    m.Box({0, 0, 0}, {0.025f, 0.035f, 0.085f});
  } else {
    return false;
  }
  return true;
}

// Shapes without a line of their own, such as the fighter and the missiles, keep the default
// colours. Each name matches at most one of the lines below, so their order does not matter.
Picture UnitTexture(const std::string& shape, int size) {
  uint32_t body = Rgb(150, 160, 172), light = Rgb(200, 205, 210), mark = Rgb(40, 70, 140);
  bool camo = false;
  // The commas make one statement of the assignments, so all of them depend on the if. Semicolons
  // without braces would apply the later ones to every shape.
  if (shape == "attacker") body = Rgb(96, 112, 74), light = Rgb(170, 176, 150), camo = true;
  if (shape == "bandit") body = Rgb(170, 150, 110), light = Rgb(210, 200, 170), mark = Rgb(170, 30, 30), camo = true;
  if (shape == "bomber") body = Rgb(110, 110, 120), light = Rgb(180, 180, 186), mark = Rgb(170, 30, 30);
  if (shape == "vtol") body = Rgb(120, 130, 110), light = Rgb(180, 184, 170), mark = Rgb(170, 30, 30), camo = true;
  if (shape == "tank" || shape == "truck" || shape == "aagun" || shape == "flak" || shape == "samsite" ||
      shape == "pillbox" || shape == "fort" || shape == "tunnel")
    body = Rgb(96, 100, 70), light = Rgb(140, 140, 110), camo = true;
  if (shape == "ship" || shape == "spaceship") body = Rgb(120, 128, 136), light = Rgb(180, 186, 190);
  if (shape == "office" || shape == "hq" || shape == "hangar" || shape == "radar")
    body = Rgb(170, 166, 156), light = Rgb(220, 220, 220);
  Picture p(size, size);
  // A size divisible by 4 puts these edges exactly on the Region borders; 256 gives h 128 and q
  // 64.
  const int h = size / 2, q = size / 4;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < h; ++x) {
      float n = Fractal(static_cast<float>(x) / 12.0f, static_cast<float>(y) / 12.0f, 77, 3, 0);
      uint32_t c = body;
      // The weight is 1 or 0, never between, so camouflage patches get hard edges: plain body
      // colour, or 60 percent of it where the noise passes 0.52.
      if (camo) c = Mix(body, Scale(body, 0.6f), n > 0.52f ? 1.0f : 0.0f);
      c = Scale(c, 0.92f + 0.12f * n);
      if (y % 32 == 0 || x % 32 == 0) c = Scale(c, 0.8f);  // panel lines
      p.Set(x, y, c);
    }
  p.VerticalGradient(h, 0, h + q, q, Rgb(60, 90, 130), Rgb(10, 20, 40));
  p.FillRect(h + q, 0, size, q, Rgb(64, 64, 68));
  p.FillRect(h, q, size, h, light);
  p.FillRect(h, h, size, h + q, Scale(body, 0.95f));
  // Both discs sit in the middle of the kMark region and must follow its fill, the smaller one
  // last. At size 256 their radii are 25.6 and 19.2, which leaves a white ring 6.4 pixels wide.
  p.Disc(static_cast<float>(h + q), static_cast<float>(h + q / 2), static_cast<float>(q) * 0.4f, Rgb(240, 240, 240));
  p.Disc(static_cast<float>(h + q), static_cast<float>(h + q / 2), static_cast<float>(q) * 0.3f, mark);
  p.FillRect(h, h + q, size, size, Rgb(200, 40, 30));
  if (shape == "office" || shape == "hq") {
    // Windows are painted over the finished body half. At size 256 the last column starts at x 118
    // and ends at 127, just inside the region's edge at 128.
    for (int y = 8; y < size; y += 20)
      for (int x = 6; x < h - 6; x += 16) p.FillRect(x, y, x + 9, y + 11, Rgb(50, 70, 100));
  }
  return p;
}

Picture UnitPicture(const std::string& shape, int w, int h) {
  // Black is the picture's colour key: the window behind it, the name written over it and the
  // sortie's rating bars drawn across it stay clear; the unit is dim enough to read them on.
  Model m;
  // An unknown name gives a picture of the requested size with nothing drawn on it, not an error.
  if (!UnitModel(shape, m)) return Picture(w, h);
  ModelView view{30, 20, 8, 0.85f};
  if (shape == "tunnel") view.yawDegrees = 60;                         // into its arch
  if (shape == "runway" || shape == "marker") view.pitchDegrees = 40;  // flat: seen from higher up
  // The paint is made at 256 whatever w and h are, so the output size does not shift the texture
  // regions.
  return DrawModel(m, UnitTexture(shape, 256), w, h, view);
}

// Only "bomber" changes the outline, by widening the wings; other names, unknown ones too, share
// one drawing. At size 100 the nose is at y 8, the tail at 92, and the half span is 32, or 46 for
// the bomber.
Picture UnitTopView(const std::string& shape, int size) {
  Picture p(size, size);
  const float c = static_cast<float>(size) / 2;
  const uint32_t w = Rgb(255, 255, 255);
  bool heavy = shape == "bomber";
  float L = static_cast<float>(size) * 0.42f, S = static_cast<float>(size) * (heavy ? 0.46f : 0.32f);
  p.Line(c, c - L, c, c + L, w, static_cast<float>(size) * 0.08f);
  // Six lines, each wider and lower than the last, build a swept wing. At size 128 they lie 2.7
  // pixels apart, less than their width of 3, so they merge into a solid shape.
  for (int i = 0; i < 6; ++i) {
    float t = static_cast<float>(i) / 5.0f;
    p.Line(c - S * t, c + L * 0.05f + L * 0.25f * t, c + S * t, c + L * 0.05f + L * 0.25f * t, w, 3);
  }
  p.Line(c - S * 0.4f, c + L * 0.85f, c + S * 0.4f, c + L * 0.85f, w, 4);
  return p;
}

}  // namespace databuilder
