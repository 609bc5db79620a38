// The modem runner on a real pty, with the test in the terminal's place: the
// sample stream and its requests, answers that key the carrier and push-to-talk,
// the hold of a recording until a terminal answers, the wait for a slow answer,
// the transmit recording, the thread's pacing, and the thread stopping with the
// transmitter released. Time is a fake clock's, moved by the test, but where a
// test is about the thread and the pty in real time.
#include "modem/modem_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "link/contract.h"
#include "modem/loopback.h"
#include "modem/pty_pair.h"
#include "modem/wav_file.h"
#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t k1000HzPacketTail[] = {0x20, 0x00, 0x00, 1};  // FreqWord 2^21, NET on

// Keeps a log another thread may read while the runner keys the line.
struct SharedLineLog {
  std::atomic<int> raises{0};
  std::atomic<bool> raised{false};
};

class SharedLine : public PttSink {
 public:
  explicit SharedLine(SharedLineLog* log) : log_(log) {}
  int Set(bool raised) override {
    if (raised) ++log_->raises;
    log_->raised = raised;
    return 0;
  }

 private:
  SharedLineLog* log_;
};

// Counts how much audio the runner took.
class CountingAudio : public Loopback {
 public:
  bool Receive(float* rx, size_t n, int timeout_ms) override {
    taken += n;
    return Loopback::Receive(rx, n, timeout_ms);
  }
  size_t taken = 0;
};

// A backend whose device still holds `queued` samples of transmit audio.
class SlowDrainAudio : public Loopback {
 public:
  explicit SlowDrainAudio(size_t queued) : queued_(queued) {}
  size_t PlaybackQueued() const override { return queued_; }

 private:
  size_t queued_;
};

// Waits, in real time and at most a generous bound, until fd has at least n bytes
// to read. The kernel moves what one end of a pty writes to the other from a worker
// of its own, which on a busy machine runs late: a byte written is not yet a byte
// the other end can read, and a test that looked at once would see a slow link.
bool AwaitReadable(int fd, size_t n) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) == 0 && static_cast<size_t>(waiting) >= n) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
}

// The terminal's side of the pty: reads the samples and answers each request with
// a whole packet carrying `symbol`. Given the modem's end (master), whatever it
// writes is waited for until the modem can read it, as a terminal answering in
// time would be seen.
class TestTerminal {
 public:
  explicit TestTerminal(const std::string& path, int master = -1) : master_(master) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd_, 0);
  }
  ~TestTerminal() { ::close(fd_); }

  // Reads what has arrived, and first at least `expected` bytes (what the modem has
  // just written); answers requests when `answer` is set.
  size_t Serve(bool answer, size_t expected = 0) {
    uint8_t buffer[256];
    size_t total = 0;
    written_ = 0;
    for (;;) {
      if (total < expected) {
        EXPECT_TRUE(AwaitReadable(fd_, 1)) << "the modem's samples came";
      }
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        if (total >= expected) break;
        continue;
      }
      for (ssize_t i = 0; i < n; ++i) {
        samples.push_back(buffer[i]);
        if (answer && (buffer[i] & kRequestBit) != 0) {
          const uint8_t s = symbol;
          Write(&s, 1);
          if (hold_tails) {
            ++tails_owed;
          } else {
            Write(k1000HzPacketTail, sizeof k1000HzPacketTail);
          }
        }
      }
      total += static_cast<size_t>(n);
    }
    Delivered();
    return total;
  }
  // Sends the four bytes after a packet's symbol, the modem having read all before.
  void SendTail() {
    written_ = 0;
    Write(k1000HzPacketTail, sizeof k1000HzPacketTail);
    Delivered();
  }

  std::atomic<uint8_t> symbol{SymOff};
  std::vector<uint8_t> samples;
  bool hold_tails = false;  // answers are the symbol alone, the tails owed
  int tails_owed = 0;

 private:
  void Write(const uint8_t* bytes, size_t n) {
    EXPECT_EQ(::write(fd_, bytes, n), static_cast<ssize_t>(n));
    written_ += n;
  }
  // Everything written since the modem last read is there for it to read.
  void Delivered() {
    if (master_ >= 0 && written_ > 0) {
      EXPECT_TRUE(AwaitReadable(master_, written_));
    }
  }

  int fd_ = -1;
  int master_;
  size_t written_ = 0;  // bytes written that the modem has not read
};

class ModemRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pty_.Open(&error)) << error;
    config_.unread_fd = pty_.held_slave();
    config_.clock = &clock_;
  }
  // Steps the runner n times (a symbol period each, the first after Open 5 blocks),
  // the terminal serving between steps; the audio samples run.
  size_t Run(ModemRunner& runner, TestTerminal& terminal, int steps, bool answer) {
    size_t samples = 0;
    for (int i = 0; i < steps; ++i) {
      const size_t span = runner.Step();
      samples += span;
      terminal.Serve(answer, span / kAudioSamplesPerPhaseSample);
    }
    return samples;
  }

  PtyPair pty_;
  testing::FakeSteadyClock clock_;
  RunnerConfig config_;
};

TEST_F(ModemRunnerTest, AnswersKeyTheCarrierAndPushToTalkFollowsIt) {
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config_);
  std::string error;
  ASSERT_TRUE(runner.Open(&error)) << error;
  SharedLineLog line;
  runner.ptt().Attach(std::make_unique<SharedLine>(&line));
  TestTerminal terminal(pty_.slave_path(), pty_.master());

  terminal.symbol = SymReverse;
  const size_t ran = Run(runner, terminal, 32, true);  // about a second
  EXPECT_TRUE(runner.core().CarrierOn());
  EXPECT_TRUE(line.raised);
  EXPECT_EQ(runner.core().RxFreqWord(), 0x200000u);

  // A byte a block, a request on every 16th; a step is a period but the first.
  ASSERT_EQ(ran, kPacketLength * kAudioSamplesPerPhaseSample + 31 * ModemRunner::kSpan);
  ASSERT_EQ(terminal.samples.size(), ran / kAudioSamplesPerPhaseSample);
  for (size_t i = 0; i < terminal.samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((terminal.samples[i] & kRequestBit) != 0, i % kPhaseSamplesPerSymbol == 0);
  }

  terminal.symbol = SymOff;
  Run(runner, terminal, 7, true);
  EXPECT_FALSE(runner.core().CarrierOn());
  EXPECT_FALSE(line.raised);
  EXPECT_EQ(line.raises, 1);

  terminal.symbol = SymSteady;
  Run(runner, terminal, 7, true);
  EXPECT_TRUE(line.raised);
  runner.Close();
  EXPECT_FALSE(line.raised) << "closing releases a keyed transmitter";
  EXPECT_EQ(runner.Summary(), "");
}

TEST_F(ModemRunnerTest, AudioWaitsForATerminalThatAnswersWithoutGapsForLateAnswers) {
  auto audio = std::make_unique<CountingAudio>();
  CountingAudio* counted = audio.get();
  ModemRunner runner(std::move(audio), pty_.master(), config_);
  std::string error;
  ASSERT_TRUE(runner.Open(&error)) << error;
  TestTerminal terminal(pty_.slave_path(), pty_.master());

  const size_t held = Run(runner, terminal, 4, false);
  EXPECT_EQ(counted->taken, 0u) << "the recording is held at its start";
  EXPECT_EQ(terminal.samples.size(), held / kAudioSamplesPerPhaseSample)
      << "the samples of silence still flow";
  Run(runner, terminal, 4, true);
  EXPECT_GT(counted->taken, 0u);

  // A terminal that misses a few answers (a busy machine) gets no gap in its audio...
  const SteadyClock::TimePoint start = clock_.Now();
  size_t before = counted->taken;
  const size_t ran = Run(runner, terminal, 6, false);
  EXPECT_EQ(counted->taken, before + ran);
  // ...nor after more than a second of audio while less than a second has passed
  // (the runner waited for its answer once: 250 ms)...
  Run(runner, terminal, 32, false);
  EXPECT_EQ(clock_.Now() - start, 250ms);
  before = counted->taken;
  const size_t more = Run(runner, terminal, 4, false);
  EXPECT_EQ(counted->taken, before + more) << "a second of audio alone is not gone";
  // ...one that has been silent for a second, of audio and of time, is gone, and
  // the audio waits again.
  clock_.Advance(1s);
  before = counted->taken;
  Run(runner, terminal, 4, false);
  EXPECT_EQ(counted->taken, before);
}

