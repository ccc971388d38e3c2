#pragma once
// The file-open dialog. Paths come and go as the system's callers write them: CP932 with '\'
// separators (a full path starts with '\'), mapped to host paths with MapPath.
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct FileDialogRequest {
  std::string title;
  std::vector<std::pair<std::string, std::string>> filters;  // description, pattern ("*.vkp")
  std::string initialName;                                   // a name or path proposed in the name field
  bool pathMustExist = true;
  bool fileMustExist = true;
  bool allowNewName = false;  // saving: a name that does not exist yet is accepted
  int maxLength = 256;        // bytes of the path, NUL included
};

// True with the full path of the chosen file; false when the user cancels.
bool ShowFileDialog(const FileDialogRequest& request, std::string* path);

// The full path of a host path, in the callers' form ("/a/b.vkp" gives "\a\b.vkp").
std::string ToCallerPath(const std::string& hostPath);

}  // namespace platform
