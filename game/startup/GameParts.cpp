#include "game/startup/GameParts.h"

#include "game/briefing/Briefing.h"
#include "game/editor/Editor.h"
#include "game/frame/FrameStep.h"
#include "game/sortie/SortiePart.h"

namespace {

int32_t BriefingFrame() { return g_Briefing.Frame(); }
int32_t SortieFrame() { return g_SortiePart.Frame(); }
int32_t EditorFrame() { return g_Editor.Frame(); }

}  // namespace

void RegisterGameParts() {
  SetPartRoutine(kPartBriefing, BriefingFrame);
  SetPartRoutine(kPartSortie, SortieFrame);
  SetPartRoutine(kPartEditor, EditorFrame);
}
