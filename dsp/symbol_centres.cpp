// The synchroniser consumes each block before its read delay is asked, so the
// delay read at a block's end is the one its reading of that block used.
#include "dsp/symbol_centres.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kavel {

void SymbolCentres::reset() noexcept {
  sync_.reset();
  history_.fill({});
  count_ = 0;
}

size_t SymbolCentres::process(std::span<const std::complex<float>> in,
                              std::span<std::complex<float>> out) noexcept {
  if (out.size() < max_output(in.size())) return 0;
  std::array<uint8_t, kPhaseSamplesPerSymbol> phases{};
  size_t written = 0;
  size_t done = 0;
  while (done < in.size()) {
    const size_t place = count_ % kPhaseSamplesPerSymbol;
    const size_t n = std::min(in.size() - done, kPhaseSamplesPerSymbol - place);
    const auto part = in.subspan(done, n);
    sync_.process(part, std::span(phases).first(n));
    for (const auto& x : part) {
      history_[count_] = x;
      count_ = (count_ + 1) % kHistory;
    }
    done += n;
    if (place + n == kPhaseSamplesPerSymbol) {
      // ReadBack counts back from the newest sample, one behind count_.
      out[written++] = ReadBack(sync_.read_delay());
    }
  }
  return written;
}

std::complex<float> SymbolCentres::ReadBack(double delay) const noexcept {
  const double back = std::ceil(delay);
  const double f = back - delay;
  const size_t newest = (count_ + kHistory - 1) % kHistory;
  const auto at = [&](double b) {
    return std::complex<double>(history_[(newest + kHistory - static_cast<size_t>(b)) % kHistory]);
  };
  const double w0 = -f * (f - 1) * (f - 2) / 6;
  const double w1 = (f + 1) * (f - 1) * (f - 2) / 2;
  const double w2 = -(f + 1) * f * (f - 2) / 2;
  const double w3 = (f + 1) * f * (f - 1) / 6;
  const std::complex<double> z =
      w0 * at(back + 1) + w1 * at(back) + w2 * at(back - 1) + w3 * at(back - 2);
  return {static_cast<float>(z.real()), static_cast<float>(z.imag())};
}

}  // namespace kavel
