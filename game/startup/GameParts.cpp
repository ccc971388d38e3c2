#include "game/startup/GameParts.h"

#include "battle/world/BattlePart.h"
#include "game/briefing/Briefing.h"
#include "game/editor/Editor.h"
#include "game/frame/FrameStep.h"
#include "game/options/OptionPart.h"
#include "game/sortie/SortiePart.h"
#include "game/title/TitlePart.h"

namespace {

int32_t BriefingFrame() { return g_Briefing.Frame(); }
int32_t SortieFrame() { return g_SortiePart.Frame(); }
// The rate the frame step settled on for this frame: the battle runs 60 / rate steps per frame.
int32_t BattleFrame() { return g_BattlePart.Frame(g_FrameRate); }
int32_t EditorFrame() { return g_Editor.Frame(); }

}  // namespace

void RegisterGameParts() {
  SetPartRoutine(kPartTitle, TitlePartFrame);
  SetPartRoutine(kPartOptions, OptionPartFrame);
  SetPartRoutine(kPartBriefing, BriefingFrame);
  SetPartRoutine(kPartSortie, SortieFrame);
  SetPartRoutine(kPartBattle, BattleFrame);
  SetPartRoutine(kPartEditor, EditorFrame);
}
