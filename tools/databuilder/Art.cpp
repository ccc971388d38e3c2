#include "tools/databuilder/Art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "tools/databuilder/Audio.h"
#include "tools/databuilder/Manifest.h"
#include "tools/databuilder/Terrain.h"
#include "tools/databuilder/Units.h"

namespace databuilder {
namespace {

constexpr float kPi = 3.14159265f;
const uint32_t kWhite = 0xFFFFFF;
const uint32_t kHudBlue = Rgb(40, 80, 160);

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// Text arguments write their blanks as '_', since blanks separate the manifest's fields.
std::string TextArg(const std::vector<std::string>& a, size_t i) {
  std::string t = i < a.size() ? a[i] : "";
  for (char& c : t)
    if (c == '_') c = ' ';
  return t;
}

int Arg(const std::vector<std::string>& a, size_t i, int fallback = 0) {
  return i < a.size() ? std::atoi(a[i].c_str()) : fallback;
}

// --- 2D pictures of the screens and the HUD ---

// A framed window lays its own skin behind its text at one texel a pixel from its top-left
// corner, and draws its frame from cells near that corner over a 16-pixel border. So the
// picture is larger than any window (nothing repeats inside one), it is the plain tint wherever
// the window shows it, and the frame's lines go only into cells whose place in that background
// lies under the border: the top and left cells, or, for the right-hand ones, the two columns
// that meet the left border's inner line. A cell the background shows stays plain tint.
Picture WindowSkin(int style, int w, int h) {
  const uint32_t tint = style == 10 ? Rgb(70, 20, 24) : style == 11 ? Rgb(60, 50, 14) : Rgb(14, 30, 70);
  Picture p(w, h, tint);
  const uint32_t edge = style == 10 ? Rgb(255, 140, 140) : style == 11 ? Rgb(255, 230, 140) : Rgb(150, 200, 255);
  const uint32_t focus = Rgb(255, 255, 255);
  if (style == 1 || style == 2) {
    // A lit top and left edge; the right and bottom are the border's own tint.
    p.FillRect(0, 0, 16, 2, edge);  // top-left corner
    p.FillRect(0, 0, 2, 16, edge);
    p.FillRect(16, 0, 32, 2, edge);   // top-right corner
    p.FillRect(0, 16, 2, 32, edge);   // bottom-left corner
    p.FillRect(1, 32, 15, 34, edge);  // top edge
    p.FillRect(0, 49, 2, 63, edge);   // left edge
  } else if (style == 3) {
    // Its background is the stretched cell (8, 8)-(24, 24): a full frame fits around it.
    p.FillRect(0, 0, 16, 2, edge);
    p.FillRect(0, 0, 2, 16, edge);
    p.FillRect(16, 0, 32, 2, edge);
    p.FillRect(30, 0, 32, 16, edge);
    p.FillRect(0, 30, 16, 32, edge);
    p.FillRect(0, 16, 2, 32, edge);
    p.FillRect(16, 30, 32, 32, edge);
    p.FillRect(30, 16, 32, 32, edge);
    p.FillRect(1, 32, 15, 34, edge);
    p.FillRect(17, 62, 31, 64, edge);
    p.FillRect(30, 33, 32, 47, edge);
    p.FillRect(0, 49, 2, 63, edge);
    p.FillRect(8, 8, 24, 24, Scale(tint, 1.6f));
  } else if (style == 4) {
    // Menus: a bracket at each corner (one cell serves the top and the bottom corner of a side),
    // white and heavier while the menu has focus.
    auto bracket = [&](int x, bool right, uint32_t c, int t) {
      const int outer = right ? x + 16 - t : x, tick = right ? x + 4 : x;
      p.FillRect(outer, 0, outer + t, 16, c);
      p.FillRect(tick, 0, tick + 12, t, c);
      p.FillRect(tick, 16 - t, tick + 12, 16, c);
    };
    bracket(0, false, edge, 2);
    bracket(16, true, edge, 2);
    bracket(32, false, focus, 3);
    bracket(48, true, focus, 3);
    // The scroll track; its ends stop short while rows lie beyond them, and the thumb, a cell
    // the background shows, is a gap in the track.
    p.FillRect(6, 96, 10, 112, Scale(edge, 0.7f));
    p.FillRect(6, 64, 10, 96, Scale(edge, 0.7f));
    p.FillRect(3, 64, 13, 66, edge);
    p.FillRect(3, 94, 13, 96, edge);
  } else if (style == 5) {
    // Help boxes: a rail down each side, 14 pixels in from the outer edge.
    p.FillRect(14, 49, 16, 63, edge);  // left edge
    p.FillRect(16, 33, 18, 47, edge);  // right edge
  } else if (style == 8) {
    p.VerticalGradient(0, 0, w, 128, Rgb(20, 40, 90), Rgb(6, 12, 30));
    p.FillRect(0, 0, w, 3, edge);
    p.FillRect(0, 125, w, 128, edge);
    p.FillRect(0, 128, w, 256, 0);
    p.FillRect(0, 128, w, 130, edge);
  } else if (style >= 9 && style <= 12) {
    // The caption plate; the body shows the picture faintly, so the rest stays plain.
    p.VerticalGradient(0, 0, 128, 32, Scale(edge, 0.9f), Scale(tint, 1.2f));
    p.FillRect(0, 30, 128, 32, edge);
  }
  return p;
}

Picture FadePicture(int w, int h) { return Picture(w, h, kWhite); }

Picture LoadingPicture(int w, int h) {
  Picture p(w, h);
  p.FillRect(8, h - 28, w - 8, h - 6, Rgb(20, 40, 90));
  p.FrameRect(8, h - 28, w - 8, h - 6, Rgb(140, 190, 255), 1);
  p.Text(20, h - 24, "NOW LOADING", Rgb(230, 240, 255), 2);
  return p;
}

void HudLadder(Picture& p, int y, bool above, bool horizon) {
  const uint32_t c = kWhite;
  if (horizon) {
    p.FillRect(0, y + 14, 130, y + 18, c);
    p.FillRect(190, y + 14, 320, y + 18, c);
    return;
  }
  int ly = above ? y + 12 : y + 18;
  for (int x = 40; x < 130; x += above ? 200 : 14) p.FillRect(x, ly, std::min(x + (above ? 90 : 8), 130), ly + 2, c);
  for (int x = 190; x < 280; x += above ? 200 : 14) p.FillRect(x, ly, std::min(x + (above ? 90 : 8), 280), ly + 2, c);
  p.FillRect(40, above ? ly : ly - 8, 42, above ? ly + 8 : ly, c);
  p.FillRect(278, above ? ly : ly - 8, 280, above ? ly + 8 : ly, c);
}

Picture HudAtlas(int w, int h) {
  Picture p(w, h);
  const uint32_t c = kWhite;
  HudLadder(p, 0, true, true);
  HudLadder(p, 32, true, false);
  HudLadder(p, 64, false, false);
  // Rung labels: rung k = r - 1 shows the pitch angle 90 - 5k.
  for (int r = 1; r <= 37; ++r) {
    int angle = 90 - 5 * (r - 1);
    int x = 385 + 32 * (r % 3), y = 32 * (r / 3);
    char text[8];
    std::snprintf(text, sizeof text, "%d", std::abs(angle));
    p.TextCentred(x + 15, y + 8, text, c, 1);
    if (angle < 0) p.FillRect(x + 2, y + 11, x + 6, y + 12, c);
  }
  // Boresight, target boxes, centre mark, target tag and flight-path mark.
  p.FillRect(320, 15, 330, 17, c);
  p.FillRect(342, 15, 352, 17, c);
  p.FillRect(335, 6, 337, 14, c);
  p.FrameRect(322, 34, 350, 62, c, 1);
  p.FrameRect(321, 65, 351, 95, c, 2);
  p.Ring(336, 112, 12, 2, c);
  p.Disc(336, 112, 2, c);
  for (int i = 0; i < 8; ++i) p.FillRect(328 + i, 130 + i, 344 - i, 131 + i, c);
  p.Ring(336, 176, 14, 2, c);
  p.FillRect(322, 175, 350, 177, c);
  p.Ring(336, 208, 6, 2, c);
  p.FillRect(324, 207, 330, 209, c);
  p.FillRect(342, 207, 348, 209, c);
  p.FillRect(335, 198, 337, 202, c);
  // Tape frames.
  p.FrameRect(8, 136, 72, 192, c, 2);
  p.Text(14, 128, "SPD", c, 1);
  p.FrameRect(184, 136, 248, 192, c, 2);
  p.Text(218, 128, "ALT", c, 1);
  // Scrolling tape: a mark every 16 pixels, a long mark every 80 (the tape's period).
  for (int y = 0; y < 512; y += 16) p.FillRect(y % 80 == 0 ? 352 : 368, y, 384, y + 2, c);
  p.FillRect(382, 0, 384, 512, c);
  // Compass needle (also the editor's direction needle).
  for (int i = 0; i < 24; ++i) p.FillRect(288 - i / 4, 132 + i, 289 + i / 4, 133 + i, c);
  p.Ring(288, 160, 28, 2, c);
  // Damage label, gun-heat frame and bar.
  p.Text(4, 228, "DAMAGE", c, 1);
  p.FrameRect(256, 224, 288, 320, c, 2);
  p.FillRect(292, 224, 316, 320, c);
  // Warnings.
  struct Warning {
    int x, y;
    const char* text;
  };
  const Warning warnings[] = {{0, 256, "MISSILE"},   {0, 288, "CAUTION"},    {0, 320, "BEHIND YOU"},
                              {0, 352, "STALL"},     {0, 384, "AREA LIMIT"}, {0, 416, "DAMAGED"},
                              {0, 448, "DESTROYED"}, {0, 480, "HIT"},        {128, 256, "MISSED"}};
  for (const Warning& wn : warnings) {
    p.FrameRect(wn.x + 2, wn.y + 2, wn.x + 126, wn.y + 30, c, 1);
    p.TextCentred(wn.x + 64, wn.y + 9, wn.text, c, 2);
  }
  // Lock circle and a clock tick.
  p.Ring(416, 480, 30, 3, c);
  p.FillRect(486, 450, 490, 478, c);
  (void)w;
  (void)h;
  return p;
}

Picture Digits(int w, int h, int cell) {
  Picture p(w, h);
  const char* chars = "0123456789.:-/=";
  for (int i = 0; i < 15; ++i) {
    std::string s(1, chars[i]);
    int scale = std::max(1, cell / 6);
    p.Text(i * cell + (cell - 5 * scale) / 2, (2 * cell - 7 * scale) / 2, s, kWhite, scale);
  }
  return p;
}

Picture TimerPicture(int w, int h) {
  Picture p = Digits(w, h, 16);
  // The separator cell under the digits.
  p.FillRect(6, 40, 10, 44, kWhite);
  p.FillRect(6, 52, 10, 56, kWhite);
  return p;
}

Picture ArrowPicture(int w, int h) {
  Picture p(w, h);
  float cx = static_cast<float>(w) / 2;
  for (int y = 4; y < h - 4; ++y) {
    float t = static_cast<float>(y - 4) / static_cast<float>(h - 8);
    p.FillRect(static_cast<int>(cx - t * cx * 0.8f), y, static_cast<int>(cx + t * cx * 0.8f) + 1, y + 1, kWhite);
  }
  return p;
}

Picture RadarFace(int w, int h) {
  Picture p(w, h);
  const char* labels[] = {"2", "4", "6.7", "13"};
  for (int i = 0; i < 4; ++i) {
    int ox = (i % 2) * 128, oy = (i / 2) * 128;
    p.Disc(static_cast<float>(ox + 64), static_cast<float>(oy + 64), 62, Rgb(10, 40, 20));
    p.Ring(static_cast<float>(ox + 64), static_cast<float>(oy + 64), 62, 2, Rgb(120, 255, 150));
    p.Ring(static_cast<float>(ox + 64), static_cast<float>(oy + 64), 32, 1, Rgb(80, 180, 100));
    p.FillRect(ox + 63, oy + 4, ox + 65, oy + 124, Rgb(60, 140, 80));
    p.FillRect(ox + 4, oy + 63, ox + 124, oy + 65, Rgb(60, 140, 80));
    p.Text(ox + 70, oy + 112, labels[i], Rgb(150, 255, 170));
  }
  return p;
}

Picture CompassFrame(int w, int h) {
  Picture p(w, h);
  float c = static_cast<float>(w) / 2;
  p.Disc(c, c, c - 2, Rgb(10, 30, 20));
  p.Ring(c, c, c - 2, 2, Rgb(150, 255, 170));
  p.Text(static_cast<int>(c) - 2, 4, "N", Rgb(150, 255, 170));
  for (int i = 0; i < 8; ++i) {
    float a = static_cast<float>(i) * kPi / 4;
    p.Line(c + std::sin(a) * (c - 10), c - std::cos(a) * (c - 10), c + std::sin(a) * (c - 4), c - std::cos(a) * (c - 4),
           Rgb(150, 255, 170), 2);
  }
  return p;
}

Picture Blips(int w, int h) {
  Picture p(w, h);
  for (int i = 0; i < 5; ++i) p.FillRect(16 - i * 2, 10 + i * 3, 17 + i * 2, 13 + i * 3, kWhite);  // air
  p.Disc(48, 16, 6, kWhite);                                                                       // other
  p.FillRect(10, 42, 22, 54, kWhite);                                                              // surface
  p.FrameRect(40, 40, 56, 56, kWhite, 3);                                                          // facility
  return p;
}

Picture WeaponFrame(int w, int h) {
  Picture p(w, h, Rgb(8, 24, 16));
  p.FrameRect(0, 0, w, h, Rgb(120, 255, 160), 2);
  p.FillRect(0, h / 2, w, h / 2 + 1, Rgb(60, 140, 90));
  return p;
}

Picture SlotIndicator(int w, int h) {
  Picture p(w, h);
  const char* names[] = {"MAIN", "SUB", "CENTER", ""};
  for (int i = 0; i < 4; ++i) {
    p.FrameRect(1, i * 16 + 1, w - 1, i * 16 + 15, kWhite, 1);
    p.TextCentred(w / 2, i * 16 + 4, names[i], kWhite);
  }
  return p;
}

Picture AreaMap(int w, int h) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float wx = 1000.0f + static_cast<float>(x) / static_cast<float>(w) * 5000.0f;
      float wz = -1000.0f - static_cast<float>(y) / static_cast<float>(h) * 5000.0f;
      Ground g = GroundAt(wx, wz);
      uint32_t c = g == Ground::Sea || g == Ground::Shallows ? Rgb(10, 30, 60)
                   : g == Ground::Rock || g == Ground::Snow  ? Rgb(70, 80, 60)
                                                             : Rgb(30, 60, 30);
      if (x % 51 == 0 || y % 51 == 0) c = Rgb(60, 120, 80);
      p.Set(x, y, c);
    }
  p.FrameRect(0, 0, w, h, Rgb(120, 255, 160), 2);
  return p;
}

