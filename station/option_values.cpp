// The checks of the options' values.
#include "station/option_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "link/frequency_text.h"

namespace kavel {

namespace {

// The fastest serial line a rig could be set to, well above any real one.
constexpr int kMaxRigSpeed = 10000000;

// A whole double: the text is a number and nothing else, and finite.
bool ParseNumber(const std::string& text, double* value) {
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

}  // namespace

bool ValidModemKind(const std::string& kind) {
  return kind == "serial" || ValidAudioKind(kind);
}

bool ValidAudioKind(const std::string& kind) {
  return kind == "sim" || kind == "sound" || kind == "loop" ||
         (kind.rfind("wav:", 0) == 0 && kind.size() > 4);
}

bool ValidPttOption(const std::string& ptt) {
  std::string device, why;
  bool use_rts = false;
  return ptt.empty() || ParsePttOption(ptt, &device, &use_rts, &why);
}

bool ParseSpeed(const std::string& text, double* speed) {
  double value = 0;
  if (!ParseNumber(text, &value) || !(value > 0)) return false;
  *speed = value;
  return true;
}

bool ParseRigSpeed(const std::string& text, int* speed) {
  int value = 0;
  if (!ParseWholeNumber(text, &value) || value < 0 || value > kMaxRigSpeed) return false;
  *speed = value;
  return true;
}

bool ParseTxTimeout(const std::string& text, int* minutes) {
  // A hundred thousand minutes is over two months: beyond that a number is a mistake.
  constexpr int kLongestTimeout = 100000;
  int value = 0;
  if (!ParseWholeNumber(text, &value) || value < 0 || value > kLongestTimeout) return false;
  *minutes = value;
  return true;
}

bool ParseTxLevel(const std::string& text, double* db) {
  double value = 0;
  if (!ParseNumber(text, &value) || value < kMinTxLevelDb || value > 0) return false;
  *db = value;
  return true;
}

std::string TxLevelText(double db) {
  char text[32];
  // A tenth of a dB is finer than any transmitter's drive is set.
  std::snprintf(text, sizeof text, "%.1f", db);
  std::string shown = text;
  if (shown.ends_with(".0")) shown.resize(shown.size() - 2);
  return shown == "-0" ? "0" : shown;
}

float TxAmplitude(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

bool ParseRxFrequency(const std::string& text, double* hz) {
  double value = 0;
  if (!ParseNumber(text, &value) || value < kMinRxFreq || value > kMaxRxFreq) return false;
  *hz = value;
  return true;
}

bool ParseSerialPort(const std::string& text, int* port) {
  int value = 0;
  if (!ParseWholeNumber(text, &value) || value < 1 || value > 4) return false;
  *port = value;
  return true;
}

bool ParseWholeNumber(std::string_view text, int* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

}  // namespace kavel
