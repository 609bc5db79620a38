// Trie building, the add-compare-select step and the trace back along the best
// path. Every state may start the search, so a recording that begins inside a
// character costs at most that character.
#include "alphabet/varicode_trellis.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace kavel {
namespace {

constexpr double kUnreached = -std::numeric_limits<double>::infinity();

// The code bits of a word as they go on the air, without the two separators.
std::vector<int> CodeBits(uint16_t word) {
  std::vector<int> bits;
  SendVaricodeWord(word, [&](bool steady) { bits.push_back(steady ? 1 : 0); });
  if (bits.size() < 3) return {};
  bits.resize(bits.size() - 2);
  if (bits.front() != 1 || bits.back() != 1) return {};
  for (size_t i = 1; i < bits.size(); ++i) {
    if (bits[i] == 0 && bits[i - 1] == 0) return {};
  }
  return bits;
}

}  // namespace

VaricodeTrellis::VaricodeTrellis(const Alphabet& alphabet, Config config, CharSink sink)
    : config_(config), sink_(std::move(sink)) {
  if (config.decision_depth < 2) {
    throw std::invalid_argument("decision_depth must be at least 2, got " +
                                std::to_string(config.decision_depth));
  }
  next_ = {kNone, kNone};
  char_ = {kNoChar, kNoChar};
  const auto child = [&](int32_t node, int bit) {
    const size_t at = 2 * static_cast<size_t>(node) + static_cast<size_t>(bit);
    if (next_[at] == kNone) {
      next_[at] = static_cast<int32_t>(next_.size() / 2);
      next_.insert(next_.end(), {kNone, kNone});
      char_.insert(char_.end(), {kNoChar, kNoChar});
    }
    return next_[at];
  };
  bool any = false;
  for (size_t c = 0; c < alphabet.VaricodeEncode.size(); ++c) {
    const std::vector<int> bits = CodeBits(alphabet.VaricodeEncode[c]);
    if (bits.empty()) continue;
    int32_t node = 0;
    for (int bit : bits) node = child(node, bit);
    node = child(node, 0);  // the first separator
    const size_t at = 2 * static_cast<size_t>(node);
    if (char_[at] != kNoChar) continue;  // a second character with the same code
    char_[at] = static_cast<uint16_t>(c);
    next_[at] = 0;
    any = true;
  }
  if (!any) throw std::invalid_argument("alphabet holds no usable varicode word");
  next_[0] = 0;  // reversals between characters keep to the gap
  // A steady carrier after the text (or before it) is a run of 1 bits longer than
  // any code: a chain of kSteadyRun nodes, the last looping on 1 and giving back to
  // the gap on a reversal, so a transmission's postamble needs no made-up character.
  int32_t steady = kNone;
  for (size_t k = 0; k < kSteadyRun; ++k) {
    const int32_t node = static_cast<int32_t>(next_.size() / 2);
    next_.insert(next_.end(), {kNone, kNone});
    char_.insert(char_.end(), {kNoChar, kNoChar});
    // The first link leaves the gap on a 1 bit beside the codes' own first 1 bit,
    // so it is a state of its own: reached through a node parallel to the trie's.
    if (steady == kNone) {
      steady_entry_ = node;
    } else {
      next_[2 * static_cast<size_t>(steady) + 1] = node;
    }
    steady = node;
  }
  next_[2 * static_cast<size_t>(steady) + 1] = steady;
  next_[2 * static_cast<size_t>(steady)] = 0;
  LinkStates();
  score_.resize(next_.size());
  fresh_.resize(next_.size());
  from_.resize(config_.decision_depth * joined_.size());
  reset();
}

void VaricodeTrellis::LinkStates() {
  const size_t states = next_.size();
  std::vector<std::vector<Way>> in(states);
  // In the order a search over the states leaving would meet them, so that of two
  // equal scores the same one wins as it would there.
  for (size_t s = 0; s < states; ++s) {
    const size_t node = s / 2;
    const size_t sign = s % 2;
    for (size_t bit = 0; bit < 2; ++bit) {
      // The gap has two ways on for a 1 bit: into the codes, or into a steady run.
      const int ways = node == 0 && bit == 1 ? 2 : 1;
      for (int way = 0; way < ways; ++way) {
        const int32_t to_node = way == 0 ? next_[2 * node + bit] : steady_entry_;
        if (to_node == kNone) continue;
        // A 1 bit keeps the phase, a 0 bit reverses it.
        const size_t to_sign = bit ? sign : 1 - sign;
        in[2 * static_cast<size_t>(to_node) + to_sign].push_back(
            {static_cast<int32_t>(s), to_sign == 1 ? -1.0 : 1.0});
      }
    }
  }
  join_index_.assign(states, kNone);
  way_from_.assign(states, static_cast<uint32_t>(states));
  for (size_t node = 0; node < states / 2; ++node) {
    const std::vector<Way>& steady = in[2 * node];
    const std::vector<Way>& reversed = in[2 * node + 1];
    // A node of the tree: both its signs come from the same node before it, by one bit.
    if (steady.size() == 1 && reversed.size() == 1 && steady[0].from / 2 == reversed[0].from / 2 &&
        steady[0].from != reversed[0].from) {
      const bool crossed = steady[0].from % 2 == 1;  // entered by a reversal
      (crossed ? crossed_nodes_ : kept_nodes_)
          .push_back({static_cast<uint32_t>(node), static_cast<uint32_t>(steady[0].from / 2)});
      way_from_[2 * node] = static_cast<uint32_t>(steady[0].from);
      way_from_[2 * node + 1] = static_cast<uint32_t>(reversed[0].from);
      continue;
    }
    for (size_t t = 2 * node; t < 2 * node + 2; ++t) {
      if (in[t].empty()) continue;  // never reached: its score stays unreached
      join_index_[t] = static_cast<int32_t>(joined_.size());
      joined_.push_back(static_cast<int32_t>(t));
      joins_.push_back(std::move(in[t]));
    }
  }
}