Picture SoftBlob(int w, int h, uint32_t colour, float hardness) {
  Picture p(w, h);
  float cx = static_cast<float>(w) / 2, cy = static_cast<float>(h) / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float dx = (static_cast<float>(x) + 0.5f - cx) / cx, dy = (static_cast<float>(y) + 0.5f - cy) / cy;
      float d = std::sqrt(dx * dx + dy * dy);
      float a = std::clamp(1.0f - d, 0.0f, 1.0f);
      a = std::pow(a, hardness);
      float n = Fractal(static_cast<float>(x) / 8.0f, static_cast<float>(y) / 8.0f, 5, 3, 0);
      p.Set(x, y, Scale(colour, a * (0.75f + 0.5f * n)));
    }
  return p;
}

Picture FlamePicture(int w, int h) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float t = static_cast<float>(y) / static_cast<float>(h);
      float dx = std::fabs((static_cast<float>(x) + 0.5f) / static_cast<float>(w) - 0.5f) * 2;
      float width = 0.9f * (1 - t) + 0.05f;
      float a = std::clamp(1 - dx / width, 0.0f, 1.0f) * (1 - t);
      p.Set(x, y, Mix(Scale(Rgb(255, 120, 40), a), Scale(Rgb(180, 220, 255), a), std::clamp(1 - t * 3, 0.0f, 1.0f)));
    }
  return p;
}

