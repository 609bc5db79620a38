// How long the modem waits for its answer: the time from writing a request byte on
// the modem's side of a real pseudo-terminal pair to reading the reply byte there,
// with the terminal's serial code (termios port and reader thread) on the other side.
// The reply has to leave within a millisecond. Prints the median, the 99th
// percentile and the worst of many round trips.
//
//   link_latency [round trips]   (default 5000)
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "link/contract.h"
#include "link/modem_link.h"
#include "platform/posix/termios_port.h"

namespace {

using Clock = std::chrono::steady_clock;

bool ReadOne(int fd, uint8_t* byte) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 1000) != 1) return false;
  return ::read(fd, byte, 1) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::perror("posix_openpt");
    return 1;
  }
  const std::string slave = ::ptsname(master);
  kavel::TermiosPort port;
  kavel::ConfigureModemLink(&port, slave);
  std::string error;
  if (!kavel::OpenModemLink(kavel::kModemBaud, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<double> micros;
  micros.reserve(static_cast<size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    // A request with some phase in bits 7..1, as the modem sends once per symbol.
    const uint8_t request = static_cast<uint8_t>((i * 38) | kavel::kRequestBit);
    const auto sent = Clock::now();
    uint8_t reply = 0;
    if (::write(master, &request, 1) != 1 || !ReadOne(master, &reply)) {
      std::fprintf(stderr, "no reply to request %d\n", i);
      kavel::CloseModemLink();
      return 1;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    // The modem's pace: 16 samples a symbol at 500 samples a second would be 32 ms;
    // a short gap is enough to let every round trip start from a waiting reader.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kavel::CloseModemLink();
  ::close(master);
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
  std::printf("reply latency over %d round trips: median %.1f us, 99%% %.1f us, worst %.1f us\n",
              rounds, at(0.5), at(0.99), micros.back());
  const auto late = micros.end() - std::upper_bound(micros.begin(), micros.end(), 1000.0);
  std::printf("replies later than 1 ms: %td of %d\n", late, rounds);
  return late == 0 ? 0 : 2;
}
