// Modem link: the packet state, the per-byte handler and the reader thread that
// runs it. The thread owns the port from the open until the close: it reads, runs
// the handler for each byte, wakes the main loop and, when the device goes away,
// keeps trying to take it up again.
#include "link/modem_link.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/quote.h"

namespace kavel {

namespace {

constexpr int kReadTimeoutMs = 50;     // how long a close may wait for the reader
constexpr auto kRetryInterval =
    std::chrono::milliseconds(500);  // between attempts to take a lost device up again
constexpr size_t kReadChunk = 64;

// The stop signals belong to the main thread, whose loop turns them into the normal
// shutdown; the reader never sees them.
void BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Errors after which the port is still usable: nothing was read or written this time.
bool Transient(int code) { return code == 0 || code == EINTR || code == EAGAIN; }

}  // namespace

bool ModemLink::StopWanted() {
  std::lock_guard lock(stop_mutex_);
  return stop_reader_;
}

// Sleeps for the retry interval unless a close comes first; true when it did.
bool ModemLink::WaitForRetryOrStop() {
  std::unique_lock lock(stop_mutex_);
  return steady_->WaitUntil(lock, stop_signal_, steady_->Now() + kRetryInterval,
                            [this] { return stop_reader_; });
}

void ModemLink::RunReader(std::string device, unsigned baud, Idle* idle) {
  BlockStopSignals();
  const std::string name = QuoteForMessage(device);
  std::array<uint8_t, kReadChunk> buffer{};
  bool up = true;
  while (!StopWanted()) {
    if (!up) {
      if (WaitForRetryOrStop()) break;
      // Reopen, not Open: the port takes up only the line that went away, never a
      // pseudo-terminal whose number may now be another program's terminal, nor a
      // name that now leads to another kind of device.
      std::string error;
      const int rc = port_->Reopen(device, baud, &error);
      if (rc == ENODEV) {
        // The port's reason is one line that names the device, quoted, already.
        said_->Say("modem link given up: " + error);
        break;  // for good: the reason does not pass with time
      }
      if (rc != 0) continue;
      // A modem that comes back starts a fresh stream: no half packet from before.
      TxPacketIndex = kNoPacket;
      up = true;
      said_->Say("modem link back on " + name);
      continue;
    }
    size_t got = 0;
    int rc = port_->Read(buffer.data(), buffer.size(), kReadTimeoutMs, &got);
    for (size_t i = 0; i < got; ++i) {
      const int written = ModemIsr(buffer[i]);
      if (!Transient(written)) rc = written;
    }
    if (got > 0 && idle != nullptr) idle->Wake();
    if (!Transient(rc)) {
      said_->Say("modem link lost on " + name + ": " + std::generic_category().message(rc) +
                 "; retrying");
      port_->Close();
      up = false;
    }
  }
}

void ModemLink::Configure(SerialPort* port, const std::string& device) {
  port_ = port;
  device_ = device;
}

bool ModemLink::Open(unsigned baud, Idle* idle, std::string* error) {
  Close();
  // Before the first byte can arrive: empty rings, and nothing to send until asked.
  rings_.Reset();
  TxPacketIndex = kNoPacket;
  if (port_ == nullptr) return true;  // no port: nothing ever arrives
  std::string reason;
  if (port_->Open(device_, baud, &reason) != 0) {
    if (error != nullptr) *error = reason;
    return false;
  }
  {
    std::lock_guard lock(stop_mutex_);
    stop_reader_ = false;
  }
  reader_ = std::thread(&ModemLink::RunReader, this, device_, baud, idle);
  open_ = true;
  return true;
}

void ModemLink::Close() {
  if (!open_) return;
  open_ = false;
  {
    std::lock_guard lock(stop_mutex_);
    stop_reader_ = true;
  }
  stop_signal_.notify_all();
  if (reader_.joinable()) reader_.join();
  port_->Close();
}

int ModemLink::ModemIsr(uint8_t b) {
  const int next = HandleModemByte(b);
  if (next < 0 || port_ == nullptr) return 0;
  return port_->Write(static_cast<uint8_t>(next));
}

int ModemLink::HandleModemByte(uint8_t b) {
  if (b & kRequestBit) {
    TxPacketIndex = 0;
    // One load: the three frequency bytes of a packet always come from one value.
    const uint32_t word = static_cast<uint32_t>(tuning_->FreqWord.load(std::memory_order_acquire));
    TxPacket = EncodeAnswer({rings_.NextTxSymbol(tuning_->TxOn.load(std::memory_order_acquire)),
                             word, tuning_->NetOn.load(std::memory_order_acquire)});
  }
  rings_.StoreRxSample(static_cast<uint8_t>(b & ~kRequestBit));
  if (TxPacketIndex >= kPacketLength) return -1;
  return TxPacket[TxPacketIndex++];
}

}  // namespace kavel
