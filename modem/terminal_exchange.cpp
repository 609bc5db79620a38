// The byte exchange with the terminal.
#include "modem/terminal_exchange.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "link/contract.h"

namespace kavel {

namespace {

constexpr auto kWriteWait =
    std::chrono::milliseconds(50);  // a link that takes nothing for this long drops the span
constexpr int kMaxUnread = 512;  // samples (about a second) a terminal that is not there may find
constexpr long kGoneSamples = 500;  // a terminal silent for a second has gone
// A terminal sends a packet of a few bytes per request; more than this in one go is a
// flood, and reading it all before the next span would let the far end stall the modem
// (and its Stop) for as long as it keeps writing.
constexpr size_t kMaxControlBytesPerCall = 4096;

}  // namespace

TerminalExchange::TerminalExchange(int link_fd, ExchangeTiming timing, SteadyClock& clock,
                                   ModemCore& core)
    : fd_(link_fd), timing_(timing), clock_(clock), core_(core) {
  out_.reserve(kAudioSamplesPerSymbol);
}

void TerminalExchange::Reset() {
  unflushed_ = 0;
  since_request_ = -1;
  packet_bytes_ = 0;
  terminal_present_ = false;
  unanswered_ = -1;
  maybe_late_ = false;
}

bool TerminalExchange::Gone() const {
  return unanswered_ < 0 ||
         (unanswered_ > kGoneSamples &&
          clock_.Now() - last_heard_ > std::chrono::milliseconds(timing_.gone_ms));
}

void TerminalExchange::BeforeBlock(bool draining) {
  TakeControl();
  if (since_request_ == kPhaseSamplesPerSymbol - 1 && !draining) AwaitAnswer();
}

void TerminalExchange::Queue(uint8_t phase) {
  out_.push_back(phase);
  if (unanswered_ >= 0) ++unanswered_;
  if ((phase & kRequestBit) != 0) {
    since_request_ = 0;
    packet_bytes_ = 0;
  } else if (since_request_ >= 0) {
    ++since_request_;
  }
}

void TerminalExchange::TakeControl() {
  uint8_t buffer[64];
  for (size_t taken = 0; taken < kMaxControlBytesPerCall; taken += sizeof buffer) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != EIO) {
        ++link_errors_;
      }
      return;
    }
    core_.Control(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
    if (maybe_late_) ++late_answers_;
    maybe_late_ = false;
    packet_bytes_ += static_cast<int>(n);
    terminal_present_ = true;
    unanswered_ = 0;
    last_heard_ = clock_.Now();
  }
}

// Called with the request's answer due before the next block: a terminal that has
// been answering gets a grace period; one that has not answered is not waited for.
void TerminalExchange::AwaitAnswer() {
  if (packet_bytes_ >= kPacketLength || !terminal_present_ || timing_.answer_wait_ms <= 0) return;
  Flush();
  const auto end = clock_.Now() + std::chrono::milliseconds(timing_.answer_wait_ms);
  while (packet_bytes_ < kPacketLength) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_.Now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || clock_.PollFor(&p, 1, left) <= 0) break;
    TakeControl();
  }
  if (packet_bytes_ < kPacketLength) {
    maybe_late_ = true;
    terminal_present_ = false;
  }
}

void TerminalExchange::Flush() {
  // Before a terminal opens the pty (or after it closed it) the samples pile up in
  // the pty; a terminal that comes later should find the present, not old audio.
  // The queue the far end reads is not all the pty holds: the kernel moves what the
  // master wrote into it from a worker of its own, which on a busy machine runs
  // late, so its count can show nothing of what was written since. With nobody
  // answering, what was written is counted here too.
  if (timing_.unread_fd >= 0) {
    int unread = 0;
    const bool counted = ::ioctl(timing_.unread_fd, FIONREAD, &unread) == 0;
    const bool nobody = Gone() && unflushed_ > static_cast<size_t>(kMaxUnread);
    if ((counted && unread > kMaxUnread) || nobody) {
      tcflush(timing_.unread_fd, TCIFLUSH);
      unflushed_ = 0;
    }
  }
  size_t done = 0;
  while (done < out_.size()) {
    const ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Nobody reads the far end: nothing is lost that anyone would have seen.
      if (!terminal_present_) break;
      pollfd p{fd_, POLLOUT, 0};
      if (clock_.PollFor(&p, 1, kWriteWait) > 0 && (p.revents & POLLOUT) != 0) continue;
    } else {
      ++link_errors_;
    }
    dropped_ += static_cast<long>(out_.size() - done);
    break;
  }
  unflushed_ += done;
  out_.clear();
}

}  // namespace kavel
