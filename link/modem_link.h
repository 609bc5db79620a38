// The terminal's side of the modem contract. A reader thread takes the place of a
// receive interrupt: for every byte from the modem, in arrival order, it stores the
// sample in the rings and answers a request with the next control packet, sending
// one packet byte per byte received. The main loop meets it only through the rings
// and the shared Tuning.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "link/contract.h"
#include "link/rings.h"
#include "link/tuning.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "platform/serial_port.h"
#include "platform/steady_clock.h"

namespace kavel {

class ModemLink {
 public:
  // tuning is read for every packet; it must outlive the link, as must clock, which
  // times the retries of a lost device (nullptr: the machine's steady clock), and
  // diagnostics, told when the device goes and comes back (nullptr: the default).
  explicit ModemLink(Tuning* tuning, SteadyClock* clock = nullptr,
                     Diagnostics* diagnostics = nullptr)
      : tuning_(tuning),
        steady_(clock != nullptr ? clock : &machine_clock_),
        said_(diagnostics != nullptr ? diagnostics : &DefaultDiagnostics()) {}
  ModemLink(const ModemLink&) = delete;
  ModemLink& operator=(const ModemLink&) = delete;
  ~ModemLink() { Close(); }

  // Chooses the port and device the next Open uses; call it while the link is
  // closed. The port is not owned and must outlive the link; nullptr means no modem.
  void Configure(SerialPort* port, const std::string& device);

  // Empties the rings, arms the packet state (nothing sent before the first request),
  // opens the device and starts the reader, which wakes idle (may be nullptr) when
  // bytes arrive. False with a one-line reason on failure, and then nothing is left
  // open. A device that goes away later is retried every half second by the reader
  // through the port's Reopen, which says so once to the diagnostics each way; a line
  // the port refuses to take up again (ENODEV: a pseudo-terminal, or a name that now
  // leads to another kind of device) is said once and not tried again.
  bool Open(unsigned baud, Idle* idle, std::string* error);

  // Stops the reader and releases the device. Safe to call more than once.
  void Close();

  // The handler's steps for one received byte b; sends at most one byte through the
  // port. Runs on the reader thread only (or on a test's thread with no reader).
  // Gives the port's write result: 0 or errno.
  int ModemIsr(uint8_t b);
  // The same steps without the port, for a modem in the same process (LocalModem),
  // which takes the byte itself: stores the sample and gives the packet byte to send
  // back for b, or -1 for none. Only where no reader runs.
  int HandleModemByte(uint8_t b);

  Rings& rings() { return rings_; }
  const Rings& rings() const { return rings_; }
  bool is_open() const { return open_; }

 private:
  static constexpr uint8_t kNoPacket = 99;  // TxPacketIndex before the first request

  void RunReader(std::string device, unsigned baud, Idle* idle);
  bool StopWanted();
  bool WaitForRetryOrStop();

  Tuning* tuning_;
  SystemSteadyClock machine_clock_;
  SteadyClock* steady_;
  Diagnostics* said_;
  Rings rings_;
  SerialPort* port_ = nullptr;
  std::string device_;
  bool open_ = false;  // main side only

  std::thread reader_;
  std::mutex stop_mutex_;
  std::condition_variable stop_signal_;
  bool stop_reader_ = false;  // under stop_mutex_

  // Reader-thread state: the packet being sent and the index of its next byte.
  AnswerPacket TxPacket{};
  uint8_t TxPacketIndex = kNoPacket;  // 5 or more: nothing to send
};

}  // namespace kavel
