// The weak-signal reader of kavel-decode's one channel: 8000 Hz audio in, the text
// out as the log would see it. The modem's own receive front (PhaseDemodulator,
// SymbolSync's timing through SymbolCentres) gives one complex reading a symbol,
// and a SoftReceiver reads characters from them. With AFC the receive frequency
// follows the carrier's turn the detector measures while carrier detect is on, in
// small steps as the terminal's AFC moves, so the matched filter stays on the signal.
// A signal detector on the same audio opens carrier detect on a station already
// sending, drops what was read from noise after a signal went, and with AFC brings a
// station that keys up a few hertz off to its centre, as in the terminal.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "alphabet/alphabet.h"
#include "dsp/phase_demodulator.h"
#include "dsp/symbol_centres.h"
#include "modem/signal_sense.h"
#include "receiver/soft_receiver.h"

namespace kavel {

struct SoftDecoderSettings {
  double freq_hz = 1000.0;
  bool afc = false;
  bool no_squelch = false;
  size_t matched_length = 0;  // the receive filter's length (0: the modem's default)
  bool signal_sense = true;   // the signal detector beside the 18-symbol rules
  SoftReceiver::Config receiver;
};

class SoftDecoder {
 public:
  using CharSink = std::function<void(uint8_t)>;

  // Refuses (std::invalid_argument) a frequency outside 0 to 4000 Hz and what the
  // parts refuse.
  SoftDecoder(const Alphabet& alphabet, const SoftDecoderSettings& settings, CharSink sink);

  // Any amount of audio a call.
  void Receive(std::span<const float> audio);
  // The end of the recording: gives what the trellis still holds.
  void Finish();

  double freq_hz() const noexcept;

 private:
  void FollowSense();
  void Retune(double hz);

  SoftDecoderSettings settings_;
  PhaseDemodulator demod_;
  SymbolCentres centres_;
  SoftReceiver receiver_;
  SignalSense sense_;
  uint32_t sense_changes_ = 0;
  uint32_t sense_captures_ = 0;
  std::vector<std::complex<float>> baseband_;
  std::vector<std::complex<float>> readings_;
};

}  // namespace kavel