// Remembers where on the modem's clock each take of audio began: a take shorter
// than a span fills the span's end.
class PlacedAudio : public Loopback {
 public:
  bool Receive(float* rx, size_t n, int timeout_ms) override {
    asked.push_back(n);
    return Loopback::Receive(rx, n, timeout_ms);
  }
  std::vector<size_t> asked;  // samples asked for in each receive, cleared by the test
};

// However long the terminal takes to answer, held audio begins on a symbol period of
// the modem's clock, where kavel-decode begins a file, and then flows without a gap.
TEST_F(ModemRunnerTest, HeldAudioResumesAtTheStartOfASymbolPeriod) {
  for (int silent_steps : {0, 3, 7, 10, 16}) {
    SCOPED_TRACE(silent_steps);
    auto audio = std::make_unique<PlacedAudio>();
    PlacedAudio* placed = audio.get();
    ModemRunner runner(std::move(audio), pty_.master(), config_);
    std::string error;
    ASSERT_TRUE(runner.Open(&error)) << error;
    TestTerminal terminal(pty_.slave_path(), pty_.master());
    // Where on the modem's clock each piece of audio taken from the backend begins:
    // it fills the end of its step's span.
    std::vector<size_t> starts;
    std::vector<size_t> lengths;
    size_t clock = 0;
    for (int i = 0; i < silent_steps + 12; ++i) {
      placed->asked.clear();
      const size_t span = runner.Step();
      for (size_t n : placed->asked) {
        starts.push_back(clock + span - n);
        lengths.push_back(n);
      }
      clock += span;
      terminal.Serve(i >= silent_steps, span / kAudioSamplesPerPhaseSample);
    }
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front() % kAudioSamplesPerSymbol, 0u);
    for (size_t k = 1; k < starts.size(); ++k) {
      EXPECT_EQ(starts[k], starts[k - 1] + lengths[k - 1]) << "no gap once it flows";
    }
    runner.Close();
  }
}

TEST_F(ModemRunnerTest, SamplesNobodyReadsDoNotPileUp) {
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config_);
  std::string error;
  ASSERT_TRUE(runner.Open(&error)) << error;
  for (int i = 0; i < 125; ++i) runner.Step();  // about 2000 phase samples, four seconds
  TestTerminal terminal(pty_.slave_path(), pty_.master());
  EXPECT_LE(terminal.Serve(false), 600u) << "a late terminal gets about a second, not all";
  EXPECT_EQ(runner.Summary(), "") << "samples nobody was there to read are no loss";
}

TEST_F(ModemRunnerTest, RecordsWhatItTransmits) {
  config_.tx_wav = ::testing::TempDir() + "/runner_tx.wav";
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config_);
  std::string error;
  ASSERT_TRUE(runner.Open(&error)) << error;
  TestTerminal terminal(pty_.slave_path(), pty_.master());
  const size_t off = Run(runner, terminal, 16, true);  // carrier off
  terminal.symbol = SymReverse;
  const size_t on = Run(runner, terminal, 16, true);
  runner.Close();

  std::vector<float> audio;
  ASSERT_TRUE(ReadWav(config_.tx_wav, &audio, &error)) << error;
  // From the first span after the terminal's first answer on, and the over's end:
  // the last answer and the ramp down.
  ASSERT_LE(audio.size(), off + on + 3 * ModemRunner::kSpan);
  ASSERT_GE(audio.size(), off + on - 2 * ModemRunner::kSpan);
  auto energy = [&](size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += audio[i] * audio[i];
    return sum / static_cast<double>(to - from);
  };
  EXPECT_LT(energy(0, off - 2 * ModemRunner::kSpan), 1e-6);
  EXPECT_GT(energy(off + on / 2, off + on - 2 * ModemRunner::kSpan), 0.01);
}

// Keeps what it is given to play.
class ListeningAudio : public Loopback {
 public:
  void Transmit(const float* tx, size_t n) override { heard.insert(heard.end(), tx, tx + n); }
  std::vector<float> heard;
};

