// Start-up, main loop and shutdown against the platform fakes.
#include "terminal/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "terminal/key_commands.h"
#include "platform/fatal_io_error.h"
#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

// The screen over the fixture's fakes.
class TestHost : public ScreenHost {
 public:
  // wait starts on the fixture's own idle. A test that needs another one points wait at it before
  // the run, and that object must live until the run returns, since nothing here owns it.
  explicit TestHost(testing::TerminalFixture* fixture) : wait(&fixture->idle), fixture_(fixture) {}
  bool OpenGraphics(std::string* error) override {
    // Counts the attempt before its outcome is known, so a failed opening counts too and opened ==
    // 0 means the run never got as far as the screen.
    ++opened;
    if (fail) *error = "no display";
    return !fail;
  }
  void CloseGraphics() override { ++closed; }
  Graphics* graphics() override { return &fixture_->graphics; }
  TextWindow* text() override { return fixture_->screen.get(); }
  Keyboard* keyboard() override { return &fixture_->keyboard; }
  Idle* idle() override { return wait; }

  Idle* wait;  // the idle wait the run uses
  bool fail = false;
  int opened = 0;
  int closed = 0;

 private:
  testing::TerminalFixture* fixture_;
};

// Ends the main loop after a number of idle waits.
class CountingIdle : public Idle {
 public:
  explicit CountingIdle(std::atomic<bool>* stop) : stop_(stop) {}
  // Returns at once instead of sleeping, so the loop goes round without real delay. With the
  // default stop_after of 5, the fifth call sets the shared stop flag, and the loop has to notice
  // it and end.
  void Wait(int max_ms) override {
    ++waits;
    longest = std::max(longest, max_ms);
    if (waits >= stop_after) *stop_ = true;
  }
  void Wake() override {}
  int waits = 0;
  int longest = 0;
  int stop_after = 5;

 private:
  std::atomic<bool>* stop_;
};

// The fixture's files, counting the bytes read from each name.
class WatchedFiles : public FileSystem {
 public:
  explicit WatchedFiles(FileSystem* files) : files_(files) {}
  // The hook runs before the real open, so a test can change state while a file is being opened. A
  // failed open passes its code through, leaves *file alone and adds no entry to bytes_read.
  int Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file) override {
    if (on_open) on_open(name);
    std::unique_ptr<File> inner;
    const int rc = files_->Open(name, mode, &inner);
    // The counter's address stays valid while other names are added, because a std::map does not
    // move its elements. Opening a name again goes on adding to the same count.
    if (rc == 0) *file = std::make_unique<CountedFile>(std::move(inner), &bytes_read[name]);
    return rc;
  }
  std::map<std::string, size_t> bytes_read;
  std::function<void(const std::string&)> on_open;  // called before each open

 private:
  class CountedFile : public File {
   public:
    CountedFile(std::unique_ptr<File> inner, size_t* count)
        : inner_(std::move(inner)), count_(count) {}
    int ReadByte(uint8_t* byte, bool* end) override {
      const int rc = inner_->ReadByte(byte, end);
      // The call that reports the end delivers no byte and is not counted, so a file read once to
      // its end gives exactly its size.
      if (rc == 0 && !*end) ++*count_;
      return rc;
    }
    int WriteByte(uint8_t byte) override { return inner_->WriteByte(byte); }
    int Close() override { return inner_->Close(); }

   private:
    std::unique_ptr<File> inner_;
    size_t* count_;
  };

  FileSystem* files_;
};

// The TerminalFixture base is built before these members, which is why host and watched_files can
// hold pointers into it. Tests prepare options, fakes and waiting keys first, then call Run, which
// blocks until the run ends.
class TerminalTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  // The run's line: the fake port, on the device named (the serial device option).
  void ConfigureModemLink(const std::string& device) { options.serial_device = device; }
  // Builds fresh wiring over the shared fakes, with file access routed through watched_files so
  // that its hook and counts see the run's reads. Without a starter, start_modem is empty and the
  // run takes the device from the options.
  TerminalWiring Wiring(ModemStarter start = nullptr) {
    TerminalWiring wiring;
    wiring.platform = services();
    wiring.platform.files = &watched_files;
    wiring.screen = &host;
    wiring.port = &port;
    wiring.start_modem = std::move(start);
    wiring.stop = &stop;
    return wiring;
  }
  int Run(ModemStarter start = nullptr) {
    return RunTerminal(options, "/nonexistent", Wiring(std::move(start)));
  }
  Options options;
  TestHost host{this};
  testing::FakeSerialPort port;
  WatchedFiles watched_files{&files};
};

