// The signal meter: how clean the station tuned is, from the receive audio (8000 Hz)
// at the receive frequency.
// S/N: the station's key-down (carrier) power against the noise in 31.25 Hz, its
// symbol rate. The symbols are read as the receiver reads them (the matched filter,
// whose noise bandwidth is that 31.25 Hz, and the symbol centres). Each symbol's
// phase against the last one's, less the nearest decision (none or half a turn) and
// less its mean (a frequency error), is the decision error; its spread, weighed by
// the two readings' power, is the noise power at the readings. Phase alone is used
// for the noise because the pulses' overlap makes a reading's amplitude depend on
// its neighbours even without noise: a symbol between two reversals reads 3.3 dB
// under a steady one. For the signal each reading's power is divided by what its
// neighbours (known from the decisions on either side) leave of the carrier, so a
// preamble and text read the same.
// IMD: an idle (a preamble) is unbroken reversals, two tones at +-15.625 Hz from the
// carrier; a transmitter driven too hard adds third-order products at +-46.875 Hz.
// Measured, Hann-windowed, over the last 16 symbols whenever they lie wholly within a
// run of reversals, as the products' power against the tones', the transforms moved
// by the carrier's offset from the receive frequency (from the mean phase error). In
// noise the products' bins hold noise too: a station reads no better than about 4 dB
// under its S/N, as on any meter that reads an idle so.
// Neither is given while the readings do not look like BPSK (S/N under 3 dB); IMD only
// once an idle has been measured since the station was tuned.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dsp/phase_demodulator.h"
#include "dsp/symbol_sync.h"

namespace kavel {

struct SignalMeasures {
  std::optional<double> snr_db;
  std::optional<double> imd_db;
};

class SignalMeter {
 public:
  SignalMeter();

  // Runs audio received at the frequency word freq_word (24 bits, as the NCO's). A
  // word more than a few hertz from the last one is another station: the measures
  // start again.
  void process(std::span<const float> audio, uint32_t freq_word) noexcept;

  SignalMeasures measures() const noexcept;

  // Back to the state after construction.
  void reset() noexcept;

 private:
  void Reading(std::complex<float> w) noexcept;
  void MeasureIdle() noexcept;
  void StartStation() noexcept;

  PhaseDemodulator demod_;
  SymbolSync sync_;
  uint32_t word_ = 0;
  uint32_t carrier_ = 0;  // NCO phase of the IMD mixer

  // S/N from the readings.
  // What a reading keeps of the carrier's amplitude, by the reversals on either side
  // of it (none, one, two), for the matched filter in use.
  std::array<double, 3> keeps_{};
  std::complex<float> last_{};
  bool have_last_ = false;
  bool last_reversed_ = false;  // the turn into last_ was a reversal
  bool have_before_ = false;    // last_reversed_ is known
  long pairs_ = 0;              // readings in mean_error_
  double mean_error_ = 0;       // radians a symbol; the frequency error's share
  // Means over the readings whose neighbours are known: a quick one, and a steady one
  // for the figures, which takes the quick one's value whenever they stand well apart
  // (a station keyed up out of the noise, the synchroniser settling on it, a fade).
  struct Means {
    long count = 0;
    double noise = 0;    // noise power at the readings
    double carrier = 0;  // reading power, each divided by its neighbours' share
    double share = 0;    // the same divisors, for the noise in that
    void Add(double length, double noise_power, double carrier_power, double carrier_share) noexcept;
    std::optional<double> SnrDb() const noexcept;
  };
  Means quick_, steady_;
  long settling_ = 0;  // readings since the means started
  long reversals_ = 0;          // readings in a row that reversed

  // IMD from the baseband of the last 20 symbols.
  std::vector<std::complex<float>> ring_;
  size_t ring_pos_ = 0;
  size_t since_symbol_ = 0;  // audio samples since the last idle check
  long idles_ = 0;           // windows measured since the station was tuned
  double tones_ = 0;         // mean power of the two tones
  double products_ = 0;      // mean power of the two third-order products
};

}  // namespace kavel
