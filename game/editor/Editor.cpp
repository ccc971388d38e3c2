#include "game/editor/Editor.h"

CEditor g_Editor;
