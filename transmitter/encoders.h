// The transmit text path: echo on the status panel, the line-end rules and the
// automatic line break of typed text, and the two encoders (varicode, and the
// 7-bit ASCII framing with start and stop bit).
#pragma once

#include <cstdint>
#include <string>

namespace kavel {

inline constexpr int kTxLineLength = 40;
extern std::string TxLine;    // exactly 40 characters
extern uint8_t TxLineCount;   // printable characters since the last line end

void TransmitChar(uint8_t ch);
void SendCodedChar(uint8_t ch);
void SendAsciiChar(uint8_t ch);
void SendVaricodeChar(uint8_t ch);
void EchoTxChar(uint8_t ch);

// Back to start-up values (tests).
void ResetEncoders();

}  // namespace kavel
