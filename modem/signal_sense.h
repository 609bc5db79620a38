// A signal detector for the receive audio, beside the modem core where the audio is
// ours (the embedded modem, recordings, the simulated band): it says whether a BPSK31
// signal is at the receive frequency, mid-over as well as from its preamble, and
// where a carrier near it lies, so the terminal can open and close carrier detect on
// what it hears rather than on runs of one kind of symbol alone, and bring a station
// a few hertz off to its centre before its preamble is gone.
//
// It runs its own copy of the modem's receive front end (the same mixer, channel
// filter and symbol synchroniser, so its readings are of the instants the receiver
// decodes) on the receive word the modem uses, and judges the
// last window of symbol-centre readings z: each phase change z_k conj(z_k-1) is a half
// turn or none on a BPSK signal, turned by the same angle each symbol when the carrier
// is off, so the mean of the squared unit changes is near 1 on a signal and near 0 on
// noise (its coherence). A signal must also reverse now and then (a steady carrier
// does not) and hold its power from symbol to symbol (a keyed carrier, Morse, does
// not). Text is taken on the whole window, where noise's squared changes are seldom
// alike. A preamble (any run of reversals) is taken sooner, on the newest half window:
// its plain changes are all alike, which noise's are no more often than its squared
// ones, and the power between the centres dips where a steady carrier's does not.
// That test needs no unfolding of the offset, so a weak preamble whose coarse offset
// is a fold out (reversals read as steady) is taken all the same, within about 20
// symbols of the timing settling. A signal is let go on what it sent since it was
// taken, so noise that looked like one for a moment goes at once while a signal in a
// fade is kept. When a signal goes, the symbols since it went are counted back from
// the window's end (where the changes stopped agreeing), so the terminal can drop
// what it decoded from the noise alone.
// Text, and what keeps a signal, is judged on readings through the main receiver's
// own channel filter, so a station 40 or 50 Hz away that the receiver does not hear
// neither opens nor closes it. A preamble far enough off to be worth a capture has
// one of its tones beyond that filter's edge, so preambles are judged again through
// a second view, a plain low-pass that passes both tones of one 16 Hz off and holds
// back the farther tone of a neighbour 40 Hz off, whose nearer one alone is a carrier.
// The carrier offset comes from the same mean (the turn a symbol, exact but folded
// every 15.6 Hz) unfolded by the turn of the squared baseband over 8 ms, through the
// channel filter too: through a wider one a strong neighbour's turn outweighs the
// wanted station's and unfolds it a fold out. A preamble's offset is its reversals'
// own turn, read through the view that passes both its tones.
//
// Audio in, 8000 Hz, any span sizes; results are the same however it is cut.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "dsp/phase_demodulator.h"
#include "dsp/symbol_sync.h"
#include "link/signal_report.h"

namespace kavel {

class SignalSense {
 public:
  struct Config {
    // Symbols judged at once (32: about a second), 16..kMaxWindow; a signal is taken
    // on the newest half of them.
    size_t window_symbols = 32;
    // Coherence a window needs to count as a signal, and below which a signal is gone.
    double open_coherence = 0.5;
    double close_coherence = 0.35;
    // Share of reversals a signal needs to be taken (a steady carrier has none), and
    // below which it is no longer one; each counts by its size, so that the random
    // changes of the silence between a Morse key's marks do not count as reversals.
    double open_reversals = 0.25;
    double keep_reversals = 0.03;
    // Spread of symbol power (variance over the squared mean) a signal may have to be
    // taken, and above which it is gone: a keyed carrier swings between all and none.
    double open_spread = 0.45;
    double keep_spread = 0.9;
    // Or a preamble (or another run of reversals): its changes alike unsquared, where
    // noise's are no more alike than squared, and the power between the centres
    // dipping as reversals make it (a steady carrier's does not), by this share of
    // the power at the centres; the same, lower, keep it.
    double open_steadiness = 0.7;
    double close_steadiness = 0.5;
    double open_dip = 0.2;
    double keep_dip = 0.1;
    // Windows in a row that must look like a signal before it is taken.
    int open_windows = 2;
    // Offsets from the receive frequency worth a capture: at least min_capture_hz (AFC
    // follows what is less) and at most max_capture_hz.
    double min_capture_hz = 1.0;
    double max_capture_hz = 16.0;
  };
  static constexpr size_t kMaxWindow = 64;

  // freq_word: the modem's receive word at first. Throws std::invalid_argument naming
  // the first setting out of range.
  explicit SignalSense(uint32_t freq_word, Config config);
  explicit SignalSense(uint32_t freq_word = 0x200000) : SignalSense(freq_word, Config{}) {}

