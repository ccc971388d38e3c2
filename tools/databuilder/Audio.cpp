/*
 * Synthesises sounds from tones and noise and encodes them as wave data, with no recorded input.
 * GenerateSound picks a maker by its first argument: Effect for a numbered slot, Theme for music,
 * Voice for radio speech. The maker sizes a Sound, layers tones and noise into it and ends with
 * Normalise; GenerateSound then hands the result to EncodeWave. Noise seeds are constants,
 * counters or derived from the slot or the caller's seed, so the same arguments repeat the same
 * steps.
 */
#include "tools/databuilder/Audio.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "tools/databuilder/Sound.h"

namespace databuilder {
namespace {

constexpr int kRate = 22050;

// Equal-tempered pitch in semitones from A at 440 Hz: Note(12) is 880, Note(-12) is 220 and
// Note(3) is about 523.
float Note(int semitone) { return 440.0f * std::pow(2.0f, static_cast<float>(semitone) / 12.0f); }

// Effect sounds by slot; the comment names what plays the slot.
bool Effect(int slot, std::unique_ptr<Sound>& s) {
  // Must run before a case adds anything, since s holds no Sound until then. A slot without a case
  // leaves s as it was and returns false.
  auto make = [&](float seconds) { s = std::make_unique<Sound>(kRate, 1, seconds); };
  switch (slot) {
    case 1:  // decide
      make(0.18f);
      AddTone(*s, Wave::Square, 0, 0.07f, Note(3), Note(3), 0.5f, 0.002f, 0.02f);
      AddTone(*s, Wave::Square, 0.07f, 0.11f, Note(10), Note(10), 0.5f, 0.002f, 0.06f);
      break;
    case 2:  // cancel
      make(0.2f);
      AddTone(*s, Wave::Square, 0, 0.2f, Note(0), Note(-7), 0.5f, 0.002f, 0.1f);
      break;
    case 3:  // close, back
      make(0.12f);
      AddTone(*s, Wave::Triangle, 0, 0.12f, Note(7), Note(2), 0.6f, 0.002f, 0.08f);
      break;
    case 4:  // refused
      make(0.3f);
      AddTone(*s, Wave::Square, 0, 0.3f, 110, 100, 0.5f, 0.005f, 0.05f);
      AddTone(*s, Wave::Square, 0, 0.3f, 117, 105, 0.4f, 0.005f, 0.05f);
      break;
    case 5:  // cursor move
      make(0.05f);
      AddTone(*s, Wave::Square, 0, 0.05f, Note(15), Note(15), 0.35f, 0.001f, 0.03f);
      break;
    case 6:  // page turn
      make(0.08f);
      AddTone(*s, Wave::Triangle, 0, 0.08f, Note(12), Note(19), 0.5f, 0.001f, 0.04f);
      break;
    case 7:
    case 8:
    case 9:
    case 10: {  // engine layers: rumble, whine, roar, afterburner (loops)
      make(1.0f);
      // The sine below runs at one and a half times this, a fifth higher: slot 7 pairs 55 Hz with
      // 82.5, slot 8 pairs 880 with 1320.
      float base = slot == 7 ? 55.0f : slot == 8 ? 880.0f : slot == 9 ? 110.0f : 70.0f;
      AddTone(*s, Wave::Saw, 0, 1.0f, base, base, 0.3f, 0, 0);
      AddTone(*s, Wave::Sine, 0, 1.0f, base * 1.5f, base * 1.5f, 0.2f, 0, 0);
      AddNoise(*s, 0, 1.0f, slot == 10 ? 0.5f : 0.15f, slot == 10 ? 0.5f : 0.15f, slot == 8 ? 0.2f : 0.6f, 0, 0,
               70u + static_cast<uint32_t>(slot));
      MakeLoop(*s, 0.1f);
      break;
    }
    case 11:  // impact on the ground
      make(0.5f);
      AddNoise(*s, 0, 0.5f, 0.2f, 0.02f, 1.0f, 0.002f, 0.4f, 11);
      AddTone(*s, Wave::Sine, 0, 0.4f, 90, 40, 0.8f, 0.002f, 0.3f);
      break;
    case 12:
    case 13:
    case 36: {  // explosion, distant boom, thunder flash
      float len = slot == 12 ? 1.4f : slot == 13 ? 0.9f : 2.0f;
      make(len);
      AddNoise(*s, 0, len, slot == 13 ? 0.1f : 0.35f, 0.01f, 1.0f, 0.003f, len * 0.8f,
               12u + static_cast<uint32_t>(slot));
      AddTone(*s, Wave::Sine, 0, len * 0.6f, 70, 28, 0.9f, 0.003f, len * 0.5f);
      break;
    }
    case 14:
    case 15:
    case 16:  // bullet hits
      make(0.12f);
      AddNoise(*s, 0, 0.12f, 0.9f, 0.2f, 1.0f, 0.0005f, 0.1f, 14u + static_cast<uint32_t>(slot));
      AddTone(*s, Wave::Square, 0, 0.05f, 1200.0f + 300.0f * static_cast<float>(slot - 14), 600, 0.3f, 0.0005f, 0.04f);
      break;
    case 17:  // flak burst
      make(0.6f);
      AddNoise(*s, 0, 0.6f, 0.6f, 0.05f, 1.0f, 0.001f, 0.5f, 17);
      break;
    case 18:  // seeker tone (loop)
      make(0.4f);
      AddTone(*s, Wave::Sine, 0, 0.2f, 900, 900, 0.5f, 0.005f, 0.01f);
      break;
    case 19:  // lock tone (loop)
      make(0.2f);
      AddTone(*s, Wave::Square, 0, 0.2f, 1400, 1400, 0.4f, 0, 0);
      break;
    case 20:  // enemy in firing position (loop)
      // The beeps start 0.25 s apart in a 0.5 s sound, so the gap before the repeat equals the gap
      // between them and the rhythm stays even.
      make(0.5f);
      AddTone(*s, Wave::Square, 0, 0.12f, 700, 700, 0.4f, 0.002f, 0.01f);
      AddTone(*s, Wave::Square, 0.25f, 0.12f, 700, 700, 0.4f, 0.002f, 0.01f);
      break;
    case 21:  // incoming missile (loop)
      make(0.3f);
      AddTone(*s, Wave::Square, 0, 0.15f, 1800, 1800, 0.4f, 0.001f, 0.005f);
      AddTone(*s, Wave::Square, 0.15f, 0.15f, 1200, 1200, 0.4f, 0.001f, 0.005f);
      break;
    case 22:  // damage alarm
      make(0.5f);
      AddTone(*s, Wave::Saw, 0, 0.5f, 500, 300, 0.5f, 0.005f, 0.05f);
      break;
    case 23:  // weapon ready
      make(0.1f);
      AddTone(*s, Wave::Sine, 0, 0.1f, 2000, 2000, 0.4f, 0.001f, 0.08f);
      break;
    case 24:  // release (bombs at a low frequency)
      make(0.25f);
      AddNoise(*s, 0, 0.05f, 0.3f, 0.1f, 0.8f, 0.001f, 0.04f, 24);
      AddTone(*s, Wave::Sine, 0, 0.2f, 180, 90, 0.7f, 0.001f, 0.15f);
      break;
    case 25:  // missile launch
      make(1.2f);
      AddNoise(*s, 0, 1.2f, 0.5f, 0.15f, 1.0f, 0.01f, 0.9f, 25);
      break;
    case 26:
    case 27:
    case 28:
    case 29:
    case 31:
    case 32: {  // guns and cannons
      float len = slot == 27 || slot == 28 ? 0.35f : 0.15f;
      make(len);
      AddNoise(*s, 0, len, 0.7f, 0.1f, 1.0f, 0.0005f, len * 0.8f, 26u + static_cast<uint32_t>(slot));
      AddTone(*s, Wave::Sine, 0, len * 0.7f, slot == 27 ? 120.0f : 220.0f, 60, 0.6f, 0.0005f, len * 0.5f);
      break;
    }
    case 30:  // briefing chime
      make(0.6f);
      AddTone(*s, Wave::Sine, 0, 0.6f, Note(12), Note(12), 0.4f, 0.002f, 0.5f);
      AddTone(*s, Wave::Sine, 0.08f, 0.52f, Note(19), Note(19), 0.3f, 0.002f, 0.45f);
      break;
    case 37:  // gear and hatch
      make(0.4f);
      AddTone(*s, Wave::Saw, 0, 0.4f, 80, 140, 0.4f, 0.02f, 0.1f);
      break;
    case 38:  // beam
      make(0.5f);
      AddTone(*s, Wave::Saw, 0, 0.5f, 1500, 300, 0.5f, 0.002f, 0.3f);
      break;
    case 39:  // laser
      make(0.3f);
      AddTone(*s, Wave::Square, 0, 0.3f, 3000, 800, 0.4f, 0.001f, 0.2f);
      break;
    case 40:  // title and network notice
      make(0.8f);
      // Four notes, each 4 semitones above the last, start 0.1 s apart. The last runs from 0.3 s
      // to 0.8 s, exactly the length made above, so a fifth would need a longer sound.
      for (int i = 0; i < 4; ++i)
        AddTone(*s, Wave::Triangle, 0.1f * static_cast<float>(i), 0.5f, Note(3 + 4 * i), Note(3 + 4 * i), 0.3f, 0.003f,
                0.3f);
      break;
    default: return false;
  }
  Normalise(*s, 0.8f);
  return true;
}

// A looping theme: bass, pad chords, an arpeggio and drums over a chord progression.
Sound Theme(const std::string& name) {
  // Any other name, not just mission, gets the mission's tempo, roots and minor third; no name is
  // refused.
  const bool title = name == "title", briefing = name == "briefing", select = name == "select";
  const float bpm = title ? 120.0f : briefing ? 90.0f : select ? 108.0f : 140.0f;
  const float beat = 60.0f / bpm;
  // The root tables below hold one entry per bar, so a larger count would read past their ends.
  const int bars = 8;
  // At four beats a bar, the title's 0.5 s beats give 16 s. The 0.25 s added to the buffer is the
  // span passed to MakeLoop at the end, so the two must change together.
  const float length = beat * 4 * static_cast<float>(bars);
  Sound s(kRate, 2, length + 0.25f);
  // Chord roots in semitones from A; minor chords for the mission.
  const int titleRoots[] = {-9, -4, -7, -2, -9, -4, -5, -5};
  const int missionRoots[] = {-12, -12, -8, -10, -12, -12, -7, -5};
  const int briefRoots[] = {-9, -5, -7, -4, -9, -5, -2, -4};
  const int selectRoots[] = {-7, -3, -5, -10, -7, -3, -2, -2};
  const int* roots = title ? titleRoots : briefing ? briefRoots : select ? selectRoots : missionRoots;
  // Semitones from the root to the middle note of the chord: 4 is major, for title and select; 3
  // is minor, for the briefing as well as the mission.
  const int third = title || select ? 4 : 3;
  uint32_t seed = 1;
  for (int bar = 0; bar < bars; ++bar) {
    float t0 = static_cast<float>(bar) * beat * 4;
    int r = roots[bar];
    for (int k : {0, third, 7})
      AddTone(s, Wave::Triangle, t0, beat * 4, Note(r + k), Note(r + k), 0.12f, 0.2f, 0.3f, 1, -0.3f);
    for (int b = 0; b < 8; ++b) {
      float t = t0 + static_cast<float>(b) * beat / 2;
      AddTone(s, Wave::Saw, t, beat / 2, Note(r - 12), Note(r - 12), 0.25f, 0.005f, 0.08f);
      if (!briefing) {
        // Indexed by the half-beat step b, so it needs eight offsets. In the first title bar r is
        // -9, so step 0 plays Note(3), about 523 Hz. Each note lasts nine tenths of its step,
        // which separates it from the next.
        const int arp[] = {0, 7, 12, third + 12, 7, 12, 19, 12};
        AddTone(s, Wave::Square, t, beat / 2 * 0.9f, Note(r + arp[b] + 12), Note(r + arp[b] + 12), 0.06f, 0.003f, 0.1f,
                1, 0.4f);
      }
    }
    // A falling low tone marks the beat, noise the second and fourth beats, and a short tick each
    // half beat between. The briefing keeps the ticks and the low tone on its first and third
    // beats. Counting seed up gives each noise hit its own seed.
    for (int b = 0; b < 4; ++b) {
      float t = t0 + static_cast<float>(b) * beat;
      if (!briefing || b % 2 == 0) AddTone(s, Wave::Sine, t, 0.18f, 120, 45, 0.6f, 0.001f, 0.15f);
      if (b % 2 == 1 && !briefing) AddNoise(s, t, 0.15f, 0.6f, 0.3f, 0.35f, 0.001f, 0.12f, seed++);
      AddNoise(s, t + beat / 2, 0.05f, 0.95f, 0.95f, 0.12f, 0.001f, 0.04f, seed++);
    }
  }
  MakeLoop(s, 0.25f);
  Normalise(s, 0.7f);
  return s;
}

// Radio chatter: a squelch, a buzzing voice-like band with syllable rhythm, a squelch.
Sound Voice(uint32_t seed, float seconds) {
  Sound s(kRate, 1, seconds);
  AddNoise(s, 0, 0.12f, 0.9f, 0.9f, 0.4f, 0.001f, 0.05f, seed);
  float t = 0.15f;
  uint32_t r = seed;
  // A syllable lasts at most 0.19 s, so one that starts before this limit ends at least 0.11 s
  // before the sound does. With t starting at 0.15, a sound of 0.45 s or less gets no syllables.
  while (t < seconds - 0.3f) {
    // One step supplies the length, pitch, noise seed and pause of a syllable. The shifts skip the
    // lowest bits, which repeat quickly in this kind of generator.
    r = r * 1103515245u + 12345u;
    float syl = 0.08f + static_cast<float>((r >> 16) % 100) / 900.0f;
    float pitch = 110.0f + static_cast<float>((r >> 8) % 40);
    AddTone(s, Wave::Saw, t, syl, pitch, pitch * 0.92f, 0.35f, 0.01f, 0.03f);
    AddTone(s, Wave::Sine, t, syl, pitch * 6.0f, pitch * 5.0f, 0.15f, 0.01f, 0.03f);
    AddNoise(s, t, syl, 0.5f, 0.5f, 0.05f, 0.005f, 0.02f, r);
    t += syl + (((r >> 4) % 7) == 0 ? 0.2f : 0.03f);
  }
  AddNoise(s, seconds - 0.15f, 0.15f, 0.9f, 0.9f, 0.4f, 0.001f, 0.05f, seed + 1);
  AddNoise(s, 0, seconds, 0.9f, 0.9f, 0.03f, 0.01f, 0.01f, seed + 2);
  Normalise(s, 0.7f);
  return s;
}

}  // namespace

bool GenerateSound(const std::vector<std::string>& args, std::vector<uint8_t>& out, std::string& error) {
  const std::string kind = args.empty() ? "" : args[0];
  if (kind == "se" && args.size() > 1) {
    std::unique_ptr<Sound> s;
    // atoi reads text that is not a number as 0, and slot 0 has no case, so such an argument is
    // refused here too.
    if (!Effect(std::atoi(args[1].c_str()), s)) {
      error = "no effect for slot " + args[1];
      return false;
    }
    out = EncodeWave(*s);
    return true;
  }
  if (kind == "music" && args.size() > 1) {
    out = EncodeWave(Theme(args[1]));
    return true;
  }
  if (kind == "voice" && args.size() > 2) {
    out = EncodeWave(
        Voice(static_cast<uint32_t>(std::atoi(args[1].c_str())), static_cast<float>(std::atof(args[2].c_str()))));
    return true;
  }
  // A known kind with too few arguments also ends here. Extra arguments are ignored.
  error = "no such sound";
  return false;
}

}  // namespace databuilder