TEST_F(ModemRunnerTest, MonitorPlaysWhatTheModemReceives) {
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config_);
  auto monitor = std::make_unique<ListeningAudio>();
  ListeningAudio* listening = monitor.get();
  runner.SetMonitor(std::move(monitor));
  std::string error;
  ASSERT_TRUE(runner.Open(&error)) << error;
  TestTerminal terminal(pty_.slave_path(), pty_.master());
  Run(runner, terminal, 2, false);
  EXPECT_TRUE(listening->heard.empty()) << "nothing is played while the audio is held";
  terminal.symbol = SymReverse;
  Run(runner, terminal, 16, true);
  ASSERT_GE(listening->heard.size(), 12 * ModemRunner::kSpan);
  float peak = 0;
  for (float x : listening->heard) peak = std::max(peak, std::fabs(x));
  EXPECT_GT(peak, 0.1f) << "the loopback's carrier is heard";
}

// A soundcard that is not there.
class MissingAudio : public Loopback {
 public:
  bool Start(std::string* error) override {
    *error = "no soundcard";
    return false;
  }
};

TEST_F(ModemRunnerTest, AMonitorThatCannotStartIsFatalOnlyWhenAskedFor) {
  {
    ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config_);
    runner.SetMonitor(std::make_unique<MissingAudio>());
    std::string error;
    EXPECT_FALSE(runner.Open(&error));
    EXPECT_EQ(error, "no soundcard");
  }
  config_.monitor_optional = true;  // the default monitor of the simulated band
  RecordedDiagnostics diagnostics;
  config_.diagnostics = &diagnostics;
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config_);
  runner.SetMonitor(std::make_unique<MissingAudio>());
  std::string error;
  EXPECT_TRUE(runner.Open(&error)) << error;
  EXPECT_EQ(diagnostics.Lines(),
            std::vector<std::string>{"the band is not heard on a soundcard: no soundcard"});
}

TEST_F(ModemRunnerTest, RefusesARecordingItCannotCreate) {
  config_.tx_wav = "/no-such-dir/tx.wav";
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config_);
  std::string error;
  EXPECT_FALSE(runner.Open(&error));
  EXPECT_NE(error.find("/no-such-dir/tx.wav"), std::string::npos) << error;
}

// A terminal that has been answering is waited for, as long as its answer takes and
// no longer than answer_wait_ms; one whose answer did not come is not waited for
// again until it speaks, and its answers are then counted as late.
TEST_F(ModemRunnerTest, ASlowAnswerIsWaitedForAndAMissingOneOnlyOnce) {
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config_);
  std::string error;
  ASSERT_TRUE(runner.Open(&error)) << error;
  TestTerminal terminal(pty_.slave_path(), pty_.master());
  terminal.symbol = SymReverse;
  terminal.hold_tails = true;
  const SteadyClock::TimePoint start = clock_.Now();
  int waits = 0;
  clock_.before_poll = [&](std::chrono::milliseconds) {
    ++waits;
    if (terminal.tails_owed == 0) return;
    clock_.Advance(15ms);  // the tail takes 15 ms to come
    terminal.SendTail();
    --terminal.tails_owed;
  };
  Run(runner, terminal, 16, true);
  Run(runner, terminal, 1, false);  // the last answer's tail comes in the step that needs it
  const int slow_answers = waits;
  EXPECT_GE(slow_answers, 14) << "every answer but the first few was waited for";
  EXPECT_EQ(terminal.tails_owed, 0);
  EXPECT_EQ(clock_.Now() - start, slow_answers * 15ms)
      << "each wait lasted as long as its answer took";
  EXPECT_EQ(runner.core().RxFreqWord(), 0x200000u)
      << "every packet's frequency bytes were read as such";
  EXPECT_TRUE(runner.core().CarrierOn()) << "no packet tail was taken for a symbol";
  EXPECT_EQ(runner.Summary(), "");

  // Silent: one wait of answer_wait_ms, then none.
  const SteadyClock::TimePoint silent = clock_.Now();
  Run(runner, terminal, 8, false);
  EXPECT_EQ(waits, slow_answers + 1);
  EXPECT_EQ(clock_.Now() - silent, std::chrono::milliseconds(config_.answer_wait_ms));
  terminal.hold_tails = false;
  Run(runner, terminal, 2, true);
  EXPECT_EQ(runner.Summary(), "1 symbols the terminal answered too late");
}

