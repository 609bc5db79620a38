// One complex reading a symbol, at its centre, for the detectors that weigh the
// signal's amplitude as well as its phase: the filtered baseband in (16 samples a
// symbol), the complex sample at each symbol's centre out, one a symbol as the
// sender's clock has them. The timing is the SymbolSync's own: each reading is the
// one whose phase the synchroniser sends, without the leak it mixes into its phase
// bytes while unlocked and without the quantising to a byte.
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

  // Room for the readings `in_size` more input samples may give: a symbol is at least
  // 15 samples long, and each chunk run may hold one more.
  size_t max_output(size_t in_size) const noexcept {
    return in_size / (kPhaseSamplesPerSymbol - 1) + in_size / kChunk + 2;
  }

  // Consumes all of `in`, writing one reading for each symbol read (about one a
  // 16 input samples, counted over all calls). When out is smaller than max_output(in.size())
  // nothing is consumed and 0 is returned. Returns the readings written.
  size_t process(std::span<const std::complex<float>> in,
                 std::span<std::complex<float>> out) noexcept;

  // Back to the state after construction.
  void reset() noexcept;

  const SymbolSync& sync() const noexcept { return sync_; }

 private:
  static constexpr size_t kChunk = 256;  // input samples run at a time

  SymbolSync sync_;
};

}  // namespace kavel
