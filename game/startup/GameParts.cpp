#include "game/startup/GameParts.h"

#include "battle/world/BattlePart.h"
#include "engine/log/LogSystem.h"
#include "game/frame/FrameStep.h"
#include "game/options/OptionPart.h"
#include "game/title/TitlePart.h"

namespace {

// A screen that is not in this build: the game goes back to the title instead of an empty frame.
int32_t MissingPart() {
  g_Log.Printf(1, "この画面(パート%d)はまだありません。タイトルに戻ります。\n", g_PartCode);
  return kPartTitle;
}

int32_t BattlePartFrame() { return g_BattlePart.Frame(); }

}  // namespace

void RegisterGameParts() {
  SetPartRoutine(kPartTitle, TitlePartFrame);
  SetPartRoutine(kPartOptions, OptionPartFrame);
  SetPartRoutine(kPartBriefing, MissingPart);
  SetPartRoutine(kPartSortie, MissingPart);
  SetPartRoutine(kPartBattle, BattlePartFrame);
  SetPartRoutine(kPartEditor, MissingPart);
}