Picture RainDrop(int w, int h) {
  Picture p(w, h);
  p.Line(static_cast<float>(w) / 2, 2, static_cast<float>(w) / 2, static_cast<float>(h - 2), Rgb(170, 190, 220), 2);
  return p;
}

Picture SnowFlake(int w, int h) {
  Picture p(w, h);
  float c = static_cast<float>(w) / 2;
  for (int i = 0; i < 3; ++i) {
    float a = static_cast<float>(i) * kPi / 3;
    p.Line(c - std::cos(a) * c * 0.8f, c - std::sin(a) * c * 0.8f, c + std::cos(a) * c * 0.8f,
           c + std::sin(a) * c * 0.8f, kWhite, 2);
  }
  (void)h;
  return p;
}

Picture SunAndFlare(int w, int h) {
  Picture p(w, h);
  // Sun in the right half, a ring ghost and a disc ghost, and a hot first column.
  Picture sun = SoftBlob(256, 256, Rgb(255, 250, 220), 1.6f);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) p.Set(256 + x, y, sun.Get(x, y));
  p.Disc(384, 128, 22, kWhite);
  p.Ring(192, 64, 56, 10, Rgb(140, 140, 160));
  Picture disc = SoftBlob(128, 128, Rgb(160, 160, 180), 0.8f);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) p.Set(128 + x, 128 + y, disc.Get(x, y));
  for (int y = 128; y < 256; ++y)
    p.Set(0, y, Scale(Rgb(200, 200, 220), 1.0f - std::fabs(static_cast<float>(y - 192)) / 64.0f));
  (void)w;
  (void)h;
  return p;
}