TEST_F(TerminalTest, StartsInTheDocumentedStateAndQuitsOnF10) {
  UseCallsign(options.callsign, options.qth);  // the settings the run builds
  ConfigureModemLink("/dev/fake");
  keyboard.Extended(kKeyF10);
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_EQ(host.opened, 1);
  EXPECT_EQ(host.closed, 1);
  // The fake keeps the baud rate after closing, so baud shows that the line was opened at some
  // time and open shows whether it still is.
  EXPECT_EQ(port.baud, 19200u);
  EXPECT_FALSE(port.open) << "released at shutdown";
  EXPECT_EQ(speaker.events.back(), "nosound");
  // The panel is set up before anything is drawn on it.
  ASSERT_GE(graphics.log.size(), 2u);
  EXPECT_EQ(graphics.log[0], "viewport 0,400 639,479");
  EXPECT_EQ(graphics.log[1], "background 1");
  // The run's terminal ends with the run; the fixture's, built with the same
  // settings and taken through the same start-up, main loop and shutdown, shows
  // the state it was in.
  keyboard.Extended(kKeyF10);
  // The run used up the first F10, so the second one queued above is what lets RunMainLoop return
  // here.
  terminal->DrawStartUpPanel();
  terminal->RunMainLoop();
  terminal->ShutDown();
  EXPECT_EQ(terminal->receiver().AlphabetMode(), amVaricode);
  EXPECT_FALSE(terminal->receiver().DcdOn());
  EXPECT_TRUE(terminal->tuning().NetOn);
  EXPECT_FALSE(terminal->receiver().AfcOn());
  EXPECT_FALSE(terminal->rx_text().LogOn());
  EXPECT_FALSE(terminal->tuning().TxOn);
  EXPECT_FALSE(terminal->transmitter().FileSending());
  EXPECT_TRUE(terminal->transmitter().CrOnly());
  EXPECT_EQ(terminal->keys().char_handler(), KeyCommands::CharHandlerKind::kTransmitChar);
  EXPECT_DOUBLE_EQ(terminal->tuner().RxFreq(), 1000.0);
  EXPECT_DOUBLE_EQ(terminal->tuner().TxFreq(), 1000.0);
  // The word is the frequency times 2^24 over the 8000 Hz sample rate: 1000 * 16777216 / 8000 =
  // 2097152, which is 1 << 21.
  EXPECT_EQ(terminal->tuning().FreqWord.load(), 1 << 21);
  EXPECT_EQ(terminal->transmitter().TxLine(), std::string(40, ' '));
  EXPECT_EQ(terminal->settings().CqText.size(), 151u);
}

TEST_F(TerminalTest, MissingAlphabetStopsBeforeTheLinkIsTouched) {
  files.contents.erase("alphabet.dat");
  ConfigureModemLink("/dev/fake");
  EXPECT_EQ(Run(), kExitNoAlphabet);
  EXPECT_EQ(port.baud, 0u) << "the port was never opened";
  EXPECT_EQ(host.opened, 0);
}

