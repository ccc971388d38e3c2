// Flies a battle of the game from its window's pixels, with real key presses, as a player who
// watches the screen would: it follows the HUD's target arrow (the way to the picked target, or
// back to the field's middle near its border), rolling the arrow above the wings and pulling.
// With the arrow gone the target lies within the lock's reach of the nose: the stick is left
// alone while the fire control locks, a missile goes when the lock's red shows and the gun fires
// in bursts. Low, or with dark ground filling the view, it levels its wings and climbs; with no
// arrow it turns towards the nearest enemy on the radar.
//
// Usage: screen_pilot WINDOW SECONDS [LOG_DIR]
//          flies until the HUD has gone (the battle's result or clear shows): exit 0; exit 3 when
//          SECONDS pass first; exit 2 when the window cannot be read. LOG_DIR receives a line per
//          look and the pictures (PPM) of its last ten seconds. SCREEN_PILOT_SHOT in the
//          environment names a picture (PPM) to keep of its first lock.
//        screen_pilot --look FILE.ppm
//          prints what it reads on one 640 x 480 picture (P6 PPM).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kPi = 3.14159265358979;
// Where the nose points on the screen: the fixed sight's middle.
constexpr int kNoseX = 320;
constexpr int kNoseY = 237;

struct Picture {
  std::vector<uint8_t> rgb = std::vector<uint8_t>(kWidth * kHeight * 3);
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * kWidth + x) * 3]; }
};

bool Hud(const uint8_t* p) { return p[1] >= p[0] + 60 && p[1] > 150 && p[2] >= p[0] + 10; }
bool Yellow(const uint8_t* p) { return p[0] > 180 && p[1] > 200 && p[2] < 140 && p[0] - p[2] > 70; }
bool Orange(const uint8_t* p) { return p[0] > 200 && p[1] < 120 && p[2] < 60; }
// The HUD adds its colour to the view: green (cyan over the sky), red while a missile closes in;
// the lock shows a target's box in that red. Added to the sky, the red brings red up to full and
// leaves it above green.
bool Red(const uint8_t* p) { return p[0] >= 245 && p[0] >= p[1] + 12; }
bool HudAny(const uint8_t* p) { return Hud(p) || Red(p); }

