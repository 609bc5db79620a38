// One receive channel read with soft decisions, for weak signals: one complex
// reading a symbol in (the channel's baseband at its symbol centres, SymbolCentres),
// characters out. A MultiSymbolDetector turns the readings into soft symbols
// against a reference of several symbols, a VaricodeTrellis reads whole code words
// from them, and carrier detect keeps the squelch by the terminal's own rule (18
// reversals in a row open it, 18 steady symbols close it) on the detector's
// differential decisions, with the carrier's turn taken out or not (either run opens). A character
// passes when carrier detect was on as its last symbol arrived, so the trellis's delay (at most its
// decision depth, about a second) moves text later but never past the squelch's edges. Memory is
// bounded by the trellis's states times its depth. A band's channel can run one per station.
//
// Beside a signal detector on the same audio (hold_symbols > 0), carrier detect also
// opens while the detector says a signal is there, mid-over included, and each
// character waits hold_symbols more, so that when the detector finds the signal gone
// (or never takes one the 18-reversal rule opened on) what was read from the noise
// alone is dropped, as the terminal's held text does. The detector judges by the
// symbol-to-symbol changes, so near the soft reader's limit it lets a station go now
// and then mid-over: its word is taken only once the readings after the point it
// names look like noise against the reference too (or have turned into a steady
// carrier), and until then the signal is kept.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "alphabet/alphabet.h"
#include "alphabet/varicode_trellis.h"
#include "dsp/msdd.h"

namespace kavel {

class SoftReceiver {
 public:
  using CharSink = std::function<void(uint8_t)>;
  // A character and the symbol (counting readings from 1) its last symbol was, for a
  // reader that judges each character by the symbols around it.
  using MarkedCharSink = std::function<void(uint8_t c, uint64_t symbol)>;

  struct Config {
    MultiSymbolDetector::Config detector;
    VaricodeTrellis::Config trellis;
    bool squelch_bypass = false;  // characters pass whatever carrier detect says
    // Symbols a character waits for the signal detector's word (0: no detector).
    size_t hold_symbols = 0;
  };

  // The alphabet is read here and need not outlive the receiver. Refuses a bad
  // detector or trellis configuration as they do (std::invalid_argument).
  SoftReceiver(const Alphabet& alphabet, Config config, CharSink sink);
  SoftReceiver(const Alphabet& alphabet, Config config, MarkedCharSink sink);

  // Reads symbol-centre readings, any number a call.
  void process(std::span<const std::complex<float>> centres);

  // Gives the characters still held in the trellis (the end of a recording) and
  // starts afresh as reset() does.
  void Flush();

  // Back to the state after construction.
  void reset();

  bool dcd() const noexcept { return dcd_ || signal_; }
  // The detector's word on the latest reading.
  const SoftSymbol& last_symbol() const noexcept { return last_; }
  // Opens carrier detect as a click on a station does; the rules close it again.
  void OpenCarrierDetect() noexcept;
  // The signal detector's word, between readings: a signal is there now, or it has
  // gone, and had already gone `gone_symbols` symbols before this.
  void SignalCame() noexcept;
  void SignalWent(uint32_t gone_symbols) noexcept;
  // The runs of reversals and steady symbols start again (a capture: what was read
  // off frequency before it is no postamble).
  void RestartCarrierRuns() noexcept;
  // The carrier's offset from the receive frequency, Hz, as the detector measures it
  // from the turn of the readings (positive: the carrier lies above).
  double offset_hz() const noexcept;
  // Memory it holds besides itself, in bytes: bounded by the trellis and the holds.
  size_t memory_bytes() const noexcept {
    return trellis_.memory_bytes() + soft_.capacity() * sizeof(SoftSymbol) +
           metrics_.capacity() * sizeof(float) + dcd_at_.capacity() / 8 +
           held_.capacity() * sizeof(Held);
  }
  // The receive frequency moved by `hz`: the detector's turn and reference follow.
  void Retuned(double hz) noexcept;

 private:
  void CountCarrier(const SoftSymbol& soft);
  // The signal detector said the signal went: whether the readings since then still
  // hold it, judged once enough have come, and carrier detect closed if not.
  void JudgeGone(bool at_end = false) noexcept;
  void CloseGone(uint64_t since) noexcept;
  void Deliver(uint8_t c, uint64_t symbol);
  // Carrier detect off for the symbols from `symbol` (counting from 1) to the newest.
  void CloseSince(uint64_t symbol) noexcept;
  // Gives the held characters whose wait is over (all of them: at the end).
  void ReleaseHeld(bool all);
  struct Held {
    uint8_t c;
    uint64_t symbol;
  };

  Config config_;
  MarkedCharSink sink_;
  MultiSymbolDetector detector_;
  VaricodeTrellis trellis_;
  std::vector<SoftSymbol> soft_;
  std::vector<float> metrics_;
  // Carrier detect as each of the last depth + hold symbols arrived.
  std::vector<bool> dcd_at_;
  std::vector<Held> held_;  // characters waiting for the detector, oldest first
  SoftSymbol last_;
  uint64_t symbols_ = 0;
  int steady_run_ = 0;
  int reversal_run_ = 0;        // by the decisions with the carrier's turn taken out
  int plain_reversal_run_ = 0;  // by those without
  bool dcd_ = false;              // by the 18-symbol rules
  bool signal_ = false;           // by the signal detector
  uint64_t rule_opened_at_ = 0;   // symbol the rules last opened at
  // The last readings' size along the reference and power, newest at symbols_ - 1.
  static constexpr size_t kKeepWindow = 32;
  std::array<float, kKeepWindow> along_{};
  std::array<float, kKeepWindow> power_{};
  bool gone_pending_ = false;    // the detector's word that the signal went, not yet taken
  uint64_t gone_from_ = 0;       // the first symbol it said was the noise's
  uint64_t kept_at_ = 0;         // the symbol the readings first said it had not (0: not yet)
};

}  // namespace kavel
