#pragma once
// Strangers that connect to a server and never log on (or leave as soon as they have), from
// many loopback addresses at once
// (127.0.0.2 and up), the way a hostile crowd would: each stranger keeps connecting again,
// driven by a few threads over non-blocking sockets. The player tests and the probes of the
// server share it.
#include <atomic>
#include <thread>
#include <vector>

namespace sessiontest {

class StrangerCrowd {
 public:
  enum class Kind {
    kHold,           // holds its connection until the server closes it, then connects again at once
    kChurn,          // resets its connection as soon as it is made and connects again
    kAbandon,        // as kHold, but a connect still pending after abandonMs is given up and tried again
    kLogOnAndLeave,  // logs on as soon as it is connected and closes at once (FIN and RST in turn)
  };
  struct Options {
    int port = 0;
    int addresses = 1;
    int perAddress = 1;
    Kind kind = Kind::kHold;
    int abandonMs = 300;
    int threads = 1;
  };
  explicit StrangerCrowd(const Options& options);
  ~StrangerCrowd();
  StrangerCrowd(const StrangerCrowd&) = delete;
  StrangerCrowd& operator=(const StrangerCrowd&) = delete;

  // Connections made so far.
  int Connects() const { return connects_; }
  // The loopback address of stranger address number i (0 is 127.0.0.2).
  static unsigned AddressOf(int i);

 private:
  void Run(int first, int count);

  Options o_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connects_{0};
  std::vector<std::thread> threads_;
};

}  // namespace sessiontest