Picture RingPicture(int w, int h) {
  Picture p(w, h);
  float c = static_cast<float>(w) / 2;
  for (int i = 0; i < 12; ++i)
    p.Ring(c, c, c - 2 - static_cast<float>(i), 1, Scale(kWhite, 1.0f - static_cast<float>(i) / 12));
  (void)h;
  return p;
}

Picture FlashPicture(int w, int h) {
  // A lightning bolt from the top to the bottom of the sheet.
  Picture p(w, h);
  uint32_t s = 99;
  float x = static_cast<float>(w) / 2;
  for (int y = 0; y < h; y += 16) {
    s = s * 214013u + 2531011u;
    float nx =
        std::clamp(x + static_cast<float>(static_cast<int>((s >> 16) % 61) - 30), 20.0f, static_cast<float>(w - 20));
    p.Line(x, static_cast<float>(y), nx, static_cast<float>(y + 16), Rgb(200, 210, 255), 5);
    p.Line(x, static_cast<float>(y), nx, static_cast<float>(y + 16), kWhite, 2);
    x = nx;
  }
  return p;
}

Picture ScreenEffect(int w, int h) {
  Picture p(w, h);
  for (int y = 0; y < 32; ++y)
    for (int x = 1; x < 63; ++x) {
      float a = (1 - std::fabs(static_cast<float>(x) - 32) / 31) * (1 - std::fabs(static_cast<float>(y) - 16) / 16);
      p.Set(x, y, Scale(kWhite, std::max(0.0f, a)));
    }
  for (int x = 0; x < 32; ++x) {
    float a = static_cast<float>(x) / 31.0f;
    p.FillRect(x, 38, x + 1, 42, Scale(kWhite, a));
  }
  (void)h;
  return p;
}

Picture MenuBackground(int w, int h) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float n = Fractal(static_cast<float>(x) / 96.0f, static_cast<float>(y) / 96.0f, 31, 4, 0);
      uint32_t c =
          Mix(Rgb(6, 14, 40), Rgb(30, 60, 120), static_cast<float>(y) / static_cast<float>(h) * 0.5f + n * 0.5f);
      if (x % 64 == 0 || y % 64 == 0) c = Mix(c, Rgb(70, 120, 200), 0.35f);
      p.Set(x, y, c);
    }
  return p;
}

Picture HangarFloor(int w, int h) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float n = Noise2(static_cast<float>(x) / 6.0f, static_cast<float>(y) / 6.0f, 8, 0);
      uint32_t c = Scale(Rgb(90, 94, 100), 0.85f + 0.25f * n);
      if (x % 64 < 2 || y % 64 < 2) c = Rgb(50, 52, 56);
      p.Set(x, y, c);
    }
  p.FillRect(0, h / 2 - 3, w, h / 2 + 3, Rgb(210, 180, 40));
  return p;
}

Picture TopBanners(int w, int h) {
  Picture p(w, h);
  // Row k is the banner the battle shows for its ending: cleared, lost or failed, out of the area, time up.
  const char* rows[] = {"MISSION COMPLETE", "MISSION FAILED", "OUT OF AREA", "TIME UP"};
  for (int k = 0; k < 4; ++k) p.TextCentred(w / 2, 32 * k + 9, rows[k], kWhite, 2);
  return p;
}

