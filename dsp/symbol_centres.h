// One complex reading a symbol, at its centre, for the detectors that weigh the
// signal's amplitude as well as its phase: the filtered baseband in (16 samples a
// symbol), the complex sample at each symbol's centre out, once per block of 16.
// The timing is the SymbolSync's own: the block runs a SymbolSync beside a short
// history of its own and, at each block's end, reads that history at the
// synchroniser's read delay with the same four-point cubic interpolation, so the
// reading is the one whose phase the synchroniser sends, without the leak it mixes
// into its phase bytes while unlocked and without the quantising to a byte.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <span>

#include "dsp/symbol_sync.h"
#include "link/contract.h"

namespace kavel {

class SymbolCentres {
 public:
  explicit SymbolCentres(SymbolSync::Config config = {}) : sync_(config) {}

  // Readings `in_size` more input samples can give.
  size_t max_output(size_t in_size) const noexcept {
    return (count_ % kPhaseSamplesPerSymbol + in_size) / kPhaseSamplesPerSymbol;
  }

  // Consumes all of `in`, writing one reading for each block of 16 input samples
  // completed (counted over all calls). When out is smaller than max_output(in.size())
  // nothing is consumed and 0 is returned. Returns the readings written.
  size_t process(std::span<const std::complex<float>> in,
                 std::span<std::complex<float>> out) noexcept;

  // Back to the state after construction.
  void reset() noexcept;

  const SymbolSync& sync() const noexcept { return sync_; }

 private:
  static constexpr size_t kHistory = 32;  // as long as the synchroniser's own

  std::complex<float> ReadBack(double delay) const noexcept;

  SymbolSync sync_;
  std::array<std::complex<float>, kHistory> history_{};
  size_t count_ = 0;  // input samples since reset, modulo kHistory
};

}  // namespace kavel
