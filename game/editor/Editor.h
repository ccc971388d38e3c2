#pragma once
// The enemy-placement editor of a user mission. The title chooses the mission and whether it is
// edited or flown.
#include <cstdint>

class CMission;

class CEditor {
 public:
  int32_t editFlag = 0;         // 1: the title's choice opens the editor
  CMission* mission = nullptr;  // the user mission being edited
};

extern CEditor g_Editor;
