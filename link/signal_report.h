// What the receive audio says about the receive frequency, from the audio side (a
// signal detector beside the modem core, on the modem's thread) to the terminal (its
// main loop): whether a BPSK31 signal is there, and where a carrier that keyed up
// near it lies. Each field is one atomic; a count changes with every new report, so
// the terminal sees edges and captures it has not yet followed, however late it looks.
#pragma once

#include <atomic>
#include <cstdint>

namespace kavel {

struct SignalReport {
  std::atomic<bool> Present{false};      // a BPSK31 signal at the receive frequency now
  std::atomic<uint32_t> Changes{0};      // times Present has switched; written last
  // When Present went false: symbols before that the signal had already gone.
  std::atomic<uint32_t> GoneSymbols{0};
  std::atomic<uint32_t> CentreMilliHz{0};  // the last captured carrier's centre, in mHz
  std::atomic<uint32_t> Captures{0};     // carriers captured; CentreMilliHz is written first
};

}  // namespace kavel
