// The runner's side of the byte exchange with the terminal over the link: the phase
// sample bytes go out in one write a symbol period, the terminal's control bytes
// come in and go to the modem core. A terminal that has been answering is waited for
// (briefly) before the symbol period that needs its answer, so a slow one's packet
// tail is not read as the start of the next packet; one that has not answered is not
// waited for. It has gone when it has said nothing for a second of audio and of real
// time, and then the samples nobody reads are dropped on the pty's own end rather
// than left to pile up for a terminal that comes later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modem/modem_core.h"
#include "platform/steady_clock.h"

namespace kavel {

struct ExchangeTiming {
  int answer_wait_ms = 250;  // longest wait for a terminal's answer
  int gone_ms = 1000;        // a terminal silent this long (and a second of audio) has gone
  int unread_fd = -1;        // a pty's own slave end: samples nobody read are dropped there
};

class TerminalExchange {
 public:
  // link_fd: the modem's end of the link, non-blocking; not owned. core takes the
  // control bytes; both must outlive this.
  TerminalExchange(int link_fd, ExchangeTiming timing, SteadyClock& clock, ModemCore& core);

  // A new run: no terminal heard yet, no request sent.
  void Reset();
  // Takes what the terminal has sent, without waiting.
  void TakeControl();
  // Before each block: takes what has come and, with the block that needs the
  // answer to the last request next (and unless the over is draining), waits for it.
  void BeforeBlock(bool draining);
  // A phase sample byte for the next write.
  void Queue(uint8_t phase);
  // Writes what was queued; a link that takes nothing for a while drops it.
  void Flush();
  // The terminal has never answered, or has been silent too long.
  bool Gone() const;

  long dropped() const { return dropped_; }
  long link_errors() const { return link_errors_; }
  long late_answers() const { return late_answers_; }

 private:
  void AwaitAnswer();

  int fd_;
  ExchangeTiming timing_;
  SteadyClock& clock_;
  ModemCore& core_;
  std::vector<uint8_t> out_;             // phase bytes not yet written
  size_t unflushed_ = 0;                 // bytes written since the far end's queue was last emptied
  int since_request_ = -1;               // phase samples since the last request, -1: none
  int packet_bytes_ = 0;                 // control bytes since the last request
  bool terminal_present_ = false;        // answering in time: worth waiting for
  long unanswered_ = -1;                 // phase samples since the last control byte, -1: never
  SteadyClock::TimePoint last_heard_{};  // when the last control byte came
  bool maybe_late_ = false;  // an answer did not come: late if the terminal speaks again

  long dropped_ = 0;  // phase bytes the link would not take
  long link_errors_ = 0;
  long late_answers_ = 0;  // symbol periods a terminal answered too late for
};

}  // namespace kavel