  // Where results are published as they change (not owned; nullptr: nowhere).
  void SetReport(SignalReport* report) noexcept { report_ = report; }

  // Takes audio received with the modem's receive word `freq_word`. A word that
  // differs from the last retunes the detector and turns what it has measured by the
  // step, so a capture followed is not measured again; a step beyond max_capture_hz
  // is another station: the window starts again, no signal taken (unreported, as the
  // terminal that tuned away knows).
  void process(std::span<const float> audio, uint32_t freq_word) noexcept;

  // Whether a signal is present now, and how many times that has switched.
  bool present() const noexcept { return present_; }
  uint32_t changes() const noexcept { return changes_; }
  // When the signal last went: how many symbols before that it had already gone.
  uint32_t gone_symbols() const noexcept { return gone_symbols_; }
  // Carriers captured so far, and the last one's centre in Hz.
  uint32_t captures() const noexcept { return captures_; }
  double captured_hz() const noexcept { return captured_hz_; }

  // The newest half window's measures (for the benchmarks and tests): coherence 0..1,
  // share of reversals, power spread, the carrier's offset from the receive
  // frequency, how alike the plain changes are (0..1) and the power's dip between the
  // centres as a share of the power at them.
  double coherence() const noexcept { return coherence_; }
  double reversals() const noexcept { return reversals_; }
  double spread() const noexcept { return spread_; }
  double offset_hz() const noexcept { return offset_hz_; }
  double steadiness() const noexcept { return steadiness_; }
  double dip() const noexcept { return dip_; }

  // Back to the state after construction, on freq_word.
  void reset(uint32_t freq_word) noexcept;

 private:
  // The preamble view: readings through `taps`, judged for a preamble only.
  SignalSense(uint32_t freq_word, const Config& config, std::span<const float> taps);
  void Retune(uint32_t freq_word) noexcept;
  void TakeBaseband(std::complex<float> b) noexcept;
  void EndSymbol(std::complex<double> z) noexcept;
  void Judge() noexcept;
  // Measures of the newest `n` symbols of the window.
  struct Measures {
    double coherence = 0, reversals = 0, spread = 1, offset_hz = 0;
    double steadiness = 0;  // |mean unit change|: how alike the plain changes are
    double dip = 0;         // 1 - mean sample power / centre power
    double reversal_hz = 0;  // the offset if every change was a reversal
    double coarse_hz = 0;    // the squared baseband's turn, as an offset
  };
  Measures Measure(size_t n) const noexcept;
  // Whether the preamble view still hears a preamble since the signal was taken.
  bool ViewKeepsPreamble(size_t n) const noexcept;
  // Symbols at the window's end since its changes stopped agreeing.
  uint32_t SymbolsGone() const noexcept;
  // The slot of the k-th of the newest m symbols, oldest first.
  size_t Slot(size_t k, size_t m) const noexcept;

  Config config_;
  SignalReport* report_ = nullptr;
  PhaseDemodulator demod_;
  SymbolSync sync_;
  uint32_t word_;

  std::complex<float> last_square_[4] = {};  // squared baseband 1..4 samples back
  std::complex<double> turn_acc_ = {};       // this symbol's squared-baseband turns
  double power_acc_ = 0;                     // this symbol's baseband sample power
  size_t samples_ = 0;                       // and its samples
  std::complex<double> last_symbol_ = {};

  // The window, a ring of per-symbol measures, with running sums.
  std::array<std::complex<double>, kMaxWindow> change_sq_{};  // squared unit changes
  std::array<std::complex<double>, kMaxWindow> change_{};     // unit changes
  std::array<double, kMaxWindow> change_size_{};              // and their sizes
  std::array<std::complex<double>, kMaxWindow> turn_{};       // squared-baseband turns
  std::array<double, kMaxWindow> power_{};
  std::array<double, kMaxWindow> mean_power_{};  // the symbol's mean sample power
  size_t slot_ = 0;
  size_t filled_ = 0;

  double coherence_ = 0;
  double reversals_ = 0;
  double spread_ = 1;
  double offset_hz_ = 0;
  double steadiness_ = 0;
  double dip_ = 0;
  uint32_t gone_symbols_ = 0;
  int like_ = 0;  // windows in a row that looked like a signal
  bool present_ = false;
  uint32_t changes_ = 0;
  uint32_t captures_ = 0;
  double captured_hz_ = 0;
  size_t since_capture_ = 0;  // symbols since the last capture or retune
  size_t since_taken_ = 0;    // symbols since the signal was taken

  // The preamble view (none in the view itself), and in it whether its newest half
  // window is a preamble now, and at what offset.
  std::unique_ptr<SignalSense> preamble_view_;
  bool preamble_now_ = false;
  double preamble_hz_ = 0;
};

}  // namespace kavel
