// A simulated band for a newcomer without a radio: a handful of stations at their
// own audio frequencies, keyboard-to-keyboard text in varicode (one of them in the
// 7-bit ASCII framing), white noise, a slow drift of each carrier, and the
// operator's own transmission heard back at its frequency. Two stations hold a
// QSO taking turns, others call CQ or ragchew across them, so the band sounds busy
// but the strong station near 1000 Hz (the terminal's start frequency) is readable
// at once. A seed makes the band repeat exactly, for tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "modem/audio_backend.h"
#include "dsp/bpsk_modulator.h"

namespace kavel {

// Reads varicode code words from an alphabet file in the terminal's format (one
// line of "1"/"0" per code 0..127), each with its two separator 0 bits and an end
// marker above them, as the terminal's own table holds them. False with a reason.
bool LoadStationAlphabet(const std::string& path, std::array<uint16_t, 128>* codes,
                         std::string* error);

// The alphabet the modem's stations use: the file beside the program or installed
// with it, as the terminal finds its own.
bool LoadInstalledStationAlphabet(std::array<uint16_t, 128>* codes, std::string* error);

// Symbols for text, as a transmitter sends them: varicode sends a 1 as a steady
// symbol and a 0 as a reversal, with two reversals between characters; the ASCII
// framing sends a start bit (steady), bits 0..6 (1 as a reversal), and a reversal
// as the stop bit. In varicode codes above 127 have no word and send nothing, as from
// the terminal's transmitter; the ASCII framing sends their low seven bits.
void AppendVaricodeSymbols(const std::array<uint16_t, 128>& codes, const std::string& text,
                           std::vector<uint8_t>* symbols);
void AppendAsciiSymbols(const std::string& text, std::vector<uint8_t>* symbols);

struct SimStation {
  std::string call;
  double freq_hz = 1000.0;
  float amplitude = 0.2f;  // carrier peak
  bool ascii = false;      // 7-bit ASCII framing instead of varicode
  double drift_hz = 0.3;   // peak of the slow drift
  double drift_period_s = 240.0;
  std::vector<std::string> overs;  // what it sends, one transmission each, in turn
  double first_start_s = 0.5;
  double gap_s = 3.0;  // carrier off between its transmissions
  int partner = -1;    // station that answers each over (a QSO), or -1
};

class SimBand : public AudioBackend {
 public:
  // The band kavel starts on: stations at 1000, 1500, 700 (ASCII) and 1850 Hz.
  static std::vector<SimStation> DefaultStations();

  SimBand(const std::array<uint16_t, 128>& codes, std::vector<SimStation> stations, uint32_t seed,
          float noise_rms = 0.05f);

  bool Start(std::string*) override { return true; }
  // Stations, noise and the operator's own audio from the last Transmit.
  bool Receive(float* rx, size_t n, int timeout_ms) override;
  // The operator's transmission, mixed into what is received next.
  void Transmit(const float* tx, size_t n) override;

  // The carrier frequency station i has now (drift included).
  double StationFreq(size_t i) const;
  // Whether station i's carrier is on now.
  bool StationOn(size_t i) const;
  // Seconds of band audio made so far.
  double Seconds() const;

 private:
  struct Live {
    SimStation config;
    BpskModulator modulator;
    std::vector<uint8_t> symbols;  // the transmission being sent
    size_t next = 0;               // next symbol of it
    size_t over = 0;               // next over to send
    uint64_t start_at = 0;         // audio sample when its next transmission starts
    bool waiting_for_partner = false;
    bool sending = false;
    std::array<float, kAudioSamplesPerSymbol> audio{};
    size_t audio_pos = kAudioSamplesPerSymbol;
    explicit Live(const SimStation& s) : config(s), modulator(s.amplitude) {}
  };

  void NextPeriod(size_t i);
  void BeginOver(size_t i);
  void EndOver(size_t i);

  std::array<uint16_t, 128> codes_;
  std::vector<std::unique_ptr<Live>> stations_;
  std::mt19937 random_;
  std::normal_distribution<float> noise_;
  std::vector<float> own_;  // operator audio waiting to be mixed in
  size_t own_pos_ = 0;
  uint32_t own_hold_ = 0;    // samples left before the band comes back after our carrier
  float band_gain_ = 1.0f;   // the rest of the band, turned down while we transmit
  uint64_t clock_ = 0;  // audio samples made
};

}  // namespace kavel
