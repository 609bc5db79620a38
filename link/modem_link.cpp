// Modem link: packet state and the per-byte handler. The reader thread and the
// termios port come with the serial driver; this holds what they share.
#include "link/modem_link.h"

#include <array>
#include <atomic>

#include "console/frequencies.h"
#include "console/labels.h"
#include "link/contract.h"
#include "link/rings.h"

namespace kavel {

namespace {

SerialPort* configured_port = nullptr;
std::string configured_device;
bool link_open = false;

// Reader-thread state: the packet being sent and the index of its next byte.
std::array<uint8_t, kPacketLength> TxPacket{};
uint8_t TxPacketIndex = 99;  // 5 or more: nothing to send; 99 before the first request

}  // namespace

void ConfigureModemLink(SerialPort* port, const std::string& device) {
  configured_port = port;
  configured_device = device;
}

bool OpenModemLink(unsigned baud, std::string* error) {
  ResetRings();
  TxPacketIndex = 99;
  if (configured_port == nullptr) return true;  // no port: nothing ever arrives
  const int rc = configured_port->Open(configured_device, baud, error);
  if (rc != 0) return false;
  link_open = true;
  return true;
}

void CloseModemLink() {
  if (!link_open) return;
  link_open = false;
  configured_port->Close();
}

void ModemIsr(uint8_t b) {
  if (b & kRequestBit) {
    TxPacketIndex = 0;
    const uint32_t word = static_cast<uint32_t>(FreqWord.load(std::memory_order_acquire));
    TxPacket = {NextTxSymbol(), static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                static_cast<uint8_t>(word), static_cast<uint8_t>(NetOn.load() ? 1 : 0)};
  }
  StoreRxSample(static_cast<uint8_t>(b & ~kRequestBit));
  if (TxPacketIndex < kPacketLength && configured_port != nullptr) {
    configured_port->Write(TxPacket[TxPacketIndex]);
    ++TxPacketIndex;
  }
}

void ResetModemLink() {
  CloseModemLink();
  TxPacketIndex = 99;
  TxPacket = {};
}

}  // namespace kavel