void VaricodeTrellis::reset() noexcept {
  // Every state may start the search; one no way leads into never does.
  for (size_t t = 0; t < score_.size(); ++t) {
    const bool reached = way_from_[t] < score_.size() || join_index_[t] != kNone;
    score_[t] = reached ? 0.0 : kUnreached;
    fresh_[t] = score_[t];
  }
  best_ = 0;
  std::fill(from_.begin(), from_.end(), kNone);
  steps_ = 0;
  best_state_ = 0;
}

void VaricodeTrellis::process(std::span<const float> metrics) {
  for (float m : metrics) {
    Step(m);
    if (steps_ >= config_.decision_depth)
      Emit(config_.decision_depth - 1, config_.decision_depth - 1);
  }
}

void VaricodeTrellis::Flush() {
  const size_t held = std::min<uint64_t>(steps_, config_.decision_depth - 1);
  if (held > 0) Emit(held - 1, 0);
  reset();
}

void VaricodeTrellis::Step(float metric) {
  const double m = metric;
  // The scores kept are the latest step's, not yet less their best: each is taken
  // less it here, as it is read, which is the same sum as taking it from all of them
  // first. A node with one way in takes both of its signs from the node before, the
  // signs crossed by a reversal; the one with the reversed sign counts the metric
  // negated (exactly -m).
  const double* was = score_.data();
  double* now = fresh_.data();
  const double was_best = best_;
  // crossed: 1 for the nodes entered by a reversal, whose steady sign comes from the
  // reversed one before.
  const auto take = [&](const std::vector<Link>& links, uint32_t crossed) {
    for (const Link& link : links) {
      const double steady = was[2 * link.from + crossed] - was_best + m;
      const double reversed = was[2 * link.from + (1 - crossed)] - was_best - m;
      now[2 * link.node] = steady;
      now[2 * link.node + 1] = reversed;
    }
  };
  take(kept_nodes_, 0);
  take(crossed_nodes_, 1);
  int32_t* chosen = &from_[(steps_ % config_.decision_depth) * joined_.size()];
  for (size_t k = 0; k < joined_.size(); ++k) {
    double most = kUnreached;
    int32_t most_from = kNone;
    for (const Way& w : joins_[k]) {
      const double score = (was[w.from] - was_best) + w.sign * m;
      if (score > most) {
        most = score;
        most_from = w.from;
      }
    }
    now[joined_[k]] = most;
    chosen[k] = most_from;
  }
  // Four maxima side by side, so that no one comparison waits on the last.
  double most[4] = {kUnreached, kUnreached, kUnreached, kUnreached};
  const size_t states = fresh_.size();
  size_t t = 0;
  for (; t + 4 <= states; t += 4)
    for (size_t k = 0; k < 4; ++k) most[k] = std::max(most[k], now[t + k]);
  for (; t < states; ++t) most[0] = std::max(most[0], now[t]);
  const double best = std::max(std::max(most[0], most[1]), std::max(most[2], most[3]));
  // The first state of the best score, as a search over the states in order finds it.
  best_state_ = static_cast<size_t>(std::find(fresh_.begin(), fresh_.end(), best) - fresh_.begin());
  if (best_state_ == fresh_.size()) best_state_ = 0;  // a metric that is not a number
  best_ = best;
  std::swap(score_, fresh_);
  ++steps_;
}

void VaricodeTrellis::Emit(size_t from_age, size_t to_age) {
  // The first best state (the one a search over the scores in order would pick).
  size_t state = best_state_;
  std::vector<std::pair<uint8_t, uint64_t>> found;
  for (size_t age = 0; age <= from_age; ++age) {
    const uint64_t step = steps_ - 1 - age;
    // A state with one way in came by it (way_from_ is past the last state for the
    // others); a joined one by the way it chose at that step.
    size_t prev = way_from_[state];
    if (const int32_t joined = join_index_[state]; joined != kNone) {
      const int32_t chosen =
          from_[(step % config_.decision_depth) * joined_.size() + static_cast<size_t>(joined)];
      prev = chosen == kNone ? fresh_.size() : static_cast<size_t>(chosen);
    }
    if (prev >= fresh_.size()) break;  // no way in, or none chosen yet
    const size_t bit = (prev % 2) == (state % 2) ? 1 : 0;
    const uint16_t c = char_[2 * (prev / 2) + bit];
    if (age >= to_age && c != kNoChar) found.emplace_back(static_cast<uint8_t>(c), step + 1);
    state = prev;
  }
  for (auto it = found.rbegin(); it != found.rend(); ++it) sink_(it->first, it->second);
}

}  // namespace kavel
