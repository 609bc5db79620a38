// The modem's end of a real pseudo-terminal pair, for tests of the serial code: the
// code under test opens the slave like any serial device, the test speaks the modem
// side through the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kavel::testing {

class PtyModem {
 public:
  PtyModem() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name != nullptr) slave_ = name;
  }
  ~PtyModem() { Hangup(); }
  PtyModem(const PtyModem&) = delete;
  PtyModem& operator=(const PtyModem&) = delete;

  bool ok() const { return master_ >= 0 && !slave_.empty(); }
  const std::string& slave() const { return slave_; }
  int master() const { return master_; }

  // Sends bytes as the modem would, all at once.
  bool Send(const std::vector<uint8_t>& bytes) const {
    return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Reads until n bytes have come or timeout_ms has passed without reaching n.
  std::vector<uint8_t> Receive(size_t n, int timeout_ms = 2000) const {
    std::vector<uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      uint8_t buffer[64];
      const size_t want = std::min(sizeof buffer, n - got.size());
      const ssize_t r = ::read(master_, buffer, want);
      if (r <= 0) break;
      got.insert(got.end(), buffer, buffer + r);
    }
    return got;
  }

  // Whatever arrives within a short quiet period (to show that nothing was sent).
  std::vector<uint8_t> Stray(int quiet_ms = 100) const { return Receive(64, quiet_ms); }

  // Closes the master: the slave's user sees the device go away.
  void Hangup() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

}  // namespace kavel::testing