TEST_F(TerminalTest, ModemStartsAfterTheAlphabetAndBeforeTheLinkOpens) {
  int started = 0;
  // The checks inside the starter run at the moment the modem would start, which pins the order;
  // after the run the same values could not show it.
  auto start = [&](std::string* device, std::string*) {
    ++started;
    // The run's tables are its own: that the file was read to its end and closed
    // shows that the alphabet is loaded.
    EXPECT_EQ(watched_files.bytes_read["alphabet.dat"], testing::ShippedAlphabet().size())
        << "the alphabet is loaded";
    EXPECT_EQ(files.open_files, 0);
    EXPECT_EQ(port.baud, 0u) << "the link is not open yet";
    *device = "/dev/pts/fake";
    return true;
  };
  keyboard.Extended(kKeyF10);
  EXPECT_EQ(Run(start), kExitOk);
  EXPECT_EQ(started, 1);
  // No serial device was configured in this test, so this name can only have come from the
  // starter.
  EXPECT_EQ(port.device, "/dev/pts/fake");

  files.contents.erase("alphabet.dat");
  EXPECT_EQ(Run(start), kExitNoAlphabet);
  EXPECT_EQ(started, 1) << "nothing is started without an alphabet";

  // The alphabet has to be back, or the run would end before it reached the refusing starter.
  files.contents["alphabet.dat"] = testing::ShippedAlphabet();
  auto refuse = [](std::string*, std::string* why) {
    *why = "no sound card";
    return false;
  };
  EXPECT_EQ(Run(refuse), kExitNoModemLink);
  // The list covers all three runs, so the run without an alphabet put no line here, and the
  // starter's reason appears unaltered.
  EXPECT_EQ(diagnostics.Lines(), std::vector<std::string>{"no sound card"});
}

TEST_F(TerminalTest, GraphicsFailureReleasesTheLink) {
  ConfigureModemLink("/dev/fake");
  host.fail = true;
  EXPECT_EQ(Run(), kExitNoGraphics);
  // Both checks are needed: the rate proves that the link was opened before the screen failed, and
  // the closed port proves that it was then released.
  EXPECT_EQ(port.baud, 19200u);
  EXPECT_FALSE(port.open);
  EXPECT_EQ(diagnostics.Lines(), std::vector<std::string>{"cannot open the screen: no display"});
}

TEST_F(TerminalTest, LinkFailureIsReportedAndNothingElseOpens) {
  port.open_error = ENOENT;
  ConfigureModemLink("/dev/none");
  EXPECT_EQ(Run(), kExitNoModemLink);
  EXPECT_EQ(host.opened, 0);
  const std::vector<std::string> said = diagnostics.Lines();
  ASSERT_EQ(said.size(), 1u);
  // Only the device name is required in the message; the rest of its wording is free to change.
  EXPECT_NE(said[0].find("/dev/none"), std::string::npos) << said[0];
}

// The fake line, calling a hook as it opens.
class HookedPort : public testing::FakeSerialPort {
 public:
  int Open(const std::string& device, unsigned baud, std::string* error) override {
    // The hook comes before the real open, which still goes ahead. A stop raised here therefore
    // leaves an open line that the run has to give back.
    if (on_open) on_open();
    return FakeSerialPort::Open(device, baud, error);
  }
  std::function<void()> on_open;
};

