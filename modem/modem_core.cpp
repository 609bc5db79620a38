// The modem box on one audio clock: per 16 samples one phase byte out and 16
// transmit samples out; per 256 samples one request and one symbol period.
#include "modem/modem_core.h"

#include <algorithm>
#include <complex>
#include <stdexcept>
#include <string>

#include "dsp/nco.h"
#include "link/contract.h"

namespace kavel {
ModemCore::ModemCore(uint32_t freq_word, float tx_amplitude, size_t matched_length)
    : initial_word_(freq_word),
      demod_(matched_length),
      mod_(tx_amplitude),
      tx_word_(freq_word),
      net_word_(freq_word) {
  if (freq_word > nco::kPhaseMask) {
    throw std::invalid_argument("frequency word must fit in 24 bits, got " +
                                std::to_string(freq_word));
  }
  demod_.set_freq_word(freq_word);
}

void ModemCore::reset() noexcept {
  demod_.reset();
  demod_.set_freq_word(initial_word_);
  sync_.reset();
  mod_.reset();
  std::fill(std::begin(tx_buf_), std::end(tx_buf_), 0.0f);
  tx_pos_ = kAudioSamplesPerSymbol;
  clock_ = 0;
  tx_word_ = initial_word_;
  net_word_ = initial_word_;
  packet_index_ = -1;
  packet_ = {};
  have_symbol_ = false;
  next_symbol_ = 0;
  carrier_on_ = false;
}

bool ModemCore::CarrierOn() const noexcept { return carrier_on_; }

void ModemCore::Control(uint8_t byte) noexcept {
  if (packet_index_ < 0 || packet_index_ >= kPacketLength) return;
  packet_[packet_index_++] = byte;
  if (packet_index_ == 1) {
    next_symbol_ = byte;
    have_symbol_ = true;
  } else if (packet_index_ == kPacketLength) {
    const Answer answer = DecodeAnswer(packet_);
    demod_.set_freq_word(answer.freq_word);
    if (answer.net) net_word_ = answer.freq_word;
  }
}

void ModemCore::StartPeriod() noexcept {
  // The answer to the last request, or carrier off when none came in time.
  const uint8_t sym = have_symbol_ ? next_symbol_ : SymOff;
  have_symbol_ = false;
  tx_word_ = net_word_;
  const bool was_on = mod_.carrier_on();
  mod_.process(std::span<const uint8_t>(&sym, 1), tx_word_, tx_buf_);
  carrier_on_ = was_on || mod_.carrier_on();
  tx_pos_ = 0;
}

size_t ModemCore::Process(std::span<const float> rx, std::span<float> tx,
                          std::span<uint8_t> phase_out) noexcept {
  if (!tx.empty() && tx.size() != rx.size()) return 0;
  if (phase_out.size() < max_output(rx.size())) return 0;
  size_t done = 0;
  size_t written = 0;
  while (done < rx.size()) {
    const size_t in_period = clock_ % kAudioSamplesPerSymbol;
    if (in_period == 0 && tx_pos_ == kAudioSamplesPerSymbol) StartPeriod();
    // Up to the end of the current 16-sample block.
    const size_t n = std::min(rx.size() - done,
                              kAudioSamplesPerPhaseSample - clock_ % kAudioSamplesPerPhaseSample);
    std::complex<float> baseband;
    const size_t got = demod_.process(rx.subspan(done, n), std::span(&baseband, 1));
    if (got == 1) {
      uint8_t& b = phase_out[written];
      sync_.process(std::span(&baseband, 1), std::span(&b, 1));
      b &= static_cast<uint8_t>(~kRequestBit);
      if ((clock_ + n) % kAudioSamplesPerSymbol == kAudioSamplesPerPhaseSample) {
        // Phase sample 0 of the period asks for the next packet and restarts parsing.
        b |= kRequestBit;
        packet_index_ = 0;
        have_symbol_ = false;
      }
      ++written;
    }
    if (!tx.empty())
      std::copy_n(tx_buf_ + tx_pos_, n, tx.begin() + static_cast<std::ptrdiff_t>(done));
    tx_pos_ += n;
    clock_ += n;
    done += n;
  }
  return written;
}

}  // namespace kavel
