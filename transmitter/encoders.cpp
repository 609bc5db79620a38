// The transmit text path and the two character encoders.
// Every character to be sent (typed, from a file, or a CQ or beacon text) comes in
// through TransmitChar: it is echoed on the panel, the line-end rules are applied, and
// the encoder of the current alphabet queues its symbols through SendSymbol.
#include "transmitter/encoders.h"

#include "alphabet/alphabet.h"
#include "console/labels.h"
#include "link/contract.h"
#include "transmitter/file_send.h"
#include "transmitter/keying.h"

namespace kavel {

std::string TxLine(kTxLineLength, ' ');
uint8_t TxLineCount = 0;

namespace {

constexpr int kEchoX = 150;
constexpr int kEchoY = 60;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kBlank = 32;
constexpr uint8_t kLastPrintable = 126;
// A blank after more than this many printable characters becomes a line end.
constexpr uint8_t kLineBreakAfter = 70;

bool Printable(uint8_t ch) { return ch >= kBlank && ch <= kLastPrintable; }

}  // namespace

void SendAsciiChar(uint8_t ch) {
  // Bit 7 is forced to 1 and sent last: it is the stop bit, so the low seven bits
  // are all that travel of a code above 127.
  uint8_t b = static_cast<uint8_t>(ch | 0x80);
  SendSymbol(SymSteady);  // start bit
  while (b != 0) {
    SendSymbol((b & 1) ? SymReverse : SymSteady);
    b = static_cast<uint8_t>(b >> 1);
  }
}

void SendVaricodeChar(uint8_t ch) {
  // The alphabet has no words above 127; such a character is echoed but not sent.
  if (ch >= VaricodeEncode.size()) return;
  // The word ends in two 0 bits (the separator) under a single end marker, which
  // itself is not sent.
  uint16_t w = VaricodeEncode[ch];
  while (w >= 2) {
    SendSymbol((w & 1) ? SymSteady : SymReverse);
    w = static_cast<uint16_t>(w >> 1);
  }
}

void SendCodedChar(uint8_t ch) {
  if (AlphabetMode == amAscii) {
    SendAsciiChar(ch);
  } else {
    SendVaricodeChar(ch);
  }
}

void EchoTxChar(uint8_t ch) {
  DrawPanelText(kEchoX, kEchoY, TxLine, kColourBackground);
  if (ch == kBackspace) {
    TxLine.pop_back();
    TxLine.insert(TxLine.begin(), ' ');
  } else {
    TxLine.erase(TxLine.begin());
    TxLine.push_back(static_cast<char>(ch));
  }
  DrawPanelText(kEchoX, kEchoY, TxLine, kColourEcho);
}

void TransmitChar(uint8_t ch) {
  if (!FileSending) EchoTxChar(ch);
  if (ch == kLineFeed && CrOnly) return;
  if (ch == kBlank && TxLineCount > kLineBreakAfter) {
    SendCodedChar(kCarriageReturn);
    if (!CrOnly) SendCodedChar(kLineFeed);
    TxLineCount = 0;
    return;
  }
  if (Printable(ch)) ++TxLineCount;  // wraps from 255 to 0 like any 8-bit count
  if (ch == kCarriageReturn) TxLineCount = 0;
  SendCodedChar(ch);
}

void ResetEncoders() {
  TxLine.assign(kTxLineLength, ' ');
  TxLineCount = 0;
}

}  // namespace kavel