// Timer-paced audio runs at `speed` times the clock's rate; a runner that has fallen
// behind by more than half a second starts its clock again instead of racing to
// catch up.
TEST_F(ModemRunnerTest, TheThreadPacesTheAudioByTheClock) {
  // Counts the audio taken; read by the test while the thread runs.
  class PacedAudio : public Loopback {
   public:
    bool Receive(float* rx, size_t n, int timeout_ms) override {
      taken += n;
      return Loopback::Receive(rx, n, timeout_ms);
    }
    std::atomic<size_t> taken{0};
  };
  config_.hold_until_answered = false;  // every span is audio taken
  for (double speed : {1.0, 4.0}) {
    SCOPED_TRACE(speed);
    config_.speed = speed;
    auto audio = std::make_unique<PacedAudio>();
    PacedAudio* paced = audio.get();
    ModemRunner runner(std::move(audio), pty_.master(), config_);
    const SteadyClock::TimePoint start = clock_.Now();
    std::string error;
    ASSERT_TRUE(runner.Start(&error)) << error;
    // The time at which audio of this many samples is due.
    auto due_after = [&](SteadyClock::TimePoint from, size_t samples) {
      return from + std::chrono::duration_cast<SteadyClock::Duration>(std::chrono::duration<double>(
                        static_cast<double>(samples) / (kModemSampleRate * speed)));
    };
    std::optional<SteadyClock::TimePoint> due = clock_.AwaitWaiter();
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(paced->taken.load(), kPacketLength * kAudioSamplesPerPhaseSample) << "the first step";
    EXPECT_EQ(*due, due_after(start, paced->taken.load()));
    for (int step = 1; step <= 4; ++step) {
      clock_.Advance(*due - clock_.Now() - 1us);
      EXPECT_EQ(clock_.AwaitWaiter(), due) << "nothing before it is due";
      clock_.Advance(1us);
      due = clock_.AwaitWaiter();
      ASSERT_TRUE(due.has_value());
      EXPECT_EQ(paced->taken.load(),
                kPacketLength * kAudioSamplesPerPhaseSample + step * ModemRunner::kSpan)
          << "one step each time it is due";
      EXPECT_EQ(*due, due_after(start, paced->taken.load()));
    }
    // Held up for 600 ms: one step, and the clock starts again from there.
    clock_.Advance(600ms);
    const SteadyClock::TimePoint late = clock_.Now();
    const size_t before = paced->taken.load();
    due = clock_.AwaitWaiter();
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(paced->taken.load(), before + ModemRunner::kSpan);
    EXPECT_EQ(*due, due_after(late, ModemRunner::kSpan));
    runner.Stop();
  }
}

// The runner's thread against a terminal whose packet tail comes 15 ms after its
// symbol, with a request every 4 ms: the thread waits for the whole answer before
// the period that needs it, so the tail is never read as the next packet. Time is the
// fake clock's (the thread's waits, on the clock and for the answer, are the
// clock's), so the machine's load changes nothing: the terminal answers while the
// thread waits for it, and the test moves the time on while it waits for the clock.
TEST_F(ModemRunnerTest, ASlowTerminalsPacketTailIsNotReadAsTheNextPacket) {
  config_.speed = 8;
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config_);
  TestTerminal terminal(pty_.slave_path(), pty_.master());
  terminal.symbol = SymReverse;
  terminal.hold_tails = true;
  std::atomic<int> slow_answers{0};
  std::atomic<int> misread{0};  // waits that found a packet misread
  // On the thread, in its wait for an answer (the test waits meanwhile): the terminal
  // answers the requests it finds, and the tail it owes comes 15 ms on.
  clock_.before_poll = [&](std::chrono::milliseconds) {
    for (int reads = 0; terminal.tails_owed == 0 && reads < kPhaseSamplesPerSymbol; ++reads) {
      terminal.Serve(true, 1);
    }
    if (terminal.tails_owed == 0) return;
    if (slow_answers > 4 &&
        (runner.core().RxFreqWord() != 0x200000u || !runner.core().CarrierOn())) {
      ++misread;
    }
    clock_.Advance(15ms);
    terminal.SendTail();
    --terminal.tails_owed;
    ++slow_answers;
  };
  std::string error;
  ASSERT_TRUE(runner.Start(&error)) << error;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (slow_answers < 100 && std::chrono::steady_clock::now() < until) {
    // The thread waits for its next step (it does not once it has fallen behind).
    const std::optional<SteadyClock::TimePoint> due = clock_.AwaitWaiter(10ms);
    if (!due) continue;
    terminal.Serve(true);
    clock_.Advance(*due - clock_.Now());
  }
  runner.Stop();
  EXPECT_GE(slow_answers, 100);
  EXPECT_EQ(misread, 0) << "a packet tail was taken for a symbol or frequency bytes";
  EXPECT_EQ(runner.Summary(), "") << "no answer came too late";
}

