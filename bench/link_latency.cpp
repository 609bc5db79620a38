// How long the modem waits for its answer: the time from writing a request byte on
// the modem's side of a real pseudo-terminal pair to reading the reply byte there,
// with the terminal's serial code (termios port and reader thread) on the other side.
// The reply should leave within a millisecond. Prints the median, the 99th
// percentile and the worst of many round trips, and the same for a bare echo thread
// on a second pty: the floor that the kernel and the machine's load set. A benchmark
// reports: a slow round trip is a figure in the table, not a failure. It exits 1 only
// when a reply does not come at all (the link is broken).
//
//   link_latency [round trips]   (default 5000)
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "link/contract.h"
#include "link/modem_link.h"
#include "link/tuning.h"
#include "platform/posix/termios_port.h"

namespace {

using Clock = std::chrono::steady_clock;

bool ReadOne(int fd, uint8_t* byte) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 1000) != 1) return false;
  return ::read(fd, byte, 1) == 1;
}

int OpenMaster(std::string* slave) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
  *slave = ::ptsname(master);
  return master;
}

// Round-trip times in microseconds of request bytes written on master; empty when a
// reply does not come.
std::vector<double> Measure(int master, int rounds) {
  std::vector<double> micros;
  micros.reserve(static_cast<size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    // A request with some phase in bits 7..1, as the modem sends once per symbol.
    const uint8_t request = static_cast<uint8_t>((i * 38) | kavel::kRequestBit);
    const auto sent = Clock::now();
    uint8_t reply = 0;
    if (::write(master, &request, 1) != 1 || !ReadOne(master, &reply)) {
      std::fprintf(stderr, "no reply to request %d\n", i);
      return {};
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    // The modem asks once per symbol (32 ms); a short gap is enough for every round
    // trip to start from a waiting reader.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::sort(micros.begin(), micros.end());
  return micros;
}

// The value below which a share q of the sorted round trips fall.
double Quantile(const std::vector<double>& micros, double q) {
  return micros[static_cast<size_t>(q * static_cast<double>(micros.size() - 1))];
}

// Prints one line of figures for sorted round trips.
void Report(const char* what, const std::vector<double>& micros) {
  const long late = micros.end() - std::upper_bound(micros.begin(), micros.end(), 1000.0);
  std::printf("%s, %zu round trips: median %.1f us, 99%% %.1f us, worst %.1f us, %ld over 1 ms\n",
              what, micros.size(), Quantile(micros, 0.5), Quantile(micros, 0.99), micros.back(),
              late);
}

// The floor: a thread that answers each byte on a raw pty and does nothing else.
std::vector<double> MeasureBareEcho(int rounds) {
  std::string slave_path;
  const int master = OpenMaster(&slave_path);
  const int slave = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || slave < 0) return {};
  termios raw{};
  ::tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    while (!stop.load()) {
      pollfd p{slave, POLLIN, 0};
      uint8_t byte;
      if (::poll(&p, 1, 50) == 1 && ::read(slave, &byte, 1) == 1) {
        if (::write(slave, &byte, 1) != 1) break;
      }
    }
  });
  std::vector<double> micros = Measure(master, rounds);
  stop = true;
  echo.join();
  ::close(slave);
  ::close(master);
  return micros;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
  std::string slave;
  const int master = OpenMaster(&slave);
  if (master < 0) {
    std::perror("posix_openpt");
    return 1;
  }
  kavel::TermiosPort port;
  kavel::Tuning tuning;
  kavel::ModemLink modem_link(&tuning);
  modem_link.Configure(&port, slave);
  std::string error;
  if (!modem_link.Open(kavel::kModemBaud, nullptr, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::vector<double> link = Measure(master, rounds);
  modem_link.Close();
  ::close(master);
  if (link.empty()) {
    std::fprintf(stderr, "link_latency: the link did not answer\n");
    return 1;
  }
  Report("request to reply through the link", link);
  const std::vector<double> floor = MeasureBareEcho(rounds);
  if (floor.empty()) {
    std::printf("bare echo thread on a pty (floor): not measured (no pty or no echo)\n");
    return 0;
  }
  Report("bare echo thread on a pty (floor)", floor);
  std::printf("link over floor: median %.2f, 99%% %.2f\n",
              Quantile(link, 0.5) / Quantile(floor, 0.5),
              Quantile(link, 0.99) / Quantile(floor, 0.99));
  return 0;
}