// A stop is honoured between the stages of start-up and counts as a normal end, kExitOk. Stopped
// in the alphabet, the modem is not started; stopped in the modem, the line is not opened; stopped
// in the link, both have happened but the screen stays shut.
TEST_F(TerminalTest, StopDuringStartUpEndsItBeforeTheScreenOpens) {
  enum Step { kAlphabet, kModem, kLink };
  struct Case {
    const char* what;
    Step step;
    bool link_opened;
  };
  const Case kCases[] = {
      {"while the alphabet loads", kAlphabet, false},
      {"while the modem starts", kModem, false},
      {"while the link opens", kLink, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The flag is shared by all the cases and is still set from the one before.
    stop = false;
    host.opened = 0;
    // A new port for each case starts with a baud of 0, which the check on link_opened relies on.
    HookedPort line;
    int modem_starts = 0;
    watched_files.on_open = [&](const std::string& name) {
      if (c.step == kAlphabet && name == "alphabet.dat") stop = true;
    };
    line.on_open = [&] {
      if (c.step == kLink) stop = true;
    };
    TerminalWiring wiring = Wiring([&](std::string* device, std::string*) {
      ++modem_starts;
      if (c.step == kModem) stop = true;
      *device = "/dev/pts/fake";
      return true;
    });
    wiring.port = &line;
    keyboard.Extended(kKeyF10);  // a run that got as far as the main loop would end here
    EXPECT_EQ(RunTerminal(options, "/nonexistent", wiring), kExitOk);
    EXPECT_EQ(host.opened, 0) << "the screen is never opened";
    EXPECT_EQ(modem_starts, c.step == kAlphabet ? 0 : 1);
    EXPECT_EQ(line.baud != 0, c.link_opened);
    EXPECT_FALSE(line.open) << "the line is handed back";
    while (keyboard.Waiting() > 0) keyboard.ReadKey();
  }
  // The hook holds references to the loop's case, so it must not outlive the loop.
  watched_files.on_open = nullptr;
}

TEST_F(TerminalTest, RunOnAnEndedSourceEndsOnceNothingIsLeftToSend) {
  struct Case {
    const char* what;
    bool source_ended;
    std::vector<uint8_t> keys;  // extended codes pressed at the start
    bool ends_by_itself;
  };
  const Case kCases[] = {
      {"source ended, nothing to send", true, {}, true},
      {"source still playing", false, {}, false},
      {"transmitter keyed", true, {kKeyF5}, false},
      {"postamble still queued (nobody takes it here)", true, {kKeyF5, kKeyF5}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    stop = false;
    CountingIdle counting(&stop);
    counting.stop_after = 20;  // the backstop: a run that would go on is stopped here
    host.wait = &counting;
    ConfigureModemLink("/dev/fake");
    // One F5 keys the transmitter and a second unkeys it, which queues a postamble. The fake line
    // never drains that queue, so something always remains to be sent.
    for (uint8_t code : c.keys) keyboard.Extended(code);
    int asked = 0;
    TerminalWiring wiring = Wiring();
    wiring.source_ended = [&] {
      ++asked;
      return c.source_ended;
    };
    EXPECT_EQ(RunTerminal(options, "/nonexistent", wiring), kExitOk);
    EXPECT_EQ(counting.waits < counting.stop_after, c.ends_by_itself) << counting.waits;
    // Nothing but the counting idle sets stop here, so the flag tells who ended the run: clear if
    // it ended by itself, set if it reached the twentieth wait.
    EXPECT_EQ(stop.load(), !c.ends_by_itself);
    EXPECT_FALSE(port.open);
    // With keys pressed there is something to send, and the run is not required to ask about the
    // source at all.
    if (c.keys.empty()) {
      EXPECT_GT(asked, 0);
    }
  }
}

TEST_F(TerminalTest, IdleLoopWaitsBoundedAndStopsOnRequest) {
  CountingIdle counting(&stop);
  host.wait = &counting;
  ConfigureModemLink("/dev/fake");
  EXPECT_EQ(Run(), kExitOk);
  // Exactly five: the fifth wait raises the stop flag, and the loop must not begin a sixth.
  EXPECT_EQ(counting.waits, 5);
  EXPECT_LE(counting.longest, 50) << "the pauses nothing announces still end in time";
  EXPECT_FALSE(port.open);
  EXPECT_EQ(host.closed, 1);
}

TEST_F(TerminalTest, FatalIoErrorReleasesThePortAndExitsWithItsCode) {
  // Anything in a pass may fail fatally; here the idle wait does, as a failing log would.
  struct FailingIdle : Idle {
    void Wait(int) override { RaiseIoError(ENOSPC); }
    void Wake() override {}
  } failing;
  host.wait = &failing;
  ConfigureModemLink("/dev/fake");
  ::testing::internal::CaptureStdout();
  // The error number itself becomes the exit code, and the screen and port are still released on
  // this path.
  EXPECT_EQ(Run(), ENOSPC);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, FatalIoReport(ENOSPC) + "\n");
  EXPECT_FALSE(port.open);
  EXPECT_EQ(host.closed, 1);
}

TEST(FatalIoReportTest, GivesTheCodeOnOneLine) {
  const std::string report = FatalIoReport(ENOSPC);
  EXPECT_NE(report.find(std::to_string(ENOSPC)), std::string::npos);
  // The report carries no line end of its own; the run adds it when printing, as the captured
  // output in the test above shows.
  EXPECT_EQ(report.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace kavel
