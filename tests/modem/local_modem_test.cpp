// The in-process join: one answer byte per byte from the modem reaches the core before
// the receiver runs, so a retune is whole on the fifth sample after its request as on a
// serial line, and the receiver sees every sample with the request bit clear.
#include "modem/local_modem.h"

#include <gtest/gtest.h>

#include <vector>

#include "dsp/nco.h"
#include "link/contract.h"

namespace kavel {
namespace {

// Answers every request with a packet retuning to `word`, and records what it sees.
struct RecordingPeer : LocalModem::Peer {
  int AnswerFor(uint8_t byte) override {
    if (byte & kRequestBit) {
      packet = EncodeAnswer({SymOff, word, false});
      next = 0;
    }
    answered.push_back(byte);
    return next < kPacketLength ? packet[next++] : -1;
  }
  void Receive(uint8_t sample) override {
    received.push_back(sample);
    rx_word_seen.push_back(modem->core().RxFreqWord());
  }

  uint32_t word = nco::HzToWord(1500.0);
  AnswerPacket packet{};
  int next = kPacketLength;
  std::vector<uint8_t> answered;
  std::vector<uint8_t> received;
  std::vector<uint32_t> rx_word_seen;
  LocalModem* modem = nullptr;
};

TEST(LocalModem, AnswerReachesTheCoreBeforeTheReceiverAndTheRequestBitIsCleared) {
  RecordingPeer peer;
  LocalModem modem(&peer, nco::HzToWord(1000.0));
  peer.modem = &modem;
  const std::vector<float> audio(2 * kAudioSamplesPerSymbol + 7, 0.1f);
  modem.Receive(audio);

  ASSERT_EQ(peer.received.size(), 2 * static_cast<size_t>(kPhaseSamplesPerSymbol));
  ASSERT_EQ(peer.answered.size(), peer.received.size());
  for (size_t i = 0; i < peer.received.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((peer.answered[i] & kRequestBit) != 0, i % kPhaseSamplesPerSymbol == 0);
    EXPECT_EQ(peer.received[i], peer.answered[i] & ~kRequestBit);
  }
  // The request is sample 0; its packet's fifth byte goes in with sample 4.
  EXPECT_EQ(peer.rx_word_seen[3], nco::HzToWord(1000.0));
  EXPECT_EQ(peer.rx_word_seen[4], nco::HzToWord(1500.0));
}

TEST(LocalModem, MoreThanOneBlockAtOnceRunsNothing) {
  RecordingPeer peer;
  LocalModem modem(&peer);
  peer.modem = &modem;
  const std::vector<float> audio(kAudioSamplesPerPhaseSample + 1, 0.0f);
  EXPECT_FALSE(modem.Step(audio, {}));
  EXPECT_TRUE(peer.answered.empty());
  EXPECT_TRUE(modem.Step(std::span(audio).first(kAudioSamplesPerPhaseSample), {}));
}

}  // namespace
}  // namespace kavel
