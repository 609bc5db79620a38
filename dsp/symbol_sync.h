// Symbol timing for the phase samples the modem sends: the filtered complex baseband
// in (16 samples a symbol), phase bytes out, one per input sample. Each block of 16
// outputs holds the phase of one received symbol read at its centre, so a symbol
// change falls on a block boundary and any decision point of the terminal's clock
// compares one whole symbol with the last, whatever the signal's timing.
//
// The centre comes from the symbol-rate line in the squared envelope: a BPSK31
// symbol is a raised-cosine pulse, so |x|^2 peaks at the centres of the filtered
// symbols, and the phase of its 31.25 Hz component against the block grid is the
// timing. It needs no decisions, so it holds half a symbol off as well as on, and
// the carrier's phase and frequency do not enter. Two averages run: a short one
// that a new station's preamble fills within a few symbols, and a long one that
// gives the timing. When the short one is clearly modulated and stays well away
// from the long one, the long one takes its value (a new station, or one that
// came back at another timing), and from there widens again as a running mean
// until it spans its full length; otherwise it follows drift slowly and noise
// barely moves it.
//
// Blocks are counted from construction or reset(): block k is input samples
// 16k .. 16k+15. The phase held in block k+1 is read at the end of block k, at a
// point from 2 to 30 samples back (the newest centre, or the one a symbol before
// it). On a new timing it is the one farther from those ends; after that it is
// kept where the last block read until it comes within a sample of an end, so
// timing that wavers does not make symbols repeat and vanish by turns, and a
// sender whose clock runs off slips one symbol now and then.
//
// Until the readings look like BPSK (their changes a half turn or none), each one
// is sent with a little of the one before it mixed in, so that noise alone reads
// as "steady" slightly more often than as a reversal, as it did when the modem
// sent its running phase, and opens the terminal's carrier detect no more often.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/contract.h"

namespace kavel {

class SymbolSync {
 public:
  struct Config {
    double acquire_symbols = 4.0;  // time constant of the short average
    double track_symbols = 32.0;   // time constant of the long average, >= acquire_symbols
    // Depth of the symbol-rate line (|line| / mean power; 0.5 for clean reversals)
    // above which the short average may take over.
    double takeover_depth = 0.3;
  };

  // Refuses (std::invalid_argument naming it) a time constant not above zero or a
  // long one shorter than the short one, and a depth outside (0, 0.5].
  explicit SymbolSync(Config config);
  SymbolSync() : SymbolSync(Config{}) {}

  // Consumes all of `in`, writing as many phase bytes (256 units a turn); when out
  // is smaller than in, nothing is consumed and 0 is returned.
  size_t process(std::span<const std::complex<float>> in, std::span<uint8_t> out) noexcept;

  // Back to the state after construction.
  void reset() noexcept;

  // Where symbol centres fall, in input samples after a block's start, [0, 16).
  double centre() const noexcept;
  // Input samples from the end of the last block back to the point its successor
  // reads, [2, 30).
  double read_delay() const noexcept { return delay_; }

 private:
  static constexpr size_t kHistory = 32;  // must hold the longest read delay and more

  void EndBlock() noexcept;
  std::complex<float> ReadBack(double delay) const noexcept;

  Config config_;
  double acquire_span_;  // samples
  double track_span_;
  double acquire_gain_;
  double track_gain_;
  double since_takeover_;  // samples since the long average took the short one's, up to track_span_
  std::array<std::complex<float>, kHistory> history_{};
  size_t count_ = 0;  // input samples since reset, modulo a whole number of blocks
  std::complex<double> short_line_{};
  double short_power_ = 0;
  std::complex<double> long_line_{};
  double long_power_ = 0;
  int away_blocks_ = 0;  // blocks in a row the short average stood apart
  bool armed_ = true;    // the long average's depth may mark a new station
  double delay_ = 0;     // read delay of the symbol now being held
  bool have_delay_ = false;
  uint8_t held_ = 0;
  std::complex<float> last_read_{};   // the last block's reading, before the leak
  std::complex<double> agreement_{};  // mean of (w/|w|)^2, w a reading against the last
  bool locked_ = false;               // the readings agree with BPSK: sent without the leak
};

}  // namespace kavel