Picture ReplayMark(int w, int h) {
  // The playback writes the kill count and its clock over the mark's lower part (from 24 pixels
  // down): the mark keeps to the rows above them.
  Picture p(w, h);
  for (int i = 0; i < 8; ++i) p.FillRect(8, 4 + i, 9 + i * 2, 5 + i, kWhite);
  for (int i = 0; i < 8; ++i) p.FillRect(8, 12 + i, 23 - i * 2, 13 + i, kWhite);
  p.Text(34, 5, "REPLAY", kWhite, 2);
  (void)w;
  (void)h;
  return p;
}

Picture MarkerSheet(int w, int h) {
  Picture p(w, h);
  for (int i = 0; i < 12; ++i) p.FillRect(16 - i, 4 + i * 2, 17 + i, 6 + i * 2, kWhite);  // aircraft
  p.FillRect(6, 38, 26, 58, kWhite);                                                      // vehicle or ship
  p.FillRect(10, 42, 22, 54, 0);
  p.FrameRect(36, 36, 60, 60, kWhite, 4);  // facility
  p.Disc(48, 16, 8, kWhite);
  (void)w;
  (void)h;
  return p;
}

Picture TagFrame(int w, int h) {
  Picture p(w, h);
  // The tag's name plate sits on the frame's top edge from x 50 on: the edge stops short of it.
  p.FrameRect(0, 64, 128, 128, Rgb(140, 200, 255), 2);
  p.FillRect(48, 64, 126, 66, 0);
  p.FillRect(0, 64, 40, 68, Rgb(255, 255, 255));
  p.FrameRect(0, 32, 48, 48, kWhite, 2);  // target mark
  p.Text(6, 36, "TGT", kWhite);
  (void)w;
  (void)h;
  return p;
}

Picture BriefingArrow(int w, int h) {
  Picture p(w, h);
  for (int y = 1; y < 128; ++y) {
    float t = static_cast<float>(y) / 127.0f;
    int half = y < 64 ? static_cast<int>(t * 2 * 60) : 18;
    p.FillRect(64 - half, y, 64 + half, y + 1, kWhite);
  }
  for (int y = 0; y < 128; ++y)
    p.FillRect(176, y, 208, y + 1, Scale(kWhite, 0.6f + 0.4f * static_cast<float>(y % 16) / 16));
  (void)w;
  (void)h;
  return p;
}

Picture Plates(int w, int h) {
  Picture p(w, h);
  p.FillRect(0, 0, 256, 60, Rgb(30, 60, 120));
  p.FillRect(0, 56, 256, 60, Rgb(140, 200, 255));
  p.FillRect(0, 64, 256, 127, Rgb(20, 40, 90));
  p.FillRect(0, 64, 256, 67, Rgb(140, 200, 255));
  p.FillRect(16, 128, 256, 188, Rgb(20, 50, 100));
  p.FrameRect(16, 128, 256, 188, Rgb(140, 200, 255), 2);
  (void)w;
  (void)h;
  return p;
}

Picture LevelLabels(int w, int h) {
  Picture p(w, h);
  const char* rows[] = {"BRIEFING", "OBJECTIVE", "AREA", "", "EASY", "NORMAL", "HARD"};
  for (int i = 0; i < 7; ++i) p.Text(8, 32 * i + 9, rows[i], kWhite, 2);
  (void)w;
  (void)h;
  return p;
}

Picture SpecBars(int w, int h) {
  Picture p(w, h);
  for (int k = 0; k < 8; ++k) {
    p.FillRect(0, 16 * k + 4, 256, 16 * k + 11, Rgb(60, 70, 90));
    p.FillRect(0, 128 + 16 * k + 2, 256, 128 + 16 * k + 13,
               Mix(Rgb(80, 160, 255), Rgb(120, 255, 170), static_cast<float>(k) / 7));
  }
  (void)w;
  (void)h;
  return p;
}

Picture EnvironmentMap(int w, int h) {
  Picture p(w, h);
  p.VerticalGradient(0, 0, w, h / 2, Rgb(60, 110, 200), Rgb(210, 225, 240));
  p.VerticalGradient(0, h / 2, w, h, Rgb(120, 120, 110), Rgb(50, 56, 48));
  return p;
}

Picture OptionSheet(int w, int h) {
  Picture p(w, h);
  p.FillRect(16, 14, 48, 18, kWhite);  // bar
  p.Disc(288, 160, 7, kWhite);         // dot
  (void)w;
  (void)h;
  return p;
}

Picture EditorCross(int w, int h) {
  Picture p(w, h);
  p.FillRect(0, 206, 256, 210, kWhite);
  p.FillRect(126, 192, 130, 224, kWhite);
  (void)w;
  (void)h;
  return p;
}