struct Rect {
  int x0, y0, x1, y1;
  bool Has(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
// The HUD's panels, which hold colours like the lock's and the arrow's: the weapon panel, the
// damage figure and its gauge, the kill count, the clock.
const Rect kPanels[] = {{400, 378, 640, 480}, {500, 268, 580, 372}, {585, 275, 635, 390},
                        {0, 430, 120, 480},   {30, 20, 120, 52}};
// The radar's face and the compass are round.
bool OnPanel(int x, int y) {
  for (const Rect& r : kPanels)
    if (r.Has(x, y)) return true;
  const int rx = x - 80, ry = y - 380, cx = x - 40, cy = y - 280;
  return rx * rx + ry * ry <= 66 * 66 || cx * cx + cy * cy <= 32 * 32;
}

struct Reading {
  int hud = 0;               // HUD pixels on the whole screen
  bool arrow = false;        // the target arrow shows
  double arrowAngle = 0;     // its direction, radians from up, positive to the right
  double arrowScore = 0;
  int red = 0;               // pixels in the HUD's red: the lock's box near the nose, or all
  bool hudRed = false;       // of the HUD while a missile closes in
  bool locked = false;
  bool low = false;          // the altitude reads two or three digits: below 100
  bool blip = false;         // an enemy on the radar
  double blipBearing = 0;    // radians, positive to the right
  double blipRange = 0;      // radar pixels
  bool terrain = false;
  double bank = 0;           // radians, from the pitch ladder's slope; positive: banked right
  int solidLines = 0;        // ladder lines above the horizon and below it
  int dashedLines = 0;
  int upright = 0;           // the ladder's ticks' votes: above 0 the right way up, below upside down
  bool NoseDown() const { return dashedLines >= 2 && solidLines == 0; }
  // The bank from the ladder's slope and ticks, -pi to pi: upside down is half a turn on.
  double Roll() const { return upright < 0 ? std::remainder(bank + kPi, 2 * kPi) : bank; }
};

// The arrow: a pale triangle laid half-transparent over the view, its middle 200 pixels from the
// screen's middle, 10 to 20 degrees of that ring wide. Along the ring it is an arc lighter than
// the ring just beside it on both sides, with sharp ends, where the sky's glow changes slowly.
void ReadArrow(const Picture& pic, bool previous, double previousAngle, Reading* r) {
  constexpr int kSteps = 720;
  double ring[kSteps];
  for (int t = 0; t < kSteps; ++t) {
    double s = 0;
    int n = 0;
    const double a = t * 2 * kPi / kSteps;
    for (int rho = 194; rho <= 206; rho += 3) {
      int x = static_cast<int>(std::lround(320 + rho * std::sin(a)));
      int y = static_cast<int>(std::lround(240 - rho * std::cos(a)));
      if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || OnPanel(x, y)) continue;
      const uint8_t* p = pic.At(x, y);
      s += std::min({p[0], p[1], p[2]});
      ++n;
    }
    ring[t] = n ? s / n : -1;
  }
  auto at = [&](int t) { return ring[((t % kSteps) + kSteps) % kSteps]; };
  double bestScore = -1000;
  int bestT = -1;
  for (int c = 0; c < kSteps; ++c) {
    for (int w = 8; w <= 20; w += 2) {
      // Samples under a panel are left out; most of the arc and some of each side must show.
      double in = 0, lo = 1e9, left = 0, right = 0;
      int nIn = 0, nLeft = 0, nRight = 0;
      for (int d = -w + 2; d <= w - 2; ++d) {
        double v = at(c + d);
        if (v < 0) continue;
        in += v;
        lo = std::min(lo, v);
        ++nIn;
      }
      for (int d = 2; d <= 7; ++d) {
        double a = at(c - w - d), b = at(c + w + d);
        if (a >= 0) left += a, ++nLeft;
        if (b >= 0) right += b, ++nRight;
      }
      if (2 * nIn < 2 * w - 3 || nLeft < 2 || nRight < 2) continue;
      in /= nIn;
      left /= nLeft;
      right /= nRight;
      // The whole arc above both sides, by its mean and by its darkest point.
      double score = std::min(in - std::max(left, right), 2 * (lo - std::max(left, right)));
      if (score > bestScore) {
        bestScore = score;
        bestT = c;
      }
    }
  }
  if (bestT < 0) return;
  r->arrowScore = bestScore;
  // A faint arc counts only where the arrow was a look before: the sky's brightest band along
  // the horizon can look like one.
  const double a0 = bestT * 2 * kPi / kSteps;
  const bool near = previous && std::fabs(std::remainder(a0 - previousAngle, 2 * kPi)) < 0.35;
  if (bestScore < 24 && !(near && bestScore >= 12)) return;
  r->arrow = true;
  r->arrowAngle = std::atan2(std::sin(a0), std::cos(a0));
}

// The lock: a target's box turns red near the nose; a HUD all red is the missile warning.
void ReadLock(const Picture& pic, Reading* r) {
  int nearNose = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // The aircraft's own engine glow, below the sight, is as red.
      if (OnPanel(x, y) || (x >= 220 && x < 420 && y >= 280) || !Red(pic.At(x, y))) continue;
      ++r->red;
      const int dx = x - kNoseX, dy = y - kNoseY;
      nearNose += dx * dx + dy * dy <= 130 * 130;
    }
  r->hudRed = r->red >= 1200;
  r->locked = !r->hudRed && nearNose >= 30;
}

