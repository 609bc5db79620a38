// The synchroniser hands out each reading as it makes it; the phase bytes it sends
// beside them are not needed here.
#include "dsp/symbol_centres.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kavel {

void SymbolCentres::reset() noexcept { sync_.reset(); }

size_t SymbolCentres::process(std::span<const std::complex<float>> in,
                              std::span<std::complex<float>> out) noexcept {
  if (out.size() < max_output(in.size())) return 0;
  size_t written = 0;
  size_t done = 0;
  std::array<uint8_t, kChunk> phases{};
  while (done < in.size()) {
    const size_t n = std::min(in.size() - done, kChunk);
    size_t read = 0;
    sync_.process(in.subspan(done, n), std::span(phases).first(n), out.subspan(written), &read);
    written += read;
    done += n;
  }
  return written;
}

}  // namespace kavel