Picture EditorButtons(int w, int h) {
  Picture p(w, h);
  struct Button {
    int x0, y0, x1, y1;
    const char* text;
  };
  const Button buttons[] = {{0, 0, 128, 32, "VIEW"},
                            {0, 32, 128, 64, "SELECT"},
                            {0, 64, 128, 96, "EDIT"},
                            {64, 96, 128, 128, "SAVE"},
                            {0, 96, 64, 128, "EXIT"}};
  for (const Button& b : buttons) {
    p.FillRect(b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1, Rgb(30, 60, 120));
    p.FrameRect(b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1, Rgb(140, 200, 255), 1);
    p.TextCentred((b.x0 + b.x1) / 2, b.y0 + 12, b.text, kWhite);
    // The lit overlay sits 128 pixels to the right.
    p.FillRect(b.x0 + 129, b.y0 + 1, b.x1 + 127, b.y1 - 1, Rgb(90, 140, 220));
    p.FrameRect(b.x0 + 129, b.y0 + 1, b.x1 + 127, b.y1 - 1, kWhite, 2);
    p.TextCentred((b.x0 + b.x1) / 2 + 128, b.y0 + 12, b.text, kWhite);
  }
  // Height scale, its foot and the knob.
  for (int y = 0; y < 512; y += 16) p.FillRect(y % 64 == 0 ? 270 : 280, y, 306, y + 2, Rgb(140, 200, 255));
  p.FillRect(286, 0, 290, 512, Rgb(140, 200, 255));
  p.FillRect(320, 20, 384, 32, Rgb(140, 200, 255));
  p.Disc(352, 48, 10, Rgb(255, 220, 120));
  p.Set(16, 16, kWhite);  // the stalk's pixel block (15, 15)-(17, 17)
  p.FillRect(15, 15, 17, 17, Rgb(255, 255, 255));
  (void)w;
  (void)h;
  return p;
}

Picture ResetButton(int w, int h) {
  Picture p(w, h);
  p.Ring(32, 32, 22, 3, Rgb(200, 255, 220));
  p.TextCentred(32, 29, "N", Rgb(200, 255, 220));
  (void)w;
  (void)h;
  return p;
}

Picture ViewerSheet(int w, int h) {
  Picture p(w, h);
  p.FillRect(0, 142, 120, 146, Rgb(90, 110, 140));  // grid line
  p.FillRect(8, 8, 312, 56, Rgb(16, 28, 60));       // info panel
  p.FrameRect(8, 8, 312, 56, Rgb(120, 170, 230), 1);
  p.FillRect(16, 80, 304, 96, Rgb(40, 80, 150));  // load button
  p.FrameRect(16, 80, 304, 96, Rgb(160, 210, 255), 1);
  // The viewer redraws the model name, the count and the environment over the right part of
  // each hovered button, so the buttons' own words stay to the left of them.
  p.Text(20, 85, "OPEN", kWhite);
  p.FillRect(328, 8, 440, 56, Rgb(16, 28, 60));  // count panel
  p.FrameRect(328, 8, 440, 56, Rgb(120, 170, 230), 1);
  p.FillRect(336, 80, 432, 96, Rgb(40, 80, 150));
  p.FrameRect(336, 80, 432, 96, Rgb(160, 210, 255), 1);
  p.Text(340, 85, "COPIES", kWhite);
  p.FillRect(336, 96, 432, 112, Rgb(40, 80, 150));
  p.FrameRect(336, 96, 432, 112, Rgb(160, 210, 255), 1);
  p.Text(340, 101, "ENV MAP", kWhite);
  p.VerticalGradient(480, 0, 512, 32, Rgb(30, 40, 70), Rgb(10, 14, 28));  // background tile
  (void)w;
  (void)h;
  return p;
}

Picture TitlePicture(int w, int h) {
  Picture p(w, h);
  Picture sky = SkyPicture(5, 256);
  for (int y = 0; y < h; ++y) {
    float t = static_cast<float>(y) / static_cast<float>(h);
    uint32_t c = t < 0.62f ? Mix(Rgb(30, 40, 100), Rgb(250, 160, 90), t / 0.62f)
                           : Mix(Rgb(60, 50, 60), Rgb(20, 24, 40), (t - 0.62f) / 0.38f);
    p.FillRect(0, y, w, y + 1, c);
  }
  // Mountain ridge and sun.
  p.Disc(static_cast<float>(w) * 0.7f, static_cast<float>(h) * 0.6f, 40, Rgb(255, 220, 160));
  for (int x = 0; x < w; ++x) {
    float r = Fractal(static_cast<float>(x) / 90.0f, 3.0f, 9, 4, 0);
    int top = static_cast<int>(static_cast<float>(h) * (0.52f + 0.12f * r));
    p.FillRect(x, top, x + 1, h, Mix(Rgb(40, 30, 50), Rgb(16, 14, 24), static_cast<float>(x % 7) / 20.0f));
  }
  // Two jets in formation with trails.
  auto jet = [&](float x, float y, float s) {
    p.Line(x - 60 * s, y + 20 * s, x, y, Rgb(230, 230, 240), 6 * s);
    p.Line(x - 20 * s, y + 2 * s, x - 44 * s, y - 20 * s, Rgb(200, 200, 215), 5 * s);
    p.Line(x - 20 * s, y + 10 * s, x - 36 * s, y + 30 * s, Rgb(200, 200, 215), 5 * s);
    p.Line(x - 60 * s, y + 20 * s, x - 300 * s, y + 110 * s, Rgb(255, 240, 220), 2 * s);
  };
  // Right of the menu and below the subtitle, which they would hide.
  jet(static_cast<float>(w) * 0.84f, static_cast<float>(h) * 0.44f, 1.2f);
  jet(static_cast<float>(w) * 0.93f, static_cast<float>(h) * 0.56f, 0.8f);
  p.TextCentred(w / 2, 40, "VKE", Rgb(255, 255, 255), 12);
  p.TextCentred(w / 2, 140, "SKY LANCER SAMPLE CAMPAIGN", Rgb(255, 230, 200), 2);
  p.TextCentred(w / 2, h - 24, "PRESS DECIDE", Rgb(230, 230, 255), 2);
  (void)sky;
  return p;
}