TEST_F(ModemRunnerTest, PushToTalkIsReleasedOnlyOnceTheLastSampleHasPlayed) {
  constexpr size_t kQueued = 800;  // 100 ms in the card
  ModemRunner runner(std::make_unique<SlowDrainAudio>(kQueued), pty_.master(), config_);
  std::string error;
  ASSERT_TRUE(runner.Open(&error)) << error;
  SharedLineLog line;
  runner.ptt().Attach(std::make_unique<SharedLine>(&line));
  TestTerminal terminal(pty_.slave_path(), pty_.master());
  terminal.symbol = SymReverse;
  Run(runner, terminal, 50, true);
  ASSERT_TRUE(line.raised);

  terminal.symbol = SymOff;
  int steps = 0;
  while (runner.core().CarrierOn() && steps < 100) {
    Run(runner, terminal, 1, true);
    ++steps;
  }
  ASSERT_FALSE(runner.core().CarrierOn());
  int held = 0;
  while (line.raised && held < 100) {
    Run(runner, terminal, 1, true);
    ++held;
  }
  // The span the carrier ended in, what the card held, then 50 ms, in whole spans.
  const int expected =
      static_cast<int>((kQueued + kPttTailSamples + ModemRunner::kSpan - 1) / ModemRunner::kSpan);
  EXPECT_GE(held, expected - 1);
  EXPECT_LE(held, expected + 1);

  // Closing while keyed waits for the card too, in time.
  terminal.symbol = SymReverse;
  Run(runner, terminal, 20, true);
  ASSERT_TRUE(line.raised);
  const auto start = clock_.Now();
  runner.Close();
  const auto waited = clock_.Now() - start;
  EXPECT_FALSE(line.raised);
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(2));
  EXPECT_EQ(line.raises, 2);
}

// A card that keeps what it is given to play, holds `queued` samples of it, and
// notes when it was closed.
class DrainingCard : public Loopback {
 public:
  DrainingCard(size_t queued, SteadyClock* clock) : queued_(queued), clock_(clock) {}
  void Transmit(const float* tx, size_t n) override { played.insert(played.end(), tx, tx + n); }
  size_t PlaybackQueued() const override { return queued_; }
  void Stop() override {
    if (!stopped_at) stopped_at = clock_->Now();
  }
  std::vector<float> played;
  std::optional<SteadyClock::TimePoint> stopped_at;

 private:
  size_t queued_;
  SteadyClock* clock_;
};

// Closing on the air (the terminal gone with its last answer given) sends the rest
// of the over and the ramp down to the card and to the recording, and closes the
// card only once it has played them.
TEST_F(ModemRunnerTest, ClosingOnTheAirEndsTheOverOnTheCardAndInTheRecording) {
  constexpr size_t kQueued = 800;  // 100 ms in the card
  config_.tx_wav = ::testing::TempDir() + "/runner_over_end.wav";
  auto audio = std::make_unique<DrainingCard>(kQueued, &clock_);
  DrainingCard* card = audio.get();
  ModemRunner runner(std::move(audio), pty_.master(), config_);
  std::string error;
  ASSERT_TRUE(runner.Open(&error)) << error;
  {
    TestTerminal terminal(pty_.slave_path(), pty_.master());
    terminal.symbol = SymSteady;
    Run(runner, terminal, 20, true);
  }  // the terminal has gone, its last answer on the line
  ASSERT_TRUE(runner.core().CarrierOn());
  const SteadyClock::TimePoint closing = clock_.Now();
  runner.Close();
  EXPECT_FALSE(runner.core().CarrierOn()) << "the over was run to its end";

  std::vector<float> recorded;
  ASSERT_TRUE(ReadWav(config_.tx_wav, &recorded, &error)) << error;
  for (const std::vector<float>* audio : {&card->played, &recorded}) {
    ASSERT_GT(audio->size(), 3 * ModemRunner::kSpan);
    size_t last = audio->size();
    while (last > 0 && std::fabs((*audio)[last - 1]) < 1e-3f) --last;
    ASSERT_GT(last, 2 * ModemRunner::kSpan);
    float peak_before = 0, peak_end = 0;
    for (size_t i = last - 2 * ModemRunner::kSpan; i < last - ModemRunner::kSpan; ++i)
      peak_before = std::max(peak_before, std::fabs((*audio)[i]));
    for (size_t i = last - kAudioSamplesPerPhaseSample; i < last; ++i)
      peak_end = std::max(peak_end, std::fabs((*audio)[i]));
    EXPECT_GT(peak_before, 0.4f) << "the last symbol went out at full level";
    EXPECT_LT(peak_end, 0.1f) << "and the carrier ramped down after it, not cut";
    EXPECT_LT(last, audio->size()) << "the audio ends in silence";
  }
  ASSERT_TRUE(card->stopped_at.has_value());
  EXPECT_GE(*card->stopped_at - closing, 100ms) << "the card played what it held first";
  EXPECT_LT(*card->stopped_at - closing, 2s);
}

