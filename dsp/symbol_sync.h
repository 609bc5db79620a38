// Symbol timing for the phase samples the modem sends: the filtered complex baseband
// in (16 samples a symbol), phase bytes out, one per input sample. Each received
// symbol is sent as its phase read at its centre, held over the samples the symbol
// took, so wherever the terminal's clock decides within a symbol, it compares one
// whole symbol with the last, with no noise from the transitions between them.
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
// Each received symbol is read once, at its centre, and that reading is sent for
// the 16 samples from the symbol's start in the output, which lies 3 to 29
// samples after the centre. The output keeps to 16 samples a symbol while the
// centres stay within that window: timing that wavers or settles on a new station
// moves where the centres are read, not the symbol changes the terminal's clock
// has locked to. A sender whose clock runs off moves its centres out of the
// window at last; from there a symbol of 15 or 17 samples now and then keeps them
// at its edge, so the symbol changes move with the sender's timing one sample at
// a time, which the terminal's clock follows as it followed the running phase,
// and no symbol is sent twice or left out however far the timing runs. A new
// timing outside the window starts the next symbol where its centre is in the
// middle of it.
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
  // The same, and each symbol's complex reading at its centre (before the leak) into
  // `readings` as it is read, for detectors that weigh amplitude as well as phase;
  // *read is set to how many. A symbol is at least 15 samples, so in.size() / 15 + 1
  // readings always fit; any beyond readings.size() are not kept.
  size_t process(std::span<const std::complex<float>> in, std::span<uint8_t> out,
                 std::span<std::complex<float>> readings, size_t* read) noexcept;

  // Back to the state after construction.
  void reset() noexcept;

  // Where symbol centres fall, in input samples after a block's start, [0, 16).
  double centre() const noexcept;
  // Input samples from the newest back to the centre of the symbol read last, within
  // the reach of the history [2, 30): where a reader of its own would read it.
  double read_delay() const noexcept;

 private:
  static constexpr size_t kHistory = 32;  // must hold the longest read delay and more

  void EndBlock() noexcept;
  // Moves the next centre to a new timing's; when that is out of the window,
  // moves the next symbol's start too.
  void Retime() noexcept;
  // Reads the next symbol, sends it from now on and plans the one after.
  void ReadSymbol() noexcept;
  // The newest sample's place in its block, [0, 16).
  double Place() const noexcept { return static_cast<double>(count_ % kPhaseSamplesPerSymbol); }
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
  // The next symbol: its centre and where it starts in the output, in samples
  // after the newest (the centre is read, and sent, at the start).
  double to_centre_ = 0;
  long to_start_ = 0;
  uint8_t held_ = 0;  // the phase being sent
  std::complex<float> last_read_{};   // the last block's reading, before the leak
  std::complex<double> agreement_{};  // mean of (w/|w|)^2, w a reading against the last
  bool locked_ = false;               // the readings agree with BPSK: sent without the leak
  // Where the readings of the process() call under way go, and how many there are.
  std::span<std::complex<float>> readings_;
  size_t read_ = 0;
};

}  // namespace kavel