// The altitude's digits, right-aligned in four places beside its box: the first place blank
// means below 100.
void ReadAltitude(const Picture& pic, Reading* r) {
  int n = 0;
  for (int y = 225; y <= 231; ++y)
    for (int x = 484; x <= 490; ++x) n += HudAny(pic.At(x, y));
  r->low = n == 0;
}

void ReadRadar(const Picture& pic, Reading* r) {
  double best = 1e9;
  for (int y = 318; y < 442; ++y)
    for (int x = 18; x < 142; ++x) {
      const uint8_t* p = pic.At(x, y);
      if (!Yellow(p) && !Orange(p)) continue;
      double dx = x - 80, dy = y - 380, d = dx * dx + dy * dy;
      if (d > 100 && d < best) {
        best = d;
        r->blip = true;
        r->blipBearing = std::atan2(dx, -dy);
        r->blipRange = std::sqrt(d);
      }
    }
}

// The bank: the angle along which the ladder's pixels in the middle gather in the fewest rows.
// Along that angle each ladder line is a heavy row: solid above the horizon, dashed below, so
// the lines seen tell whether the nose is up, level or down.
void ReadBank(const Picture& pic, Reading* r) {
  std::vector<std::pair<int, int>> px;
  for (int y = 90; y < 350; ++y)
    for (int x = 190; x < 450; ++x)
      if (HudAny(pic.At(x, y))) px.emplace_back(x - 320, y - 220);
  // Too few to tell (a bright cloud behind the ladder): taken as level.
  if (px.size() < 300) return;
  double bestScore = -1;
  int bestA = 0;
  std::vector<int> rows(2000);
  auto bin = [](int x, int y, double s, double c) { return static_cast<int>(std::floor((y * c - x * s) / 2)) + 1000; };
  for (int a = -85; a <= 85; a += 5) {
    const double t = a * kPi / 180, s = std::sin(t), c = std::cos(t);
    std::fill(rows.begin(), rows.end(), 0);
    for (auto [x, y] : px) {
      int b = bin(x, y, s, c);
      if (b >= 0 && b < 2000) ++rows[b];
    }
    double score = 0;
    for (int v : rows) score += static_cast<double>(v) * v;
    if (score > bestScore) {
      bestScore = score;
      bestA = a;
    }
  }
  // Lines falling to the right: the wings bank to the left.
  r->bank = -bestA * kPi / 180;
  const double t = bestA * kPi / 180, s = std::sin(t), c = std::cos(t);
  std::fill(rows.begin(), rows.end(), 0);
  for (auto [x, y] : px) {
    int b = bin(x, y, s, c);
    if (b >= 0 && b < 2000) ++rows[b];
  }
  for (int b = 1; b + 1 < 2000; ++b) {
    if (rows[b] < 40 || rows[b] < rows[b - 1] || rows[b] < rows[b + 1]) continue;
    // The line's pixels along it, in 3-pixel cells, and the runs they make.
    std::vector<char> cells(200, 0);
    for (auto [x, y] : px) {
      int pb = bin(x, y, s, c);
      if (pb < b - 1 || pb > b + 1) continue;
      int u = static_cast<int>(std::floor((x * c + y * s) / 3)) + 100;
      if (u >= 0 && u < 200) cells[u] = 1;
    }
    int runs = 0, first = -1, last = -1;
    for (int u = 0; u < 200; ++u) {
      if (!cells[u]) continue;
      if (u == 0 || !cells[u - 1]) ++runs;
      if (first < 0) first = u;
      last = u;
    }
    // A label or a tick is short.
    if (last - first < 25) continue;
    const bool dashed = runs >= 7, solid = runs <= 4;
    if (dashed) ++r->dashedLines;
    if (solid) ++r->solidLines;
    // The ticks at the line's ends point to the horizon: down from a solid line, up from a
    // dashed one, on the screen of an aircraft the right way up.
    const double lineV = (b - 1000) * 2 + 1;
    int down = 0, up = 0;
    for (auto [x, y] : px) {
      const double u = (x * c + y * s) / 3 + 100, v = y * c - x * s - lineV;
      if (!((u >= first - 1 && u < first + 3) || (u > last - 2 && u <= last + 1))) continue;
      if (v > 2.5 && v < 8) ++down;
      if (v < -2.5 && v > -8) ++up;
    }
    if ((solid || dashed) && std::abs(down - up) >= 4) r->upright += ((down > up) == solid) ? 1 : -1;
    b += 2;
  }
}

