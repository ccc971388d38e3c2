#pragma once
// What the server remembers of the addresses that connect to it: how often each connected
// lately, and a budget for the log lines its members' comings and goings give. The table has a
// fixed size: when an address finds no room, the one heard from least lately among its
// neighbours is forgotten, so strangers from any number of addresses cost the same memory.
//
// The clocks come with <mutex>: <chrono> itself holds a literal the CP932 build cannot encode.
#include <memory>
#include <mutex>

class CAddressBook {
 public:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    char address[16] = {};     // dotted IPv4 address; "" for a free entry
    Clock::time_point last{};  // when it was last heard from
    // Connections counted in the window that began at windowStart and in the one before.
    Clock::time_point windowStart{};
    int current = 0, previous = 0;
    Clock::time_point budgetStart{};
    int budgetUsed = 0;
  };
  static constexpr int kCapacity = 8192;
  // Connections count as lately for one to two of these.
  static constexpr std::chrono::seconds kWindow{10};

  CAddressBook();
  void Clear();
  // The address's entry, made when it has none.
  Entry& Find(const char* address);
  // One more connection of the entry's address now; how many it made lately, this one counted.
  int Connected(Entry& e, Clock::time_point now);

 private:
  std::unique_ptr<Entry[]> entries_;
};