// The HUD and the briefing's tags give a name plate 64 x 16 (under it lie the range digits or
// the target mark): the name is written in a narrow face, the font's pixels twice as high as wide.
Picture NamePlate(const std::string& text, int w, int h) {
  Picture p(w, h);
  p.FrameRect(0, 0, w, h, Rgb(120, 200, 255), 1);
  Picture line(w, 7);
  line.TextCentred(w / 2, 0, text, kWhite);
  const int top = (h - 14) / 2;
  for (int y = 0; y < 14; ++y)
    for (int x = 1; x < w - 1; ++x)
      if (line.Get(x, y / 2)) p.Set(x, top + y, line.Get(x, y / 2));
  return p;
}

Picture WeaponSheet(int w, int h) {
  // One 32-pixel row per definition id with the weapon's name; the charge bar at (128, 0). The
  // HUD lays the name's row 8 pixels above the first bar, both added in one green: the name sits
  // in the row's top half and the bar lights only its lower half, so the name stays on dark.
  Picture p(w, h);
  p.FillRect(128, 14, 256, 30, kWhite);
  struct Row {
    int id;
    const char* name;
  };
  // The names the sortie's menus give, whole: the HUD shows 80 pixels of a row, so the letters
  // stand 11 pixels apart (one pixel closer than the font's own spacing), seven to a name.
  const Row rows[] = {{6, "ECM"},      {7, "CANNON"}, {8, "SHOTGUN"}, {14, "PREDICT"}, {15, "TORNADO"},
                      {16, "TOPDIVE"}, {17, "DELAY"}, {18, "MULTI"},  {19, "NAPALM"},  {20, "GUN"},
                      {21, "AAM"},     {22, "AGM"},   {23, "BOMB"},   {24, "ROCKET"},  {25, "SHELL"},
                      {26, "SAM"},     {27, "FLAK"},  {28, "GUNPOD"}, {29, "LASER"}};
  for (const Row& r : rows)
    for (size_t i = 0; r.name[i]; ++i) p.Text(2 + 11 * static_cast<int>(i), 32 * r.id + 5, {r.name[i]}, kWhite, 2);
  return p;
}

// The briefing shows the title row (128, 0)-(384, 32) and, from a 64-pixel picture, the whole
// subtitle row below it.
Picture Caption(const std::string& text, const std::string& subtitle, int w, int h) {
  Picture p(w, h);
  p.Text(130, 9, text, kWhite, 2);
  if (h >= 64 && !subtitle.empty()) p.Text(16, 41, subtitle, Rgb(200, 220, 255), 2);
  return p;
}

// --- the generator table ---

using PictureMaker = std::function<Picture(const EntrySpec&, const std::vector<std::string>&)>;

