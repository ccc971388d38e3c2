// The script commands that shape the battle around the units: the event layer, fades, the
// camera, fog and weather, rewards and the print list.
#include <cstdio>
#include <cstring>

#include "battle/data/PackageDefs.h"
#include "battle/script/Script.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "engine/graphics/Graphics.h"
#include "engine/map/Map.h"
#include "engine/sound/Sound.h"

// ---- event layer, fade and camera ----

void CScript::CmdEvent() {
  const char* word = Tok(1);
  // The operand may be a number or a word: LiteralInt supplies the mode first, then ON replaces it
  // with 1 and OFF with 0.
  int32_t mode = LiteralInt(1);
  if (!std::strcmp(word, "ON")) mode = 1;
  if (!std::strcmp(word, "OFF")) mode = 0;
  // Sound is stopped on a switch in either direction, before the battle takes the new mode.
  g_Sound.Stop(-1, -1);
  g_BattlePart.SetEventMode(mode);
  if (mode != 0)
    missionLog.Printf(0, "MSG-> イベントモードへ移行：{%s}\n", Src());
  else
    missionLog.Printf(0, "MSG-> 戦闘モードへ移行：{%s}\n", Src());
}

void CScript::CmdSetFade() {
  if (eventMode_ != -1) g_BattlePart.SetFade(LiteralInt(1), LiteralInt(2), LiteralInt(3));
}

// While eventMode_ is -1 no fade is started, yet regs[0] still receives 16, the same number that
// SetFade is given.
void CScript::CmdFadeIn() {
  if (eventMode_ != -1) g_BattlePart.SetFade(255, 0, 16);
  Frame().regs[0] = 16;
}

void CScript::CmdFadeOut() {
  if (eventMode_ != -1) g_BattlePart.SetFade(0, 255, 16);
  Frame().regs[0] = 16;
}

void CScript::CmdViewMode() {
  static const struct {
    const char* word;
    int32_t mode;
  } kModes[] = {{"FIXED", 20}, {"LONG", 21}, {"SHORT", 22}, {"SIDE", 23}, {"ROUND", 24}, {"FLIGHT", -1}};
  // The match is exact and case-sensitive. An unknown word is logged and ends in mode -1, the same
  // mode as FLIGHT.
  for (const auto& m : kModes) {
    if (!std::strcmp(m.word, Tok(1))) {
      g_BattlePart.SetViewMode(m.mode);
      return;
    }
  }
  missionLog.Printf(0, "ERR-> 不正なパラメータ指定[%s]：{%s}\n", Tok(1), Src());
  g_BattlePart.SetViewMode(-1);
}

void CScript::CmdCamFocus() {
  // FirstInLayer gives a negative index when it finds no unit. Both ends must be found before
  // units is indexed; otherwise the focus is left as it was.
  int a = FirstInLayer(LabelOperand(1)), b = FirstInLayer(LabelOperand(2));
  if (a >= 0 && b >= 0) g_BattlePart.SetCameraFocus(&g_BattlePart.units[a], &g_BattlePart.units[b]);
}

void CScript::CmdCamZoom() { g_BattlePart.SetCameraZoom(-1, LiteralInt(1)); }

void CScript::CmdSetUg() { g_BattlePart.ugSetting = LiteralInt(1); }
void CScript::CmdDestroyView() { g_BattlePart.destroyView = LiteralInt(1); }
void CScript::CmdSetHeightStall() { g_BattlePart.stallHeight = LiteralInt(1); }
void CScript::CmdSetHeightOffset() { g_BattlePart.heightOffset = LiteralInt(1); }

void CScript::CmdFogColor() {
  // A negative red selects the map's tile colour for the fog. Otherwise the three are packed as
  // red, green, blue: 255, 128, 0 gives 0xFF8000. ApplyColour receives the raw values, including
  // the negative red.
  int32_t r = LiteralInt(3), g = LiteralInt(4), b = LiteralInt(5);
  uint32_t colour =
      r < 0 ? g_Map.GetTileColour()
            : static_cast<uint32_t>(r) * 65536u + static_cast<uint32_t>(g) * 256u + static_cast<uint32_t>(b);
  g_Graphics.SetFog(static_cast<float>(LiteralInt(1)), static_cast<float>(LiteralInt(2)), colour);
  g_Map.ApplyColour(r, g, b);
}

void CScript::CmdRainAlpha() {
  int32_t a = LiteralInt(1);
  for (CObject3D& s : g_BattlePart.weatherSprites) s.SetColor(-1, -1, -1, a);
}

// ---- rewards ----

void CScript::CmdProvideWeapon() {
  int32_t d = LiteralInt(1);
  // The number indexes g_UnitDefinitions in the message below, so only 1 to 255 may pass this
  // test.
  if (d <= 0 || d >= 256) {
    missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(1), Src());
    return;
  }
  g_BattlePart.ProvideWeapon(d);
  missionLog.Printf(0, "MSG-> UNIT番号%d[%s]を入手：{%s}\n", d, g_UnitDefinitions[d].name, Src());
}

void CScript::CmdSupplyWeapon() { g_BattlePart.units[0].RefillAndLaunch(LiteralInt(1)); }

void CScript::CmdSupplyDamage() {
  CUnit& p = g_BattlePart.units[0];
  int32_t percent = LiteralInt(1);
  // Beyond a full repair or a full loss the result is the same; the clamp keeps it in range.
  if (percent > 100) percent = 100;
  if (percent < -100) percent = -100;
  // At a ratio of zero nothing is applied, so supplying cannot bring back a unit that has no hit
  // points left.
  if (p.GetHpRatio() != 0) p.AddHpPercent(percent);
}

// ---- screen print ----

void CScript::CmdSetPrintList() {
  PrintListEntry* free = nullptr;
  for (PrintListEntry& e : g_BattlePart.printList) {
    // A null variable marks an entry as free. When every entry is taken the command is dropped
    // without a message.
    if (!e.variable) {
      free = &e;
      break;
    }
  }
  if (!free) return;
  free->x = SaturateToInt(CoordOperand(1));
  free->y = SaturateToInt(CoordOperand(2));
  const char* caption = Tok(3);
  // The caption must fit with its terminator; a longer one is not copied and the entry keeps its
  // earlier text.
  if (std::strlen(caption) < sizeof free->text) std::strcpy(free->text, caption);
  const char* v = Tok(4);
  // Setting the variable is what claims the entry. With any other first letter it stays free, and
  // the next command writes over the position and caption.
  if (v[0] == 'R' || v[0] == 'F' || v[0] == 'C') free->variable = Variable(v, true);
}