// The thread and the test take turns: the time moves to the end of the thread's
// wait, it runs one step and waits again, the terminal answers. Stop comes while the
// thread waits on the clock.
TEST_F(ModemRunnerTest, StopEndsTheThreadWithTheTransmitterReleased) {
  config_.speed = 8;
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config_);
  SharedLineLog line;
  runner.ptt().Attach(std::make_unique<SharedLine>(&line));
  std::string error;
  ASSERT_TRUE(runner.Start(&error)) << error;
  TestTerminal terminal(pty_.slave_path(), pty_.master());
  terminal.symbol = SymReverse;
  for (int step = 0; step < 200 && !line.raised; ++step) {
    const std::optional<SteadyClock::TimePoint> due = clock_.AwaitWaiter();
    ASSERT_TRUE(due.has_value()) << "the thread waits for its next step on the clock";
    terminal.Serve(true);
    clock_.Advance(*due - clock_.Now());
  }
  EXPECT_TRUE(line.raised);
  ASSERT_TRUE(clock_.AwaitWaiter().has_value());
  runner.Stop();
  EXPECT_FALSE(line.raised);
  runner.Stop();  // twice is harmless
}

TEST_F(ModemRunnerTest, ATerminalThatFloodsTheLineCannotHoldUpTheModem) {
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config_);
  const int flood_fd = ::open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(flood_fd, 0);
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    std::vector<uint8_t> junk(4096, 0x20);
    while (flooding.load()) {
      if (::write(flood_fd, junk.data(), junk.size()) < 0) std::this_thread::yield();
    }
  });
  auto stepped = std::async(std::launch::async, [&] {
    for (int i = 0; i < 20; ++i) runner.Step();
  });
  const bool done = stepped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  flooding = false;
  flood.join();
  stepped.wait();
  ::close(flood_fd);
  EXPECT_TRUE(done) << "the steps waited on the flood";
}

// The meter reads what comes back: the modem's own idle through the loopback, clean and
// without noise, after a second of it; nothing before, and nothing without a meter.
TEST_F(ModemRunnerTest, TheMeterReadsTheReceivedStationOnceASecond) {
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config_);
  runner.EnableMeter();
  std::string error;
  ASSERT_TRUE(runner.Open(&error)) << error;
  TestTerminal terminal(pty_.slave_path(), pty_.master());
  terminal.symbol = SymReverse;
  Run(runner, terminal, 20, true);
  EXPECT_FALSE(runner.Measures().snr_db.has_value()) << "the first second is still being read";
  Run(runner, terminal, 60, true);
  const SignalMeasures m = runner.Measures();
  ASSERT_TRUE(m.snr_db.has_value());
  EXPECT_GT(*m.snr_db, 40);
  ASSERT_TRUE(m.imd_db.has_value());
  EXPECT_LT(*m.imd_db, -40);
  runner.Close();

  ModemRunner unmetered(std::make_unique<Loopback>(), pty_.master(), config_);
  ASSERT_TRUE(unmetered.Open(&error)) << error;
  Run(unmetered, terminal, 80, true);
  EXPECT_FALSE(unmetered.Measures().snr_db.has_value());
  unmetered.Close();
}

}  // namespace
}  // namespace kavel
