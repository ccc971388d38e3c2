#pragma once
// The mission script interpreter.
#include <cstdint>

class CDataLink;

class CScript {
 public:
  CScript();
  ~CScript();
  // 0.
  int32_t ClearThreads();
  // The line of the label, or null.
  const char* FindLabel(const char* label, int32_t* registers);
  // 0, or -1 when the file cannot be opened.
  int32_t Load(const char* path);
  // 0, or -1 when there is no script or a thread has reached the end.
  int32_t Run(int32_t frame);
  void SetArchive(CDataLink* archive);
  // 0.
  int32_t SetFolder(const char* path);
};
