// The transmit text path and the two character encoders.
// Every character to be sent (typed, from a file, or a CQ or beacon text) comes in
// through TransmitChar: it is echoed on the panel, the line-end rules are applied, and
// the encoder of the current alphabet queues its symbols through SendSymbol.
#include "link/contract.h"
#include "transmitter/transmitter.h"

namespace kavel {

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kBlank = 32;
constexpr uint8_t kLastPrintable = 126;
// A blank after more than this many printable characters becomes a line end.
constexpr uint8_t kLineBreakAfter = 70;

bool Printable(uint8_t ch) { return ch >= kBlank && ch <= kLastPrintable; }

}  // namespace

void Transmitter::SendAsciiChar(uint8_t ch) {
  // Bit 7 is forced to 1 and sent last: it is the stop bit, so the low seven bits
  // are all that travel of a code above 127.
  uint8_t b = static_cast<uint8_t>(ch | 0x80);
  SendSymbol(SymSteady);  // start bit
  while (b != 0) {
    SendSymbol((b & 1) ? SymReverse : SymSteady);
    b = static_cast<uint8_t>(b >> 1);
  }
}

void Transmitter::SendVaricodeChar(uint8_t ch) {
  // The alphabet has no words above 127; such a character is echoed but not sent.
  alphabet_->SendVaricode(ch, [this](bool steady) { SendSymbol(steady ? SymSteady : SymReverse); });
}

void Transmitter::SendCodedChar(uint8_t ch) {
  if (state_.AlphabetMode == amAscii) {
    SendAsciiChar(ch);
  } else {
    SendVaricodeChar(ch);
  }
}

void Transmitter::EchoTxChar(uint8_t ch) {
  std::string& line = state_.TxLine;
  const std::string old_line = line;
  if (ch == kBackspace) {
    line.pop_back();
    line.insert(line.begin(), ' ');
  } else {
    line.erase(line.begin());
    line.push_back(static_cast<char>(ch));
  }
  events_->EchoChanged(old_line, line);
}

void Transmitter::TransmitChar(uint8_t ch) {
  TransmitterState& t = state_;
  events_->CharTransmitted(ch);
  if (!t.FileSending) EchoTxChar(ch);
  if (ch == kLineFeed && t.CrOnly) return;
  if (ch == kBlank && t.TxLineCount > kLineBreakAfter) {
    SendCodedChar(kCarriageReturn);
    if (!t.CrOnly) SendCodedChar(kLineFeed);
    t.TxLineCount = 0;
    return;
  }
  if (Printable(ch)) ++t.TxLineCount;  // wraps from 255 to 0 like any 8-bit count
  if (ch == kCarriageReturn) t.TxLineCount = 0;
  SendCodedChar(ch);
}

}  // namespace kavel
