#pragma once
// The texts of the options screen: help pages, right-stick help and the key list.
#include <cstdint>

constexpr int kHelpPages = 9;
constexpr int kHelpEntries = 10;
constexpr int kKeyRows = 13;  // 12 functions and "back"

// Entry 0 of page p explains main row p, entry r + 1 row r of that page's sub-menu; page 5
// entries 5 to 8 the four pad types. Entries the table does not give are empty.
extern const char* const kHelpTexts[kHelpPages][kHelpEntries];
extern const char* const kStickHelp[4];

struct KeyRow {
  int32_t button;        // logical button, -1 for "back"
  const char* assigned;  // with the pad button number + 1
  const char* unassigned;
  const char* help;
};
extern const KeyRow kKeyRowTable[kKeyRows];

const char* HelpText(int page, int entry);
