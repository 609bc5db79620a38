// Audio goes through in pieces of a symbol, so an AFC step is taken between
// symbols and the detector is told of it before the next reading.
#include "app/soft_decoder.h"

#include <algorithm>
#include <stdexcept>

#include "dsp/nco.h"
#include "link/contract.h"
#include "receiver/afc.h"

namespace kavel {
namespace {


}  // namespace

SoftDecoder::SoftDecoder(const Alphabet& alphabet, const SoftDecoderSettings& settings,
                         CharSink sink)
    : settings_(settings),
      demod_(settings.matched_length),
      receiver_(
          alphabet,
          [&] {
            SoftReceiver::Config c = settings.receiver;
            c.squelch_bypass = c.squelch_bypass || settings.no_squelch;
            // The detector judges a window of symbols: a character waits that long.
            if (settings.signal_sense) c.hold_symbols = SignalSense::Config{}.window_symbols;
            return c;
          }(),
          std::move(sink)),
      sense_(nco::HzToWord(settings.freq_hz)) {
  if (!(settings.freq_hz >= 0 && settings.freq_hz <= kModemSampleRate / 2.0)) {
    throw std::invalid_argument("frequency must lie within 0 to 4000 Hz");
  }
  demod_.set_freq_word(nco::HzToWord(settings.freq_hz));
  baseband_.resize(kPhaseSamplesPerSymbol);
  readings_.resize(centres_.max_output(kPhaseSamplesPerSymbol));
}

double SoftDecoder::freq_hz() const noexcept { return nco::WordToHz(demod_.freq_word()); }

void SoftDecoder::Receive(std::span<const float> audio) {
  while (!audio.empty()) {
    const size_t n = std::min(audio.size(), kAudioSamplesPerSymbol);
    const auto part = audio.first(n);
    audio = audio.subspan(n);
    if (settings_.signal_sense) {
      sense_.process(part, demod_.freq_word());
      FollowSense();
    }
    const size_t got = demod_.process(part, baseband_);
    const size_t read = centres_.process(std::span(baseband_).first(got), readings_);
    if (read == 0) continue;
    receiver_.process(std::span(readings_).first(read));
    if (settings_.afc && receiver_.dcd()) Retune(freq_hz() + kSoftAfcShare * receiver_.offset_hz());
  }
}

void SoftDecoder::Retune(double hz) {
  const double before = freq_hz();
  demod_.set_freq_word(nco::HzToWord(std::clamp(hz, 0.0, 4000.0)));
  receiver_.Retuned(freq_hz() - before);
}

void SoftDecoder::FollowSense() {
  if (sense_.changes() != sense_changes_) {
    sense_changes_ = sense_.changes();
    if (sense_.present()) {
      receiver_.SignalCame();
    } else {
      receiver_.SignalWent(sense_.gone_symbols());
    }
  }
  if (sense_.captures() != sense_captures_) {
    sense_captures_ = sense_.captures();
    // As the terminal: a carrier the detector caught a few hertz off is tuned to
    // with AFC on; without, nothing moves by itself.
    if (settings_.afc) {
      Retune(sense_.captured_hz());
      receiver_.RestartCarrierRuns();
    }
  }
}

void SoftDecoder::Finish() { receiver_.Flush(); }

}  // namespace kavel
