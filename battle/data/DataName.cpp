/*
 * Screens file names that come from data before they are used and finds where a name's folder part
 * ends; null and empty names pass, so a caller that needs a file must test for them.
 */
#include "battle/data/DataName.h"

#include "engine/log/LogSystem.h"
#include "platform/system/Encoding.h"
#include "platform/system/Path.h"

bool AcceptDataName(const char* name) {
  if (!name || name[0] == 0) return true;
  if (platform::IsConfinedName(name)) return true;
  g_Log.Printf(10, "\"%s\"はゲームフォルダの外を指すため使用しません。\n", name);
  return false;
}

size_t FolderPartLength(const char* name) {
  size_t folder = 0;
  for (size_t i = 0; name[i] != 0; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (platform::IsSjisLead(c) && name[i + 1] != 0) {
      ++i;
    } else if (c == '\\' || c == '/' || c == ':') {
      folder = i + 1;
    }
  }
  return folder;
}
