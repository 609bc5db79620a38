// What the options' values must be: one check for each kind of value, and the words a
// refusal gives for it ("needs ..."), shared by every program's option table and by the
// settings file. A message is made from these as "--flag needs ..., not VALUE" or
// "FILE:LINE: key: needs ..., not VALUE" (station/option_table).
#pragma once

#include <string>
#include <string_view>

#include "modem/ptt_option.h"

namespace kavel {

// --modem of the terminal: the built-in modem's audio, or a modem box on a serial line.
inline constexpr char kNeedsModemKind[] = "needs sim, sound, loop, wav:FILE or serial";
bool ValidModemKind(const std::string& kind);

// --modem of kavel-modem, which is the modem itself: audio only.
inline constexpr char kNeedsAudioKind[] = "needs sim, sound, loop or wav:FILE";
bool ValidAudioKind(const std::string& kind);

// --ptt: DEVICE:rts or DEVICE:dtr, or empty for none.
inline constexpr const char* kNeedsPtt = kPttNeeds;
bool ValidPttOption(const std::string& ptt);

// --speed: how many times faster than real time, a number greater than 0.
inline constexpr char kNeedsSpeed[] = "needs a number greater than 0";
bool ParseSpeed(const std::string& text, double* speed);

// --rig-speed and the rig's speed setting: bit/s, 0 for the model's own.
inline constexpr char kNeedsRigSpeed[] = "needs a speed in bit/s (0: the model's own)";
bool ParseRigSpeed(const std::string& text, int* speed);

// --tx-timeout and tx_timeout: the longest over in whole minutes, 0 for no limit.
inline constexpr char kNeedsTxTimeout[] = "needs a number of minutes (0: none)";
bool ParseTxTimeout(const std::string& text, int* minutes);

// --tx-level and tx_level: the transmit audio's peak against full scale in dB, 0 to
// -40 (the software modem's; a modem box sets its own). TxLevelText writes it back as
// the settings file keeps it, and TxAmplitude gives the carrier's peak amplitude.
inline constexpr char kNeedsTxLevel[] = "needs a level in dB from 0 to -40";
inline constexpr double kMinTxLevelDb = -40.0;
bool ParseTxLevel(const std::string& text, double* db);
std::string TxLevelText(double db);
float TxAmplitude(double db);

// The receive frequency, kMinRxFreq..kMaxRxFreq Hz (the tools' --freq, the settings).
inline constexpr char kNeedsRxFrequency[] = "needs a frequency in Hz from 0 to 4000";
bool ParseRxFrequency(const std::string& text, double* hz);

// The settings file's port: a modem box's serial port 1..4.
inline constexpr char kNeedsSerialPort[] = "needs a serial port number 1..4";
bool ParseSerialPort(const std::string& text, int* port);

// Decimal digits with an optional sign and nothing else, in an int's range.
bool ParseWholeNumber(std::string_view text, int* value);

}  // namespace kavel