const std::map<std::string, PictureMaker>& PictureMakers() {
  static const std::map<std::string, PictureMaker> makers = {
      {"fade", [](const EntrySpec& e, auto&) { return FadePicture(e.width, e.height); }},
      {"loading", [](const EntrySpec& e, auto&) { return LoadingPicture(e.width, e.height); }},
      {"window", [](const EntrySpec& e, auto& a) { return WindowSkin(Arg(a, 1), e.width, e.height); }},
      {"hud", [](const EntrySpec& e, auto&) { return HudAtlas(e.width, e.height); }},
      {"arrow", [](const EntrySpec& e, auto&) { return ArrowPicture(e.width, e.height); }},
      {"digits", [](const EntrySpec& e, auto& a) { return Digits(e.width, e.height, Arg(a, 1, 16)); }},
      {"radar", [](const EntrySpec& e, auto&) { return RadarFace(e.width, e.height); }},
      {"compass", [](const EntrySpec& e, auto&) { return CompassFrame(e.width, e.height); }},
      {"blips", [](const EntrySpec& e, auto&) { return Blips(e.width, e.height); }},
      {"weaponframe", [](const EntrySpec& e, auto&) { return WeaponFrame(e.width, e.height); }},
      {"slots", [](const EntrySpec& e, auto&) { return SlotIndicator(e.width, e.height); }},
      {"areamap", [](const EntrySpec& e, auto&) { return AreaMap(e.width, e.height); }},
      {"blob",
       [](const EntrySpec& e, auto& a) {
         uint32_t c = static_cast<uint32_t>(std::strtoul(a.size() > 1 ? a[1].c_str() : "ffffff", nullptr, 16));
         return SoftBlob(e.width, e.height, c, a.size() > 2 ? static_cast<float>(std::atof(a[2].c_str())) : 1.0f);
       }},
      {"flame", [](const EntrySpec& e, auto&) { return FlamePicture(e.width, e.height); }},
      {"rain", [](const EntrySpec& e, auto&) { return RainDrop(e.width, e.height); }},
      {"snow", [](const EntrySpec& e, auto&) { return SnowFlake(e.width, e.height); }},
      {"sun", [](const EntrySpec& e, auto&) { return SunAndFlare(e.width, e.height); }},
      {"ring", [](const EntrySpec& e, auto&) { return RingPicture(e.width, e.height); }},
      {"flash", [](const EntrySpec& e, auto&) { return FlashPicture(e.width, e.height); }},
      {"screeneffect", [](const EntrySpec& e, auto&) { return ScreenEffect(e.width, e.height); }},
      {"menuback", [](const EntrySpec& e, auto&) { return MenuBackground(e.width, e.height); }},
      {"hangarfloor", [](const EntrySpec& e, auto&) { return HangarFloor(e.width, e.height); }},
      {"banners", [](const EntrySpec& e, auto&) { return TopBanners(e.width, e.height); }},
      {"timer", [](const EntrySpec& e, auto&) { return TimerPicture(e.width, e.height); }},
      {"replaymark", [](const EntrySpec& e, auto&) { return ReplayMark(e.width, e.height); }},
      {"markers", [](const EntrySpec& e, auto&) { return MarkerSheet(e.width, e.height); }},
      {"tagframe", [](const EntrySpec& e, auto&) { return TagFrame(e.width, e.height); }},
      {"briefarrow", [](const EntrySpec& e, auto&) { return BriefingArrow(e.width, e.height); }},
      {"plates", [](const EntrySpec& e, auto&) { return Plates(e.width, e.height); }},
      {"levels", [](const EntrySpec& e, auto&) { return LevelLabels(e.width, e.height); }},
      {"specbar", [](const EntrySpec& e, auto&) { return SpecBars(e.width, e.height); }},
      {"envmap", [](const EntrySpec& e, auto&) { return EnvironmentMap(e.width, e.height); }},
      {"optionsheet", [](const EntrySpec& e, auto&) { return OptionSheet(e.width, e.height); }},
      {"editorcross", [](const EntrySpec& e, auto&) { return EditorCross(e.width, e.height); }},
      {"editorbuttons", [](const EntrySpec& e, auto&) { return EditorButtons(e.width, e.height); }},
      {"resetbutton", [](const EntrySpec& e, auto&) { return ResetButton(e.width, e.height); }},
      {"viewersheet", [](const EntrySpec& e, auto&) { return ViewerSheet(e.width, e.height); }},
      {"title", [](const EntrySpec& e, auto&) { return TitlePicture(e.width, e.height); }},
      {"weaponsheet", [](const EntrySpec& e, auto&) { return WeaponSheet(e.width, e.height); }},
      {"nameplate", [](const EntrySpec& e, auto& a) { return NamePlate(TextArg(a, 1), e.width, e.height); }},
      {"caption", [](const EntrySpec& e, auto& a) { return Caption(TextArg(a, 1), TextArg(a, 2), e.width, e.height); }},
      {"tile", [](const EntrySpec& e, auto& a) { return TileTexture(Arg(a, 1), e.width); }},
      {"flat", [](const EntrySpec& e, auto&) { return FlatGround(e.width); }},
      {"sky", [](const EntrySpec& e, auto& a) { return SkyPicture(Arg(a, 1), e.width); }},
      {"fieldinfo", [](const EntrySpec&, auto& a) { return FieldInfoPicture(Arg(a, 1)); }},
      {"kindtex", [](const EntrySpec&, auto& a) { return KindTexture(Arg(a, 1), a.size() > 2 && a[2] == "night"); }},
      {"unittex", [](const EntrySpec& e, auto& a) { return UnitTexture(a.size() > 1 ? a[1] : "", e.width); }},
      {"unitpic", [](const EntrySpec& e, auto& a) { return UnitPicture(TextArg(a, 1), e.width, e.height); }},
      {"topview", [](const EntrySpec& e, auto& a) { return UnitTopView(a.size() > 1 ? a[1] : "", e.width); }},
  };
  return makers;
}

}  // namespace

bool GenerateEntry(const EntrySpec& e, std::vector<uint8_t>& out, std::string& error) {
  const std::vector<std::string> args = Split(e.generator, ':');
  const std::string& kind = args[0];
  auto where = [&] { return "line " + std::to_string(e.line) + " (" + e.generator + "): "; };
  if (e.format == "bmp" || e.format == "jpg") {
    auto it = PictureMakers().find(kind);
    if (it == PictureMakers().end()) {
      error = where() + "no such picture";
      return false;
    }
    Picture p = it->second(e, args);
    if (p.width != e.width || p.height != e.height) {
      error = where() + "drawn as " + std::to_string(p.width) + "x" + std::to_string(p.height);
      return false;
    }
    out = e.format == "bmp" ? EncodeBmp(p) : EncodeJpeg(p, 80);
    return true;
  }
  if (e.format == "x") {
    Model m;
    if (kind == "quarter") {
      m = QuarterMesh(Arg(args, 1));
    } else if (kind == "kind") {
      m = KindMesh(Arg(args, 1));
    } else if (kind == "unit") {
      if (!UnitModel(args.size() > 1 ? args[1] : "", m)) {
        error = where() + "no such unit shape";
        return false;
      }
    } else {
      error = where() + "no such mesh";
      return false;
    }
    std::string text = m.ToX();
    out.assign(text.begin(), text.end());
    return true;
  }
  if (e.format == "wav") return GenerateSound(args, out, error) || (error = where() + error, false);
  if (e.format == "dat" && kind == "mapdat") {
    out = EncodeMapFile(FieldObjects());
    return true;
  }
  error = where() + "no generator for format " + e.format;
  return false;
}

}  // namespace databuilder
