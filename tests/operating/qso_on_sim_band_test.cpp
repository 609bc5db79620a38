// A whole QSO worked from a key script on the simulated band: a station calls CQ at
// the start frequency, the operator enters its call, answers with Shift-F1, gives the
// report with Shift-F2, ends the over with Shift-F3 and logs with Alt-L. The terminal,
// its receiver and transmitter and the modem core are the real ones; only time (the
// band's own sample clock, shared by the key script and the UTC clock) is the test's.
// The QSO runs across UTC midnight, so the transcript goes on in the next day's file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "modem/local_modem.h"
#include "dsp/nco.h"
#include "link/contract.h"
#include "modem/modem_core.h"
#include "modem/sim_band.h"
#include "operating/operating_position.h"
#include "platform/framebuffer.h"
#include "platform/null_speaker.h"
#include "platform/posix/posix_files.h"
#include "platform/scripted_keyboard.h"
#include "station/command_line.h"
#include "terminal/terminal.h"
#include "tests/fakes/fakes.h"
#include "tests/operating/operating_fixture.h"

namespace kavel::operating {
namespace {

using testing::FakeClock;
using testing::FakeIdle;
using testing::FakeUtcClock;
using testing::ParseAdifWithNode;
using testing::ReadText;
using testing::ScratchDirectory;

constexpr size_t kBlock = kAudioSamplesPerPhaseSample;
constexpr int64_t kNewYear2026 = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr double kDialHz = 14070000.0;

std::vector<SimStation> CallingStation() {
  SimStation s;
  s.call = "DL1ABC";
  s.freq_hz = 1000.0;
  s.amplitude = 0.3f;
  s.drift_hz = 0.0;
  s.first_start_s = 0.5;
  s.gap_s = 30.0;
  s.overs = {"CQ CQ CQ de DL1ABC DL1ABC DL1ABC pse k\n",
             "G4ABC de DL1ABC: ur RST 599, name Hans, QTH Bonn. btu DL1ABC kn\n"};
  return {s};
}

TEST(QsoOnSimBandTest, AWholeQsoFromAKeyScriptIsLoggedAndTranscribed) {
  ScratchDirectory dir("kavel-qso");
  PosixFileSystem files;
  std::array<uint16_t, 128> codes{};
  std::string error;
  ASSERT_TRUE(LoadStationAlphabet(KAVEL_SOURCE_DIR "/data/alphabet.dat", &codes, &error)) << error;
  SimBand band(codes, CallingStation(), 7);

  // Ten seconds before midnight, on the band's clock.
  FakeUtcClock utc(kNewYear2026 - 10);
  auto seconds = [&band] { return band.Seconds(); };
  auto tick = [&] { utc.now = kNewYear2026 - 10 + static_cast<int64_t>(band.Seconds()); };
  ScriptedKeyboard script(seconds);
  // The CQ's text ends about 11 s in and its steady tail a second later, which
  // closes carrier detect; answering inside that tail, our own signal over it
  // would read a stray character from it. The answer, the report and the over are
  // queued at once and go out one after another, with the transmitter back on
  // receive between them.
  ASSERT_TRUE(script.Load("{wait 13}{Alt-C}dl1abc{Enter}{Shift-F1}{Alt-N}Hans{Enter}"
                          "{Alt-S}579{Enter}{Alt-Q}Bonn{Enter}{Shift-F2}{Shift-F3}{Alt-L}",
                          &error))
      << error;

  Places places{"", dir / "data/kavel.adi", dir / "data/transcripts"};
  RecordedDiagnostics said;
  OperatingPosition position(&files, &utc, places, "0.1.0", &said);
  position.SetKeys(&script);
  position.SetDial([] { return std::optional<double>(kDialHz); });

  auto screen = std::make_unique<Framebuffer>();
  NullSpeaker speaker;
  FakeClock clock;
  clock.Set(12, 31, 30);  // an odd minute: no automatic CQ
  FakeIdle idle;
  PlatformServices services;
  services.graphics = screen.get();
  services.text = screen.get();
  services.keyboard = &position;
  services.speaker = &speaker;
  services.clock = &clock;
  services.files = &files;
  services.idle = &idle;
  Terminal terminal(services, MakeSettings("G4ABC", QthForLocation("Leeds")), nullptr);
  ASSERT_TRUE(terminal.LoadAlphabet(KAVEL_SOURCE_DIR "/data/alphabet.dat"));
  // The modem joined to the terminal's link as the offline tools join them; the
  // terminal runs a pass of its main loop for every block below.
  struct LinkPeer : LocalModem::Peer {
    Terminal* terminal;
    explicit LinkPeer(Terminal* t) : terminal(t) {}
    int AnswerFor(uint8_t byte) override { return terminal->link().HandleModemByte(byte); }
    void Receive(uint8_t) override {}
  } peer{&terminal};
  LocalModem modem{&peer, nco::HzToWord(1000.0), 0.5f};
  const ModemCore& core = modem.core();
  position.Attach(&terminal);
  terminal.DrawStartUpPanel();

  float rx[kBlock];
  float tx[kBlock];
  bool logged = false;
  // At most four minutes of band time; the script and the overs need about two.
  for (size_t n = 0; n < 240 * kModemSampleRate / kBlock; ++n) {
    band.Receive(rx, kBlock, 0);
    modem.Step(std::span(rx, kBlock), std::span(tx, kBlock));
    band.Transmit(tx, kBlock);
    tick();
    terminal.RunPass();
    logged = logged || position.message() == "Logged DL1ABC";
    if (script.Finished() && terminal.NothingLeftToSend() && !core.CarrierOn() && band.Seconds() > 20) {
      break;
    }
  }
  position.Attach(nullptr);
  // The three overs took their time on the air, and the last has ended.
  EXPECT_GT(band.Seconds(), 60.0);
  EXPECT_TRUE(terminal.NothingLeftToSend());
  EXPECT_TRUE(logged) << position.message();
  EXPECT_TRUE(position.qso().Get(Field::kCall).empty()) << "the fields are wiped once logged";
  EXPECT_EQ(position.qso().Get(Field::kRstSent), "599");

  // The record, as an independent parser reads it.
  const std::string adif = ParseAdifWithNode(dir / "data/kavel.adi");
  for (const std::string field :
       {"\"qso_date\":\"20260101\"", "\"time_on\":\"000003\"", "\"call\":\"DL1ABC\"",
        "\"mode\":\"PSK\"", "\"submode\":\"PSK31\"", "\"freq\":\"14.071000\"", "\"band\":\"20m\"",
        "\"rst_sent\":\"599\"", "\"rst_rcvd\":\"579\"", "\"name\":\"Hans\"", "\"qth\":\"Bonn\"",
        "\"station_callsign\":\"G4ABC\"", "\"adif_ver\":\"3.1.4\""}) {
    EXPECT_NE(adif.find(field), std::string::npos) << field << " in " << adif;
  }
  EXPECT_EQ(adif.find("qso_date"), adif.rfind("qso_date")) << "one record: " << adif;

  // The transcript: the CQ heard before midnight in the old day's file, our overs
  // in the new day's, every line stamped.
  const std::string old_day = ReadText(dir / "data/transcripts/2025-12-31.txt");
  const std::string new_day = ReadText(dir / "data/transcripts/2026-01-01.txt");
  EXPECT_NE(old_day.find("23:59:50Z -- tuned to 1000.0 Hz, 14.071000 MHz\n"), std::string::npos)
      << old_day;
  EXPECT_NE(old_day.find("Z RX CQ CQ CQ de DL1ABC DL1ABC DL1ABC pse k\n"), std::string::npos)
      << old_day;
  EXPECT_NE(new_day.find("Z TX DL1ABC DL1ABC de G4ABC G4ABC G4ABC pse k\n"), std::string::npos)
      << new_day;
  EXPECT_NE(new_day.find("Z TX Your RST is 599 599. QTH is Leeds.\n"), std::string::npos) << new_day;
  EXPECT_NE(new_day.find("Z TX btu Hans DL1ABC de G4ABC kn\n"), std::string::npos) << new_day;
  EXPECT_NE(new_day.find("Z -- logged DL1ABC\n"), std::string::npos) << new_day;
  EXPECT_TRUE(said.Lines().empty()) << "nothing for standard error: the callsign is set";
}

}  // namespace
}  // namespace kavel::operating
