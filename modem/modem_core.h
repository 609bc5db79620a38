// The modem box that keeps the terminal's byte contract: receive audio in, phase
// sample bytes out (bit 0 clear, set on every 16th sample as the request for the
// next control packet); control packets in; transmit audio out, one symbol period
// per requested symbol. Receive and transmit run in lock-step on one audio clock.
//
// Timing: the request goes out with phase sample 0 of each symbol period (every
// 256 audio samples). The answer's symbol goes on the air for the whole of the
// next symbol period, so the terminal has 15 samples (30 ms) to send byte 0;
// when it has not, that period is carrier off (a terminal that stopped answering
// drops the carrier). Each received symbol is sent as its phase read at its
// centre (SymbolSync), held for 16 phase samples; the symbol changes stay put
// against the request bit while the sender's timing wavers, and move with it a
// sample at a time when its clock runs off ours, while the request bit keeps to
// our audio clock, which paces the transmit side. The answer's frequency
// word retunes the receive NCO as soon as the packet is whole, and the transmit
// frequency at the next period start while its NET flag is 1; with NET 0 the
// transmit frequency holds at the last word that came with NET 1 (at first the
// word given at construction).
//
// Parsing: a request restarts the packet at byte 0; bytes before the first request
// or after the fifth are ignored. NET counts as 1 for any byte other than 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dsp/bpsk_modulator.h"
#include "dsp/phase_demodulator.h"
#include "dsp/symbol_sync.h"
#include "link/contract.h"

namespace kavel {

class ModemCore {
 public:
  // The receive and transmit word of a core not told another: 1000 Hz.
  static constexpr uint32_t kStartWord = 0x200000;

  // freq_word: the receive and transmit word until the first packet (24 bits, else
  // std::invalid_argument). tx_amplitude: peak of the transmit carrier, (0, 1].
  // matched_length: receive filter length (0 for the default).
  explicit ModemCore(uint32_t freq_word = kStartWord, float tx_amplitude = 0.5f,
                     size_t matched_length = 0);

  // Room phase_out needs for rx_size more audio samples.
  size_t max_output(size_t rx_size) const noexcept { return demod_.max_output(rx_size); }

  // Runs rx.size() samples of the audio clock: demodulates rx and, when tx is not
  // empty, writes as many transmit samples into tx (tx.size() must then equal
  // rx.size(); otherwise nothing is done and 0 returned). Transmit state advances
  // either way. Control bytes that arrive while a call runs count from the end of
  // the call, so a caller with a link should call with at most 16 samples at a time.
  // Returns the number of phase bytes written (phase_out sized by max_output).
  size_t Process(std::span<const float> rx, std::span<float> tx,
                 std::span<uint8_t> phase_out) noexcept;

  // One byte from the terminal.
  void Control(uint8_t byte) noexcept;
  void Control(std::span<const uint8_t> bytes) noexcept {
    for (uint8_t b : bytes) Control(b);
  }

  // Whether the transmit audio carries a carrier now (push-to-talk follows this).
  bool CarrierOn() const noexcept;

  // The receive word in use, and the transmit word of the current period.
  uint32_t RxFreqWord() const noexcept { return demod_.freq_word(); }
  uint32_t TxFreqWord() const noexcept { return tx_word_; }

  // Back to the state after construction.
  void reset() noexcept;

 private:
  void StartPeriod() noexcept;

  uint32_t initial_word_;
  PhaseDemodulator demod_;
  SymbolSync sync_;
  BpskModulator mod_;
  float tx_buf_[kAudioSamplesPerSymbol] = {};
  size_t tx_pos_ = kAudioSamplesPerSymbol;  // next sample of tx_buf_ to hand out
  uint64_t clock_ = 0;                 // audio samples run so far
  uint32_t tx_word_;                   // transmit word of the current period
  uint32_t net_word_;                  // last word that came with NET 1
  int packet_index_ = -1;              // next byte of the packet, -1: none expected
  AnswerPacket packet_{};
  bool have_symbol_ = false;  // byte 0 of the current answer arrived
  uint8_t next_symbol_ = 0;
  bool carrier_on_ = false;
};

}  // namespace kavel
