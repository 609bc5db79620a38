// The simulated band: the stations' symbols, the alphabet it reads, repeatable
// audio for a seed, QSO turn-taking, the operator's own signal mixed back, and the
// whole band read by the terminal's receiver through the modem core.
#include "modem/sim_band.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "console/rx_text.h"
#include "terminal/terminal.h"
#include "link/contract.h"
#include "link/rings.h"
#include "modem/modem_core.h"
#include "tests/fakes/fakes.h"

namespace kavel::testing {
namespace {

// The path is built from the source tree's own directory, so the tests find the alphabet from
// whatever directory they are run in.
const std::string kShippedAlphabet = std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat";

// A load that fails is reported with the loader's reason, but the test goes on with whatever the
// table then holds: a fatal assertion can't be used in a function that returns a value.
std::array<uint16_t, 128> ShippedCodes() {
  std::array<uint16_t, 128> codes{};
  std::string error;
  EXPECT_TRUE(LoadStationAlphabet(kShippedAlphabet, &codes, &error)) << error;
  return codes;
}

// The frequency as a fraction of the sample rate, in units of 1/2^24 of a turn per sample. At 8000
// samples a second, 1000 Hz gives 0.125 * 16777216 = 2097152.
uint32_t WordFor(double hz) {
  return static_cast<uint32_t>(std::lround(hz / kModemSampleRate * 16777216.0)) & kFreqWordMask;
}

// Each call moves the band on by that many samples, so calls in a row hear consecutive audio and
// not the same stretch again.
std::vector<float> Listen(SimBand& band, size_t samples) {
  std::vector<float> audio(samples);
  band.Receive(audio.data(), audio.size(), 0);
  return audio;
}

TEST(SimBandSymbols, FollowTheTransmitterConventions) {
  std::array<uint16_t, 128> codes{};
  // A code word is read from its lowest bit up, 1 for steady and 0 for a reversal, and its topmost
  // 1 only marks the end. So 10011 gives 1, 1, 0, 0: two steady, two reversals.
  codes['e'] = 0b100'11;   // code "11": two steady symbols, then the two reversals
  codes['x'] = 0b1001101;  // code "1011"
  struct Case {
    const char* text;
    bool ascii;
    std::vector<uint8_t> symbols;
  };
  // In the ASCII cases the sense is the other way round: steady is 0 and a reversal is 1. "A" is
  // 65, so it goes out as a 0 to start, 1000001 lowest bit first, and a closing 1, nine symbols in
  // all.
  const Case kCases[] = {
      {"x", false, {SymSteady, SymReverse, SymSteady, SymSteady, SymReverse, SymReverse}},
      {"ex",
       false,
       {SymSteady, SymSteady, SymReverse, SymReverse, SymSteady, SymReverse, SymSteady, SymSteady,
        SymReverse, SymReverse}},
      {"\xe5", false, {}},  // no word above 127: nothing, as the transmitter sends
      {"A",
       true,
       {SymSteady, SymReverse, SymSteady, SymSteady, SymSteady, SymSteady, SymSteady, SymReverse,
        SymReverse}},
      {"\xc1",
       true,  // 193 goes out as 65
       {SymSteady, SymReverse, SymSteady, SymSteady, SymSteady, SymSteady, SymSteady, SymReverse,
        SymReverse}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> got;
    if (c.ascii) {
      AppendAsciiSymbols(c.text, &got);
    } else {
      AppendVaricodeSymbols(codes, c.text, &got);
    }
    EXPECT_EQ(got, c.symbols);
  }
}

class SimBandAlphabetTest : public ::testing::Test, public TerminalFixture {};

TEST_F(SimBandAlphabetTest, ReadsTheShippedFileAsTheTerminalDoes) {
  // The fixture has loaded the shipped alphabet into the terminal's own table.
  EXPECT_EQ(ShippedCodes(), terminal->alphabet().VaricodeEncode);
}

TEST(SimBandAlphabet, RefusesFilesThatAreNotAnAlphabet) {
  const std::string dir = ::testing::TempDir();
  const std::string short_file = dir + "/short_alphabet.dat";
  std::ofstream(short_file) << "1\r\n11\r\n";
  const std::string bad_file = dir + "/bad_alphabet.dat";
  {
    std::ofstream out(bad_file);
    for (int i = 0; i < 128; ++i) out << (i == 5 ? "1x1" : "101") << "\r\n";
  }
  struct Case {
    std::string path;
    const char* reason;
  };
  // Special files where the alphabet should be: a read that throws, blocks in the open
  // or never ends, unless refused at the open.
  const std::string directory = dir + "/dir_alphabet.dat";
  const std::string fifo = dir + "/fifo_alphabet.dat";
  ::rmdir(directory.c_str());
  ::unlink(fifo.c_str());
  // Making either one fails if its name is already there, which is why leftovers of an earlier run
  // are removed first.
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Case kCases[] = {
      {dir + "/no_such_alphabet.dat", "No such file"},
      {short_file, "fewer than 128 lines"},
      {bad_file, "line 6"},
      {directory, "is a directory, not a regular file"},
      {fifo, "is a FIFO, not a regular file"},
      {"/dev/zero", "is a character device, not a regular file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    std::array<uint16_t, 128> codes{};
    std::string error;
    // The load runs in a thread of its own so that one that blocks shows up as a failure after
    // five seconds instead of hanging the test here.
    auto loaded =
        std::async(std::launch::async, [&] { return LoadStationAlphabet(c.path, &codes, &error); });
    if (loaded.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the load did not end";
      // Without a writer, a reader stuck in opening the FIFO would stay there, and the get() below
      // would wait for it forever.
      std::ofstream(c.path) << "x";  // lets a FIFO's open go
    }
    EXPECT_FALSE(loaded.get());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // The reason has to fit on one line, whatever kind of file was refused.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  ::rmdir(directory.c_str());
  ::unlink(fifo.c_str());
}

TEST(SimBand, SameSeedSameBandOtherSeedOtherNoise) {
  const auto codes = ShippedCodes();
  SimBand a(codes, SimBand::DefaultStations(), 7);
  SimBand b(codes, SimBand::DefaultStations(), 7);
  SimBand c(codes, SimBand::DefaultStations(), 8);
  const auto first = Listen(a, 4000);
  EXPECT_EQ(first, Listen(b, 4000));
  EXPECT_NE(first, Listen(c, 4000));
}

TEST(SimBand, QsoPartnersTakeTurnsWhileOthersOverlap) {
  std::vector<SimStation> stations(3);
  for (SimStation& s : stations) {
    s.overs = {"hi"};
    s.gap_s = 0.5;
  }
  stations[0].first_start_s = 0.0;
  stations[0].partner = 1;
  stations[1].partner = 0;
  stations[1].freq_hz = 1500;
  stations[2].freq_hz = 700;
  stations[2].first_start_s = 0.0;
  // No noise is asked for, and only StationOn() is looked at; the audio is drawn just to move the
  // band's time on.
  SimBand band(ShippedCodes(), stations, 1, 0.0f);

  constexpr size_t kStep = 256;
  bool both_partners_on = false;
  int turns = 0;  // times the answering station came on
  bool lone_overlapped = false;
  bool was_on = false;
  // 12 s in steps of 256 samples makes 375 steps of 32 ms, fine enough not to miss the 0.5 s gaps
  // between overs.
  for (int i = 0; i < 8000 * 12 / static_cast<int>(kStep); ++i) {
    Listen(band, kStep);
    both_partners_on |= band.StationOn(0) && band.StationOn(1);
    lone_overlapped |= band.StationOn(2) && (band.StationOn(0) || band.StationOn(1));
    // Only a change from off to on counts, so an over that lasts many steps is one turn.
    if (band.StationOn(1) && !was_on) ++turns;
    was_on = band.StationOn(1);
  }
  EXPECT_FALSE(both_partners_on);
  EXPECT_GE(turns, 2);
  EXPECT_TRUE(lone_overlapped);
}

TEST(SimBand, OwnTransmissionIsHeardOneSpanLater) {
  SimBand band(ShippedCodes(), {}, 1, 0.0f);
  std::vector<float> tx(80);
  for (size_t i = 0; i < tx.size(); ++i) tx[i] = std::sin(0.3f * static_cast<float>(i));
  EXPECT_EQ(Listen(band, 80), std::vector<float>(80, 0.0f));
  band.Transmit(tx.data(), tx.size());
  const auto heard = Listen(band, 80);
  // The sign of the correlation shows that our signal came back in phase, without fixing at what
  // level.
  float correlation = 0;
  for (size_t i = 0; i < tx.size(); ++i) correlation += heard[i] * tx[i];
  EXPECT_GT(correlation, 0.0f);
  EXPECT_EQ(Listen(band, 80), std::vector<float>(80, 0.0f)) << "heard once only";
}

TEST(SimBand, TheRestOfTheBandIsTurnedDownWhileWeTransmit) {
  SimBand band(ShippedCodes(), {}, 1, 0.1f);  // noise only
  auto rms = [](const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(to - from));
  };
  const double before = rms(Listen(band, 4000), 0, 4000);
  std::vector<float> tx(8000);
  for (size_t i = 0; i < tx.size(); ++i) tx[i] = std::sin(0.3f * static_cast<float>(i));
  band.Transmit(tx.data(), tx.size());
  std::vector<float> heard = Listen(band, 8000);
  // Our signal comes back at half its level and sample for sample in step, so taking it away
  // leaves just the noise.
  for (size_t i = 0; i < heard.size(); ++i) heard[i] -= 0.5f * tx[i];  // our own signal
  // The first 2000 samples (0.25 s) are left out to give the level time to fall. A tenth in rms is
  // 20 dB down.
  EXPECT_LT(rms(heard, 2000, 8000), before / 10) << "the band far down under our carrier";
  const std::vector<float> after = Listen(band, 8000);
  // The level gets half a second to come up again before it is measured.
  EXPECT_GT(rms(after, 4000, 8000), before * 0.8) << "and back once the carrier is off";
}

// The band through the modem core into the terminal's receiver, as kavel runs it.
class SimBandReceptionTest : public ::testing::Test, public TerminalFixture {
 protected:
  // Runs the band through a new modem core for the given time and returns the text the terminal
  // wrote to its log in the fixture's fake files. The alphabet must be set before the call.
  std::string Receive(SimBand& band, double rx_hz, double seconds) {
    ModemCore core(WordFor(rx_hz));
    terminal->rx_text().SetLog(true);
    std::vector<float> audio(kAudioSamplesPerPhaseSample);
    uint8_t phase[4];
    for (size_t k = 0;
         k < static_cast<size_t>(seconds * kModemSampleRate) / kAudioSamplesPerPhaseSample; ++k) {
      band.Receive(audio.data(), audio.size(), 0);
      const size_t n = core.Process(audio, {}, phase);
      for (size_t i = 0; i < n; ++i) {
        // The request bit is cleared so that the ring gets the phase alone, and each sample is
        // processed before the next is stored, so they never pile up in the ring.
        terminal->link().rings().StoreRxSample(static_cast<uint8_t>(phase[i] & ~kRequestBit));
        terminal->ProcessSample();
      }
    }
    terminal->rx_text().SetLog(false);
    return files.contents[kLogFileName];
  }
};

TEST_F(SimBandReceptionTest, StationNearTheStartFrequencyReadsAtOnce) {
  // The stations send with the terminal's own table, so both ends agree on the code words.
  SimBand band(terminal->alphabet().VaricodeEncode, SimBand::DefaultStations(), 3);
  terminal->SetAlphabet(amVaricode);
  const std::string text = Receive(band, 1000.0, 9.0);
  EXPECT_NE(text.find("QK2BO de QK1AL: good"), std::string::npos) << text;
}

TEST_F(SimBandReceptionTest, AsciiStationReadsInTheAsciiAlphabet) {
  std::vector<SimStation> stations = SimBand::DefaultStations();
  // An early start and one short over let the whole text fit in the 7 s: 17 characters of 9
  // symbols are 153 symbols, about 4.9 s at 31.25 a second. The station's frequency and alphabet
  // stay at their defaults, which the test relies on being near 700 Hz and ASCII.
  stations[2].first_start_s = 0.2;
  stations[2].overs = {"\r\nCQ de QK3CA k\r\n"};
  SimBand band(terminal->alphabet().VaricodeEncode, stations, 4);
  terminal->SetAlphabet(amAscii);
  const std::string text = Receive(band, 700.0, 7.0);
  EXPECT_NE(text.find("CQ de QK3CA k"), std::string::npos) << text;
}

}  // namespace
}  // namespace kavel::testing
