// Readings go through the detector and the trellis one at a time, so that carrier
// detect is recorded for each symbol before any character ending there is given.
#include "receiver/soft_receiver.h"

#include <algorithm>

namespace kavel {
namespace {

// As the terminal's receiver: text never holds this many steady symbols in a row,
// and an idle or keyed-up transmitter sends reversals.
constexpr int kCarrierRun = 18;

}  // namespace

SoftReceiver::SoftReceiver(const Alphabet& alphabet, Config config, CharSink sink)
    : config_(config),
      sink_(std::move(sink)),
      detector_(config.detector),
      trellis_(alphabet, config.trellis,
               [this](uint8_t c, uint64_t symbol) { Deliver(c, symbol); }),
      dcd_at_(config.trellis.decision_depth, false) {}

void SoftReceiver::reset() {
  detector_.reset();
  trellis_.reset();
  std::fill(dcd_at_.begin(), dcd_at_.end(), false);
  symbols_ = 0;
  steady_run_ = 0;
  reversal_run_ = 0;
  plain_reversal_run_ = 0;
  dcd_ = false;
}

void SoftReceiver::Flush() {
  trellis_.Flush();
  reset();
}

void SoftReceiver::process(std::span<const std::complex<float>> centres) {
  for (const auto& x : centres) {
    SoftSymbol soft;
    detector_.process(std::span(&x, 1), std::span(&soft, 1));
    CountCarrier(soft);
    dcd_at_[symbols_ % dcd_at_.size()] = dcd_;
    ++symbols_;
    trellis_.process(std::span(&soft.metric, 1));
  }
}

void SoftReceiver::CountCarrier(const SoftSymbol& soft) {
  if (soft.steady) {
    reversal_run_ = 0;
    if (steady_run_ < kCarrierRun && ++steady_run_ == kCarrierRun) dcd_ = false;
  } else {
    steady_run_ = 0;
    if (reversal_run_ < kCarrierRun && ++reversal_run_ == kCarrierRun) dcd_ = true;
  }
  if (soft.plain_steady) {
    plain_reversal_run_ = 0;
  } else if (plain_reversal_run_ < kCarrierRun && ++plain_reversal_run_ == kCarrierRun) {
    dcd_ = true;
  }
}

void SoftReceiver::Deliver(uint8_t c, uint64_t symbol) {
  // symbol counts from 1; the trellis gives nothing older than its depth.
  const bool open = dcd_at_[(symbol - 1) % dcd_at_.size()];
  if (open || config_.squelch_bypass) sink_(c);
}

}  // namespace kavel