Reading Read(const Picture& pic, const Reading* before) {
  Reading r;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) r.hud += HudAny(pic.At(x, y));
  int dark = 0;
  for (int y = 60; y < 240; ++y)
    for (int x = 100; x < 540; ++x) {
      const uint8_t* p = pic.At(x, y);
      dark += p[0] + p[1] + p[2] < 270;
    }
  r.terrain = dark >= 12000;
  ReadArrow(pic, before && before->arrow, before ? before->arrowAngle : 0, &r);
  ReadLock(pic, &r);
  ReadAltitude(pic, &r);
  ReadRadar(pic, &r);
  ReadBank(pic, &r);
  return r;
}

std::string Describe(const Reading& r) {
  char s[256];
  std::snprintf(s, sizeof s,
                "hud %d arrow %s %.0f (%.0f) red %d%s%s low %d radar %s %.0f %.0f terrain %d bank %.0f lines %d/%d up %d", r.hud,
                r.arrow ? "yes" : "no", r.arrowAngle * 180 / kPi, r.arrowScore, r.red, r.locked ? " locked" : "",
                r.hudRed ? " warning" : "", r.low, r.blip ? "yes" : "no", r.blipBearing * 180 / kPi, r.blipRange, r.terrain, r.bank * 180 / kPi, r.solidLines, r.dashedLines, r.upright);
  return s;
}

bool LoadPpm(const char* path, Picture* pic) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  f >> magic >> w >> h >> max;
  f.get();
  if (magic != "P6" || w != kWidth || h != kHeight || max != 255) return false;
  f.read(reinterpret_cast<char*>(pic->rgb.data()), static_cast<std::streamsize>(pic->rgb.size()));
  return static_cast<bool>(f);
}

void SavePpm(const std::string& path, const Picture& pic) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << kWidth << " " << kHeight << "\n255\n";
  f.write(reinterpret_cast<const char*>(pic.rgb.data()), static_cast<std::streamsize>(pic.rgb.size()));
}

int g_xError = 0;
int OnXError(Display*, XErrorEvent* e) {
  g_xError = e->error_code;
  return 0;
}

bool Grab(Display* dpy, Window win, Picture* pic) {
  g_xError = 0;
  XImage* img = XGetImage(dpy, win, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  XSync(dpy, False);
  if (!img || g_xError) {
    if (img) XDestroyImage(img);
    return false;
  }
  auto shift = [](unsigned long m) {
    int s = 0;
    while (m && !(m & 1)) {
      m >>= 1;
      ++s;
    }
    return s;
  };
  const int rs = shift(img->red_mask), gs = shift(img->green_mask), bs = shift(img->blue_mask);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      uint8_t* o = &pic->rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      o[0] = static_cast<uint8_t>((p & img->red_mask) >> rs);
      o[1] = static_cast<uint8_t>((p & img->green_mask) >> gs);
      o[2] = static_cast<uint8_t>((p & img->blue_mask) >> bs);
    }
  XDestroyImage(img);
  return true;
}

// The keys the pilot works, held or let go each look.
enum Key { kUp, kDown, kLeft, kRight, kMissile, kGun, kKeyCount };
const KeySym kKeySyms[kKeyCount] = {XK_Up, XK_Down, XK_Left, XK_Right, XK_z, XK_x};
const char kKeyNames[kKeyCount] = {'U', 'D', 'L', 'R', 'Z', 'X'};

