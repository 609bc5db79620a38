// The turn estimate starts as a running mean, so a preamble settles it within a few
// symbols, then forgets at its time constant. The reference is updated with each
// symbol's own decision, made against the reference turned on to that symbol.
#include "dsp/msdd.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kavel {
namespace {

// The length of the mean squared product, against its power, from which its angle
// is taken as the carrier's turn: noise over the turn's time constant stays well below.
constexpr double kTrustedTurn = 0.4;

}  // namespace

MultiSymbolDetector::MultiSymbolDetector(Config config) : config_(config) {
  if (!(config.reference_symbols >= 1)) {
    throw std::invalid_argument("reference_symbols must be at least 1, got " +
                                std::to_string(config.reference_symbols));
  }
  if (!(config.turn_symbols >= 1)) {
    throw std::invalid_argument("turn_symbols must be at least 1, got " +
                                std::to_string(config.turn_symbols));
  }
  reference_gain_ = 1.0 / config.reference_symbols;
  turn_gain_ = 1.0 / config.turn_symbols;
  pending_.assign(config.lookahead + 1, Pending{});
  // The backward mean weighs the readings after a symbol as the forward one weighs
  // those before it, cut at the look-ahead.
  for (size_t i = 0; i < config.lookahead; ++i)
    back_weight_.push_back(reference_gain_ * std::pow(1 - reference_gain_, static_cast<double>(i)));
}

void MultiSymbolDetector::reset() noexcept {
  last_ = {};
  reference_ = {};
  squared_ = {};
  squared_power_ = 0;
  seen_ = 0;
  std::fill(pending_.begin(), pending_.end(), Pending{});
  newest_ = 0;
  held_ = 0;
}

double MultiSymbolDetector::Smoothed(size_t age, size_t after) const noexcept {
  const size_t n = pending_.size();
  const Pending& p = pending_[(newest_ + n - age) % n];
  // Each reading after is turned back by the carrier's turn to the symbol's time.
  const std::complex<double> back_step = std::polar(1.0, -turn());
  std::complex<double> turn_back = 1;
  std::complex<double> backward = 0;
  double weight = 0, weight_sq = 0;
  for (size_t i = 1; i <= after; ++i) {
    turn_back *= back_step;
    const Pending& q = pending_[(newest_ + n - age + i) % n];
    const double w = back_weight_[i - 1];
    backward += w * q.sign * q.x * turn_back;
    weight += w;
    weight_sq += w * w;
  }
  std::complex<double> reference = p.forward;
  if (weight > 0) {
    // Each side by the signal it holds against its noise: the forward mean, long
    // settled, as (2 - g) / g symbols; the backward one as its weights give.
    const double g = reference_gain_;
    const double forward_symbols = (2 - g) / g;
    const double backward_symbols = weight * weight / weight_sq;
    reference = (forward_symbols * p.forward + backward_symbols * backward / weight) /
                (forward_symbols + backward_symbols);
  }
  return (p.x * std::conj(reference)).real();
}

size_t MultiSymbolDetector::Drain(std::span<float> out) noexcept {
  const size_t n = std::min(out.size(), held_);
  for (size_t k = 0; k < n; ++k) {
    const size_t age = held_ - 1 - k;
    out[k] = static_cast<float>(Smoothed(age, age));
  }
  reset();
  return n;
}

double MultiSymbolDetector::turn() const noexcept {
  // Noise alone leaves the mean short against its power: no turn to take out then,
  // or a random one would spoil the first symbols of a new station.
  if (!(std::abs(squared_) > kTrustedTurn * squared_power_)) return 0;
  return std::arg(squared_) / 2;
}

void MultiSymbolDetector::Retuned(double radians) noexcept {
  squared_ *= std::polar(1.0, -2 * radians);
}

size_t MultiSymbolDetector::process(std::span<const std::complex<float>> in,
                                    std::span<SoftSymbol> out) noexcept {
  if (out.size() < in.size()) return 0;
  for (size_t k = 0; k < in.size(); ++k) {
    const std::complex<double> x(in[k]);
    const std::complex<double> w = x * std::conj(last_);
    // The data's half turns vanish in the square; what is left turns by twice
    // the carrier's turn a symbol.
    seen_ = std::min(seen_ + 1, config_.turn_symbols);
    const double gain = std::max(turn_gain_, 1.0 / seen_);
    squared_ += gain * (w * w - squared_);
    squared_power_ += gain * (std::norm(w) - squared_power_);
    const std::complex<double> step = std::polar(1.0, turn());
    const std::complex<double> predicted = reference_ * step;
    const std::complex<double> against = x * std::conj(predicted);
    const double metric = against.real();
    const double sign = metric >= 0 ? 1.0 : -1.0;
    reference_ = predicted + reference_gain_ * (sign * x - predicted);
    out[k].in_phase = static_cast<float>(against.real());
    out[k].quadrature = static_cast<float>(against.imag());
    newest_ = (newest_ + 1) % pending_.size();
    pending_[newest_] = {x, predicted, sign};
    if (held_ < config_.lookahead) {
      ++held_;
      out[k].metric = 0;
    } else {
      out[k].metric = static_cast<float>(Smoothed(config_.lookahead, config_.lookahead));
    }
    const double size = std::abs(predicted);
    out[k].along = size > 0 ? static_cast<float>(std::fabs(metric) / size) : 0.0f;
    out[k].steady = (w * std::conj(step)).real() >= 0;
    out[k].plain_steady = w.real() >= 0;
    last_ = x;
  }
  return in.size();
}

}  // namespace kavel
