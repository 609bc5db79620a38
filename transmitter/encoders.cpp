// Character encoders and the transmit text path.
#include "transmitter/encoders.h"

namespace kavel {

std::string TxLine(kTxLineLength, ' ');
uint8_t TxLineCount = 0;

void TransmitChar(uint8_t) {}
void SendCodedChar(uint8_t) {}
void SendAsciiChar(uint8_t) {}
void SendVaricodeChar(uint8_t) {}
void EchoTxChar(uint8_t) {}

void ResetEncoders() {
  TxLine.assign(kTxLineLength, ' ');
  TxLineCount = 0;
}

}  // namespace kavel
