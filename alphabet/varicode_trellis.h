// Varicode read as a sequence rather than a bit at a time, for weak signals: soft
// symbols in (positive: agrees with the phase reference), characters out. The
// only bit strings on the air are reversals (idle) and code words of the loaded
// table, each followed by two reversals, and a code never holds two reversals in a
// row; a Viterbi search over the trie of the table's words, each trie state taken
// with the carrier's sign, picks the likeliest such string, so a symbol misread
// inside a character comes out as the nearest whole code word, not as two broken
// ones. A character is given once its last symbol lies `decision_depth` symbols
// back on the best path, so the delay is bounded and so is the memory (states x
// depth).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "alphabet/alphabet.h"

namespace kavel {

class VaricodeTrellis {
 public:
  // Each character decided, and the count of symbols since construction or
  // reset() at which its last symbol (the second separator reversal) arrived.
  using CharSink = std::function<void(uint8_t c, uint64_t symbol)>;

  struct Config {
    size_t decision_depth = 30;  // symbols: about a second at 31.25 baud
  };

  // The trie is built from the alphabet's 128 code words (codes that are empty,
  // do not start and end with a 1 bit or hold two 0 bits in a row are left out).
  // Refuses (std::invalid_argument naming it) a decision depth below 2, or a
  // table without a single usable word.
  VaricodeTrellis(const Alphabet& alphabet, Config config, CharSink sink);

  // Reads each symbol's metric (any scale, the same for all symbols).
  void process(std::span<const float> metrics);

  // Gives every character on the best path that has not been given yet, as at the
  // end of a recording, and starts afresh as reset() does.
  void Flush();

  // Back to the state after construction.
  void reset() noexcept;

  size_t states() const noexcept { return next_.size(); }
  // Memory it holds besides itself, in bytes: fixed by the table and the depth.
  size_t memory_bytes() const noexcept {
    size_t ways = 0;
    for (const auto& j : joins_) ways += j.capacity() * sizeof(Way);
    return next_.capacity() * sizeof(int32_t) + char_.capacity() * sizeof(uint16_t) +
           (score_.capacity() + fresh_.capacity()) * sizeof(double) +
           (joined_.capacity() + join_index_.capacity() + from_.capacity() +
            way_from_.capacity()) * sizeof(int32_t) +
           (kept_nodes_.capacity() + crossed_nodes_.capacity()) * sizeof(Link) +
           joins_.capacity() * sizeof(joins_[0]) + ways;
  }

 private:
  static constexpr int32_t kNone = -1;
  static constexpr uint16_t kNoChar = 0xFFFF;
  // 1 bits in a row that no code holds (codes have at most ten bits).
  static constexpr size_t kSteadyRun = 11;

  void Step(float metric);
  // Characters of the best path from `from_age` symbols back up to the newest.
  void Emit(size_t from_age, size_t to_age);
  // The ways into each state, worked out once from the trie.
  void LinkStates();

  Config config_;
  CharSink sink_;
  // Trie node n: next_[2n + bit] the node after that bit (kNone: no such string),
  // char_[2n + bit] the character that bit completes (kNoChar: none). Node 0 is the
  // gap between characters. A trellis state is 2 * node + sign (1: reversed).
  std::vector<int32_t> next_;
  int32_t steady_entry_ = kNone;  // the first node of the steady run, entered from the gap
  std::vector<uint16_t> char_;
  // The latest step's scores, not yet less their best (best_), and the next step's.
  std::vector<double> score_, fresh_;
  double best_ = 0;
  // The trie is a tree: every node but two (the gap, the steady run's loop) has one
  // way in, fixed, by which both of its signs come from the same node before it, kept
  // by a 1 bit (kept_nodes_) or crossed by a reversal (crossed_nodes_). The states of
  // the other two choose among their ways each step: joins_[k] lists the ways into
  // joined_[k], in the order of the states they leave. way_from_[t] is the state a
  // tree state comes from, past the last state for the others.
  struct Link {
    uint32_t node, from;
  };
  std::vector<Link> kept_nodes_, crossed_nodes_;
  struct Way {
    int32_t from;
    double sign;  // -1 where the state entered has the reversed sign: the metric counts negated
  };
  std::vector<uint32_t> way_from_;
  std::vector<int32_t> joined_;
  std::vector<int32_t> join_index_;  // per state: its place in joined_, or kNone
  std::vector<std::vector<Way>> joins_;
  // Ring of the joined states' choices: from_[(step % depth) * joined + k].
  std::vector<int32_t> from_;
  uint64_t steps_ = 0;
  size_t best_state_ = 0;  // the first state of the best score after the latest step
};

}  // namespace kavel
