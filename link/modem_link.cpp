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
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "console/frequencies.h"
#include "console/labels.h"
#include "link/contract.h"
#include "link/rings.h"
#include "platform/platform.h"

namespace kavel {

namespace {

constexpr int kReadTimeoutMs = 50;     // how long a close may wait for the reader
constexpr int kRetryIntervalMs = 500;  // between attempts to take a lost device up again
constexpr size_t kReadChunk = 64;
constexpr uint8_t kNoPacket = 99;  // TxPacketIndex before the first request

SerialPort* configured_port = nullptr;
std::string configured_device;
bool link_open = false;  // main side only

std::thread reader;
std::mutex stop_mutex;
std::condition_variable stop_signal;
bool stop_reader = false;  // under stop_mutex

// Reader-thread state: the packet being sent and the index of its next byte.
std::array<uint8_t, kPacketLength> TxPacket{};
uint8_t TxPacketIndex = kNoPacket;  // 5 or more: nothing to send

bool StopWanted() {
  std::lock_guard lock(stop_mutex);
  return stop_reader;
}

// Sleeps for the retry interval unless a close comes first; true when it did.
bool WaitForRetryOrStop() {
  std::unique_lock lock(stop_mutex);
  return stop_signal.wait_for(lock, std::chrono::milliseconds(kRetryIntervalMs),
                              [] { return stop_reader; });
}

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

void RunReader(SerialPort* port, std::string device, unsigned baud, Idle* idle) {
  BlockStopSignals();
  std::array<uint8_t, kReadChunk> buffer{};
  bool up = true;
  while (!StopWanted()) {
    if (!up) {
      if (WaitForRetryOrStop()) break;
      std::string error;
      if (port->Open(device, baud, &error) != 0) continue;
      // A modem that comes back starts a fresh stream: no half packet from before.
      TxPacketIndex = kNoPacket;
      up = true;
      std::fprintf(stderr, "kavel: modem link back on %s\n", device.c_str());
      continue;
    }
    size_t got = 0;
    int rc = port->Read(buffer.data(), buffer.size(), kReadTimeoutMs, &got);
    for (size_t i = 0; i < got; ++i) {
      const int written = ModemIsr(buffer[i]);
      if (!Transient(written)) rc = written;
    }
    if (got > 0 && idle != nullptr) idle->Wake();
    if (!Transient(rc)) {
      std::fprintf(stderr, "kavel: modem link lost on %s: %s; retrying\n", device.c_str(),
                   std::generic_category().message(rc).c_str());
      port->Close();
      up = false;
    }
  }
}

}  // namespace

void ConfigureModemLink(SerialPort* port, const std::string& device) {
  configured_port = port;
  configured_device = device;
}

bool OpenModemLink(unsigned baud, std::string* error) {
  CloseModemLink();
  // Before the first byte can arrive: empty rings, and nothing to send until asked.
  ResetRings();
  TxPacketIndex = kNoPacket;
  if (configured_port == nullptr) return true;  // no port: nothing ever arrives
  std::string reason;
  if (configured_port->Open(configured_device, baud, &reason) != 0) {
    if (error != nullptr) *error = reason;
    return false;
  }
  {
    std::lock_guard lock(stop_mutex);
    stop_reader = false;
  }
  reader = std::thread(RunReader, configured_port, configured_device, baud, Platform().idle);
  link_open = true;
  return true;
}

void CloseModemLink() {
  if (!link_open) return;
  link_open = false;
  {
    std::lock_guard lock(stop_mutex);
    stop_reader = true;
  }
  stop_signal.notify_all();
  if (reader.joinable()) reader.join();
  configured_port->Close();
}

int ModemIsr(uint8_t b) {
  if (b & kRequestBit) {
    TxPacketIndex = 0;
    // One load: the three frequency bytes of a packet always come from one value.
    const uint32_t word = static_cast<uint32_t>(FreqWord.load(std::memory_order_acquire));
    TxPacket = {NextTxSymbol(), static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                static_cast<uint8_t>(word),
                static_cast<uint8_t>(NetOn.load(std::memory_order_acquire) ? 1 : 0)};
  }
  StoreRxSample(static_cast<uint8_t>(b & ~kRequestBit));
  if (TxPacketIndex >= kPacketLength || configured_port == nullptr) return 0;
  const uint8_t next = TxPacket[TxPacketIndex];
  ++TxPacketIndex;
  return configured_port->Write(next);
}

void ResetModemLink() {
  CloseModemLink();
  configured_port = nullptr;
  configured_device.clear();
  TxPacketIndex = kNoPacket;
  TxPacket = {};
}

}  // namespace kavel
