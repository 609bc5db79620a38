// A modem core joined in the same process to the side that answers it, as a serial
// line joins them: each block of audio runs the core, the phase byte it sends goes to
// the peer's answer rule, the control byte that rule sends back (at most one per byte
// received, so a packet is whole four samples after its request, as on the line) goes
// straight into the core, and then the peer's receiver takes the sample. The band's
// channels, the offline terminal behind the WAV tools and the two-terminal QSO test
// all join a modem this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "link/contract.h"
#include "modem/modem_core.h"

namespace kavel {

class LocalModem {
 public:
  // What stands at the far end of the line: the link's answer rule and the receiver.
  class Peer {
   public:
    virtual ~Peer() = default;
    // One byte from the modem, bit 0 the request: the control byte to send back for
    // it, or -1 for none.
    virtual int AnswerFor(uint8_t byte) = 0;
    // Then the same byte's phase sample, request bit clear.
    virtual void Receive(uint8_t sample) = 0;
  };

  // peer is not owned and must outlive the modem; the rest is ModemCore's.
  explicit LocalModem(Peer* peer, uint32_t freq_word = 0x200000 /* 1000 Hz */,
                      float tx_amplitude = 0.5f, size_t matched_length = 0)
      : peer_(peer), core_(freq_word, tx_amplitude, matched_length) {}

  // Runs rx.size() samples of the audio clock, at most kAudioSamplesPerPhaseSample
  // (a larger rx does nothing), writing as many transmit samples into tx unless it is
  // empty (ModemCore::Process's rule). Returns whether a phase byte came.
  bool Step(std::span<const float> rx, std::span<float> tx);

  // Receive audio of any length, through Step a block at a time with no transmit audio.
  void Receive(std::span<const float> audio);

  ModemCore& core() noexcept { return core_; }
  const ModemCore& core() const noexcept { return core_; }

 private:
  Peer* peer_;
  ModemCore core_;
};

}  // namespace kavel
