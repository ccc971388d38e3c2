/*
 * Keeps connection counts per address in a fixed hash table, looking at up to 16 neighbouring
 * places and wrapping at the end. A reference from Find stays valid memory, but a later Find may
 * give the entry to another address. No lock is taken here.
 */
#include "engine/session/AddressBook.h"

#include <cstdint>
#include <cstring>

#include "platform/system/Encoding.h"

namespace {

constexpr int kProbes = 16;

uint32_t Hash(const char* text) {
  uint32_t h = 2166136261u;
  for (; *text; ++text) h = (h ^ static_cast<uint8_t>(*text)) * 16777619u;
  return h;
}

}  // namespace

CAddressBook::CAddressBook() : entries_(new Entry[kCapacity]) {}

void CAddressBook::Clear() {
  for (int i = 0; i < kCapacity; ++i) entries_[i] = Entry{};
}

CAddressBook::Entry& CAddressBook::Find(const char* address) {
  char key[sizeof(Entry::address)];
  platform::CopyTextBounded(key, sizeof key, address ? address : "");
  const uint32_t start = Hash(key);
  Entry* stalest = nullptr;
  for (int i = 0; i < kProbes; ++i) {
    Entry& e = entries_[(start + static_cast<uint32_t>(i)) % kCapacity];
    // A free place ends the search, so entries must not be freed singly: addresses stored behind
    // the gap would be missed.
    if (e.address[0] == '\0') {
      stalest = &e;
      break;
    }
    if (std::strcmp(e.address, key) == 0) return e;
    if (!stalest || e.last < stalest->last) stalest = &e;
  }
  *stalest = Entry{};
  std::memcpy(stalest->address, key, sizeof key);
  return *stalest;
}

int CAddressBook::Connected(Entry& e, Clock::time_point now) {
  if (now - e.windowStart >= 2 * kWindow) {
    e.previous = e.current = 0;
    e.windowStart = now;
  } else if (now - e.windowStart >= kWindow) {
    e.previous = e.current;
    e.current = 0;
    // Moved by a whole window so that the two stay adjoining: 3 connections in a window begun at 0
    // s make one at 12 s return 4.
    e.windowStart += kWindow;
  }
  e.last = now;
  return e.previous + ++e.current;
}
