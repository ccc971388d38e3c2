/*
 * Fetches resource bytes and records who frees them: a plain file's block goes into ownedFile,
 * which the destructor releases, while archive data leaves ownedFile null. The data pointer must
 * not be used after the ResourceBytes is gone.
 */
#include "engine/graphics/ResourceRead.h"

#include "engine/archive/DataLink.h"
#include "engine/archive/FileUtil.h"
#include "engine/log/LogSystem.h"

ResourceBytes::~ResourceBytes() { FreeWholeFile(ownedFile); }

bool ReadResource(CDataLink* archive, bool plainFile, const char* what, const char* name, int32_t id,
                  ResourceBytes* out) {
  if (!archive || plainFile) {
    if (!name) return false;
    g_Log.Printf(0, "%s[Name:%s]を読み込みます。\n", what, name);
    void* bytes = nullptr;
    int32_t size = ReadWholeFile(&bytes, name);
    // An empty file counts as a failure, and the output is left as it was.
    if (size <= 0) return false;
    out->ownedFile = bytes;
    out->data = bytes;
    out->size = size;
    return true;
  }
  int32_t rawSize = 0;
  if (id <= 0) {
    if (!name) return false;
    g_Log.Printf(0, "%s[Name:%s]を読み込みます。\n", what, name);
    out->data = archive->ReadByName(name, &rawSize, 0);
  } else {
    g_Log.Printf(0, "%s[ID:%4d]を読み込みます。\n", what, id);
    out->data = archive->Read(id, &rawSize, 0);
  }
  out->size = rawSize;
  return out->data != nullptr;
}