struct Keys {
  Display* dpy;
  bool held[kKeyCount] = {};
  void Set(const bool* want) {
    for (int k = 0; k < kKeyCount; ++k) {
      if (want[k] == held[k]) continue;
      XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, kKeySyms[k]), want[k] ? True : False, CurrentTime);
      held[k] = want[k];
    }
    XFlush(dpy);
  }
};

// The stick's roll, on and off: it goes on turning a while after the key is let go, so the pilot
// acts on where the bank will be a look on.
struct Roller {
  double last = 10;
  void Roll(bool* k, double phi, double band) {
    double rate = last < 9 ? phi - last : 0;
    if (rate > kPi) rate -= 2 * kPi;
    if (rate < -kPi) rate += 2 * kPi;
    last = phi;
    double ahead = phi + 2 * rate;
    if (ahead > band) k[kRight] = true;
    if (ahead < -band) k[kLeft] = true;
  }
  void Reset() { last = 10; }
};

double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int Fly(Window win, double seconds, const std::string& logDir) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "screen_pilot: no X display\n");
    return 2;
  }
  XSetErrorHandler(OnXError);
  int ev, er, major, minor;
  if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor)) {
    std::fprintf(stderr, "screen_pilot: the X server has no XTEST\n");
    return 2;
  }
  XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
  Keys keys{dpy};
  Roller roller;
  std::FILE* log = logDir.empty() ? nullptr : std::fopen((logDir + "/pilot.log").c_str(), "a");
  const double start = Seconds();
  double lastMissile = -10, lastShot = -10, lastArrow = -10, lastLook = 0, diving = 0, hudSeen = start;
  double lastArrowScore = 0, lastArrowAngle = 0, aimSince = -1;
  // SCREEN_PILOT_SHOT names a picture to keep of the first lock: a battle as a player sees it.
  const char* shot = std::getenv("SCREEN_PILOT_SHOT");
  if (shot && !*shot) shot = nullptr;
  bool shotTaken = false;
  bool recovering = false;
  int missiles = 0, looks = 0, failures = 0;
  Picture pic;
  Reading before;
  std::vector<Picture> recent(logDir.empty() ? 0 : 20);
  double recentTime[20] = {};
  int recentCount = 0;
  const long stamp = static_cast<long>(std::time(nullptr));
  int result = 3;
  while (Seconds() - start < seconds) {
    const double now = Seconds() - start;
    if (!Grab(dpy, win, &pic)) {
      if (++failures > 50) {
        std::fprintf(stderr, "screen_pilot: the window cannot be read\n");
        result = 2;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    failures = 0;
    ++looks;
    Reading r = Read(pic, &before);
    // No tick seen: the way up stays as it was.
    if (r.upright == 0) r.upright = before.upright > 0 ? 1 : before.upright < 0 ? -1 : 0;
    bool k[kKeyCount] = {};
    if (r.hud < 1500) {
      // No HUD: the battle is over, or a frame fell between; let go and wait.
      keys.Set(k);
      if (Seconds() - hudSeen > 1.5) {
        result = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    hudSeen = Seconds();
    const char* mode = "level";
    // A plain arrow missed for a look or two is still there: the one seen before stands.
    if (!r.arrow && before.arrow && lastArrowScore >= 40 && now - lastArrow < 0.25) {
      r.arrow = true;
      r.arrowAngle = lastArrowAngle;
    } else if (r.arrow) {
      lastArrow = now;
      lastArrowScore = r.arrowScore;
      lastArrowAngle = r.arrowAngle;
      aimSince = -1;
    }
    before = r;
    // Diving for long, low, or dark ground filling the view: wings level, then climb till the
    // nose is above the horizon again.
    diving = r.NoseDown() ? diving + (now - lastLook) : 0;
    lastLook = now;
    if (r.terrain || r.low || diving > 2.5) recovering = true;
    if (r.solidLines >= 2 && !r.terrain && !r.low) recovering = false;
    if (recovering) {
      mode = "ground";
      roller.Roll(k, -r.Roll(), 0.12);
      if (std::fabs(r.Roll()) < 0.5) k[kDown] = true;
    } else if (r.arrow) {
      // The target (or the way back) off the nose: roll it above the wings and pull to it.
      mode = "arrow";
      roller.Roll(k, r.arrowAngle, 0.12);
      if (std::fabs(r.arrowAngle) < 0.7) k[kDown] = true;
    } else if (now - lastArrow < 4) {
      // The arrow faded a moment ago: the target lies within the lock's reach of the nose.
      mode = "aim";
      roller.Reset();
      if (aimSince < 0) aimSince = now;
      if (r.locked && shot && !shotTaken) {
        SavePpm(shot, pic);
        shotTaken = true;
      }
      // Under the missile warning the lock's red cannot be told from the HUD's: a missile once
      // the target has sat in front for a second, time enough to lock.
      if ((r.locked || (r.hudRed && now - aimSince >= 1)) && now - lastMissile >= 1.5) {
        k[kMissile] = true;
        lastMissile = now;
        ++missiles;
      }
      k[kGun] = std::fmod(now, 1.0) < 0.5;
    } else if (r.blip && std::fabs(r.blipBearing) > 0.5) {
      // Only the radar shows it: a banked turn towards its bearing.
      mode = "radar";
      const double want = std::clamp(r.blipBearing * 1.5, -1.0, 1.0);
      roller.Roll(k, want - r.Roll(), 0.15);
      if (std::fabs(r.Roll()) > 0.3 && std::fabs(r.Roll()) < 1.6 && r.Roll() * want > 0) k[kDown] = true;
    } else {
      roller.Roll(k, -r.Roll(), 0.15);
      if (r.locked && now - lastMissile >= 1.5) {
        k[kMissile] = true;
        lastMissile = now;
        ++missiles;
      }
    }
    keys.Set(k);
    if (log) {
      std::string held;
      for (int i = 0; i < kKeyCount; ++i)
        if (k[i]) held += kKeyNames[i];
      std::fprintf(log, "%.2f %s keys %s %s\n", now, mode, held.c_str(), Describe(r).c_str());
      // The last ten seconds' pictures, every half second, kept for the log.
      if (now - lastShot >= 0.5) {
        recent[recentCount % 20] = pic;
        recentTime[recentCount % 20] = now;
        ++recentCount;
        lastShot = now;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  bool none[kKeyCount] = {};
  keys.Set(none);
  const double flown = Seconds() - start;
  std::printf("screen_pilot: %s after %.0f s, %d looks, %d missiles\n",
              result == 0 ? "the HUD went away" : result == 3 ? "time up" : "stopped", flown, looks, missiles);
  if (log) {
    std::fprintf(log, "end %s\n", result == 0 ? "hud gone" : "stopped");
    std::fclose(log);
    for (int i = std::max(0, recentCount - 20); i < recentCount; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/look-%ld-%05d.ppm", stamp, static_cast<int>(recentTime[i % 20] * 10));
      SavePpm(logDir + name, recent[i % 20]);
    }
  }
  XCloseDisplay(dpy);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--look") == 0) {
    Picture pic;
    if (!LoadPpm(argv[2], &pic)) {
      std::fprintf(stderr, "screen_pilot: %s is not a 640 x 480 P6 picture\n", argv[2]);
      return 2;
    }
    std::printf("%s\n", Describe(Read(pic, nullptr)).c_str());
    return 0;
  }
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: screen_pilot WINDOW SECONDS [LOG_DIR] | --look FILE.ppm\n");
    return 2;
  }
  const Window win = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  const double seconds = std::atof(argv[2]);
  return Fly(win, seconds, argc == 4 ? argv[3] : "");
}
