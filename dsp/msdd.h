// A coherent BPSK detector built from the symbols themselves, for reading below the
// limit of comparing each symbol with the one before: one complex reading a symbol
// in (SymbolCentres), one soft symbol out, measured against a phase reference that
// is the decision-directed mean of the last few symbols, so the reference carries
// several symbols' worth of signal against one symbol's noise. The carrier's turn a
// symbol (a frequency offset, a drift, a slow fade) comes from the squared
// symbol-to-symbol products, which the data leaves alone, and turns the reference
// between symbols. The soft value keeps the sign ambiguity of any BPSK reference:
// a decoder reads the data from its changes, so a slip of the reference by half a
// turn costs one symbol, as it would a differential detector.
//
// A decoder that decides a second late can afford a reference from both sides: with
// a look-ahead of L symbols, each symbol's metric is given L readings later, against
// the mean of the reference before it and one made the same way from the L readings
// after it (with their own decisions against the forward reference, turned back by
// the carrier's turn), so the reference holds about twice the signal for the same
// time constant and, centred on the symbol, has no lag behind a fade or a turn.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace kavel {

// What the detector makes of one symbol.
struct SoftSymbol {
  // Re(reading x conj(reference)): positive where the symbol agrees with the
  // reference, weighted by the signal's strength; the decoder's symbol metric. It
  // is the metric of the reading lookahead symbols back (0 while fewer have come).
  float metric = 0;
  // The newest reading against the reference from the readings before it, Re and Im:
  // its phase against that reference, for judging at once how much a channel's
  // readings look like BPSK.
  float in_phase = 0;
  float quadrature = 0;
  // The change from the last symbol as a plain differential detector would decide
  // it with the carrier's turn taken out: true for steady. For carrier detect,
  // which must not wait for the reference to settle.
  bool steady = false;
  // The same decision with no turn taken out: right from a new station's first
  // symbols on frequency, before the turn estimate has forgotten the noise before it.
  bool plain_steady = false;
  // The reading's size along the reference before it (|Re(x conj(r))| / |r|): about
  // the signal's amplitude on a signal, and on noise the mean size of one Gaussian
  // component, so its mean against the readings' power tells one from the other.
  float along = 0;
};

class MultiSymbolDetector {
 public:
  struct Config {
    double reference_symbols = 2.0;  // time constant of the reference's mean
    double turn_symbols = 40.0;      // time constant of the carrier-turn estimate
    // Readings after a symbol that its reference also draws on; its metric comes that
    // many symbols late (0: the reference from before the symbol alone). Beyond about
    // four time constants the backward mean's weights add nothing.
    size_t lookahead = 12;
  };

  // Refuses (std::invalid_argument naming it) a time constant below 1.
  explicit MultiSymbolDetector(Config config);
  MultiSymbolDetector() : MultiSymbolDetector(Config{}) {}

  // One soft symbol per reading; out must be as long as in (else 0, nothing read).
  size_t process(std::span<const std::complex<float>> in, std::span<SoftSymbol> out) noexcept;

  // The metrics of the last lookahead readings, oldest first, against the readings
  // after them that there are (the end of a recording); as many as are held, at
  // most out.size(). The detector then starts afresh as reset() does.
  size_t Drain(std::span<float> out) noexcept;
  // Readings whose metrics are still to come.
  size_t held() const noexcept { return held_; }

  // Back to the state after construction.
  void reset() noexcept;

  // The carrier's turn a symbol the detector now takes out, radians, in (-pi/2, pi/2].
  double turn() const noexcept;
  // The receive frequency was moved so that readings from now on turn `radians` a
  // symbol less (an AFC step): the estimate and the reference follow.
  void Retuned(double radians) noexcept;

 private:
  Config config_;
  double reference_gain_;
  double turn_gain_;
  std::complex<double> last_{};       // the last reading
  std::complex<double> reference_{};  // at the last reading's time, its sign the last decision's
  std::complex<double> squared_{};    // mean of (x conj(last))^2
  double squared_power_ = 0;          // mean of |x conj(last)|^2
  double seen_ = 0;                   // readings since reset, up to the turn's time constant
  // The last lookahead + 1 readings, each with its forward reference (from the
  // readings before it) and its decision against it: a ring, newest at newest_.
  struct Pending {
    std::complex<double> x, forward;
    double sign;
  };
  double Smoothed(size_t age, size_t after) const noexcept;
  std::vector<Pending> pending_;
  size_t newest_ = 0;
  size_t held_ = 0;  // readings in the ring whose metric is not given yet
  std::vector<double> back_weight_;  // the backward mean's weights, 1 to lookahead after
};

}  // namespace kavel
