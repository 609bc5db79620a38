// The rig link on a scripted rig, its time a fake clock's: PTT requests applied on
// the link's thread, the dial read at the poll interval, one line for a rig that
// cannot be reached or stops answering, tried again and taken up when it answers,
// the transmitter released on every way out, and Stop not held by a rig that hangs.
// Then the real thing: rigctld with hamlib's dummy rig, killed and started again,
// stopped while keyed, a port that never answers, and keyed by CAT while the modem
// runner's carrier is on.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/contract.h"
#include "modem/loopback.h"
#include "modem/modem_runner.h"
#include "modem/pty_pair.h"
#include "platform/diagnostics.h"
#include "rig/rf_frequency.h"
#include "rig/rig_control.h"
#include "tests/fakes/fakes.h"
#include "tests/tools/child_process.h"

// hamlib's network model drops a few arrays it parses from rigctld's state on each
// open after a process's first: a few hundred bytes a reconnection, hamlib's own,
// which the leak checker reports once a test takes a rigctld up again. Left out of
// its report; leaks of the rig itself (what rig_init makes) are still reported.
// hamlib keeps no frame pointers: the stacks that show rig_open take the slow unwinder.
extern "C" const char* __lsan_default_suppressions() { return "leak:rig_open\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace kavel {
namespace {

using namespace std::chrono_literals;

// A bound for what another thread (or rigctld) does at once, generous for a busy machine.
constexpr auto kGenerous = 20s;

// Waits, at most kGenerous, until the link's thread has begun a wait of the clock
// after the last one seen: what it was asked before then is done, and it is idle.
class Settler {
 public:
  explicit Settler(testing::FakeSteadyClock& clock) : clock_(clock) {}
  bool Settle() {
    const auto give_up = std::chrono::steady_clock::now() + kGenerous;
    while (std::chrono::steady_clock::now() < give_up) {
      if (!clock_.AwaitWaiter(kGenerous)) return false;
      if (clock_.waits() > seen_) {
        seen_ = clock_.waits();
        return true;
      }
      std::this_thread::yield();  // the wait seen still ending
    }
    return false;
  }
  // Settles until done() holds at the start of a wait.
  bool Until(const std::function<bool()>& done) {
    for (int i = 0; i < 100; ++i) {
      if (!Settle()) return false;
      if (done()) return true;
    }
    return false;
  }

 private:
  testing::FakeSteadyClock& clock_;
  int seen_ = 0;
};

struct RigScript {
  std::mutex mutex;
  std::condition_variable changed;
  bool answering = true;
  bool hang = false;  // calls block until it is cleared
  int in_call = 0;    // calls begun and not ended
  int opens = 0;
  std::vector<bool> ptt;  // every SetPtt, in order
  int readings = 0;
  double dial_hz = 14070000;
  bool closed = false;
  bool destroyed = false;

  template <typename Condition>
  bool Await(Condition condition) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kGenerous, condition);
  }
  // Notifies under the lock: a test that sees the rig destroyed may end the script.
  void Set(const std::function<void(RigScript&)>& change) {
    std::lock_guard<std::mutex> lock(mutex);
    change(*this);
    changed.notify_all();
  }
};

class ScriptedRig : public Rig {
 public:
  explicit ScriptedRig(RigScript* script) : s_(script) {}
  ~ScriptedRig() override {
    s_->Set([](RigScript& s) { s.destroyed = true; });
  }
  bool Open(std::string* error) override {
    return Call([&] {
      ++s_->opens;
      if (!s_->answering) *error = "test rig does not answer: timed out";
      return s_->answering;
    });
  }
  bool SetPtt(bool keyed, std::string* error) override {
    return Call([&] {
      s_->ptt.push_back(keyed);
      return Answer(error);
    });
  }
  bool ReadDialHz(double* hz, std::string* error) override {
    return Call([&] {
      ++s_->readings;
      *hz = s_->dial_hz;
      return Answer(error);
    });
  }
  void Close() override {
    s_->Set([](RigScript& s) { s.closed = true; });
  }
  std::string Name() const override { return "test rig"; }

 private:
  bool Call(const std::function<bool()>& what) {
    std::unique_lock<std::mutex> lock(s_->mutex);
    ++s_->in_call;
    s_->changed.notify_all();
    s_->changed.wait(lock, [&] { return !s_->hang; });
    const bool ok = what();
    --s_->in_call;
    s_->changed.notify_all();
    return ok;
  }
  bool Answer(std::string* error) {
    if (!s_->answering) *error = "test rig stopped answering";
    return s_->answering;
  }
  RigScript* s_;
};

constexpr RigLinkTiming kTiming{.poll = 20ms, .retry = 100ms, .stop_grace = 1s};

class RigLinkTest : public ::testing::Test {
 protected:
  void Start() {
    link = std::make_unique<RigLink>(std::make_unique<ScriptedRig>(&script), clock, said, kTiming);
    link->Start();
    ASSERT_TRUE(settler.Settle());
  }
  std::vector<bool> Ptt() {
    std::lock_guard<std::mutex> lock(script.mutex);
    return script.ptt;
  }

  RigScript script;
  testing::FakeSteadyClock clock;
  RecordedDiagnostics said;
  Settler settler{clock};
  std::unique_ptr<RigLink> link;
};

TEST_F(RigLinkTest, KeysOnRequestReadsTheDialAtThePollIntervalAndReleasesOnStop) {
  Start();
  EXPECT_EQ(link->DialHz(), 14070000.0);
  EXPECT_TRUE(link->answering());

  link->RequestPtt(true);
  ASSERT_TRUE(settler.Settle());
  EXPECT_TRUE(link->keyed());
  EXPECT_EQ(Ptt(), std::vector<bool>{true});

  // Read once a poll interval, however the time comes.
  script.Set([](RigScript& s) { s.dial_hz = 7040000; });
  clock.Advance(kTiming.poll / 2);
  clock.Advance(kTiming.poll / 2);
  ASSERT_TRUE(settler.Settle());
  EXPECT_EQ(link->DialHz(), 7040000.0);
  for (int i = 0; i < 3; ++i) {
    clock.Advance(kTiming.poll);
    ASSERT_TRUE(settler.Settle());
  }
  EXPECT_EQ(script.readings, 5);

  link->Stop();
  EXPECT_FALSE(link->keyed());
  EXPECT_EQ(Ptt(), (std::vector<bool>{true, false})) << "stopping keyed releases";
  EXPECT_TRUE(script.closed);
  EXPECT_TRUE(said.Lines().empty());
  link->Stop();  // twice is harmless
}

TEST_F(RigLinkTest, DestroyingAKeyedLinkReleasesTheTransmitter) {
  Start();
  std::unique_ptr<PttSink> ptt = MakeCatPtt(link.get());
  EXPECT_EQ(ptt->Set(true), 0);
  ASSERT_TRUE(settler.Settle());
  EXPECT_TRUE(link->keyed());
  link.reset();
  EXPECT_EQ(Ptt(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(script.closed);
}

TEST(RigLink, ARigThatStopsAnsweringIsSaidOnceTriedAgainAndTakenUpWhenItAnswers) {
  enum class Silence { kFromTheStart, kOnAReading, kOnAPttRequest };
  struct Case {
    const char* name;
    Silence silence;
    const char* reason;
  };
  const Case kCases[] = {
      {"never answers at first", Silence::kFromTheStart, "test rig does not answer: timed out"},
      {"falls silent on a reading", Silence::kOnAReading, "test rig stopped answering"},
      {"falls silent on a PTT request", Silence::kOnAPttRequest, "test rig stopped answering"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RigScript fresh_script;
    testing::FakeSteadyClock fresh_clock;
    RecordedDiagnostics fresh_said;
    Settler fresh_settler(fresh_clock);
    fresh_script.answering = c.silence != Silence::kFromTheStart;
    RigLink link(std::make_unique<ScriptedRig>(&fresh_script), fresh_clock, fresh_said, kTiming);
    link.Start();
    ASSERT_TRUE(fresh_settler.Settle());
    if (c.silence != Silence::kFromTheStart) {
      fresh_script.Set([](RigScript& s) { s.answering = false; });
      if (c.silence == Silence::kOnAReading) fresh_clock.Advance(kTiming.poll);
      if (c.silence == Silence::kOnAPttRequest) link.RequestPtt(true);
      ASSERT_TRUE(fresh_settler.Settle());
    }
    ASSERT_EQ(fresh_said.Lines().size(), 1u);
    const std::string line = fresh_said.Lines()[0];
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    EXPECT_NE(line.find("; retrying"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_FALSE(link.answering());
    EXPECT_FALSE(link.DialHz().has_value());
    EXPECT_FALSE(link.keyed());

    // Tried again every retry interval, asked for PTT on and on: nothing more is said.
    const int opens = fresh_script.opens;
    for (int i = 0; i < 4; ++i) {
      link.RequestPtt(i % 2 == 0);
      fresh_clock.Advance(kTiming.retry);
      ASSERT_TRUE(fresh_settler.Settle());
    }
    EXPECT_EQ(fresh_script.opens, opens + 4);
    EXPECT_EQ(fresh_said.Lines().size(), 1u);

    // Back: the dial read again and the last PTT request applied.
    link.RequestPtt(true);
    fresh_script.Set([](RigScript& s) {
      s.answering = true;
      s.dial_hz = 3580000;
    });
    fresh_clock.Advance(kTiming.retry);
    ASSERT_TRUE(fresh_settler.Until([&] { return link.keyed(); }));
    EXPECT_TRUE(link.answering());
    EXPECT_EQ(link.DialHz(), 3580000.0);
    {
      std::lock_guard<std::mutex> lock(fresh_script.mutex);
      ASSERT_FALSE(fresh_script.ptt.empty());
      EXPECT_TRUE(fresh_script.ptt.back());
    }
    EXPECT_EQ(fresh_said.Lines(), (std::vector<std::string>{line, "test rig answers again"}));
  }
}

TEST_F(RigLinkTest, ARigThatFellSilentKeyedIsReleasedWhenItAnswersAgain) {
  Start();
  link->RequestPtt(true);
  ASSERT_TRUE(settler.Settle());
  script.Set([](RigScript& s) { s.answering = false; });
  clock.Advance(kTiming.poll);
  ASSERT_TRUE(settler.Settle());
  EXPECT_FALSE(link->keyed());
  // Released while it was away: it may still be keyed, so it is told.
  link->RequestPtt(false);
  script.Set([](RigScript& s) { s.answering = true; });
  clock.Advance(kTiming.retry);
  ASSERT_TRUE(settler.Until([&] { return Ptt().size() == 2; }));
  EXPECT_EQ(Ptt(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(link->keyed());
}

// Stop waits the grace period of the link's clock, not for the rig: the rig's call
// is still under way when it returns, and the thread, left to finish it, touches
// neither the link nor the clock nor the diagnostics, all gone by then (the
// sanitizers would say so).
TEST(RigLinkStop, ARigThatHangsDoesNotHoldStop) {
  struct Case {
    const char* name;
    bool hang_in_a_reading;  // else in the release on the way out
  };
  for (const Case c :
       {Case{"hangs reading the dial", true}, Case{"hangs releasing the transmitter", false}}) {
    SCOPED_TRACE(c.name);
    RigScript script;
    auto clock = std::make_unique<testing::FakeSteadyClock>();
    auto said = std::make_unique<RecordedDiagnostics>();
    Settler settler(*clock);
    auto link =
        std::make_unique<RigLink>(std::make_unique<ScriptedRig>(&script), *clock, *said, kTiming);
    link->Start();
    ASSERT_TRUE(settler.Settle());
    link->RequestPtt(true);
    ASSERT_TRUE(settler.Settle());

    script.Set([](RigScript& s) { s.hang = true; });
    if (c.hang_in_a_reading) {
      clock->Advance(kTiming.poll);
      ASSERT_TRUE(script.Await([&] { return script.in_call == 1; }));
    }
    auto stopped = std::async(std::launch::async, [&] { link->Stop(); });
    ASSERT_TRUE(script.Await([&] { return script.in_call == 1; }));
    const auto grace_ends = clock->AwaitWaiter(kGenerous);
    ASSERT_TRUE(grace_ends.has_value());
    EXPECT_EQ(*grace_ends - clock->Now(), kTiming.stop_grace);
    clock->Advance(*grace_ends - clock->Now());
    ASSERT_EQ(stopped.wait_for(kGenerous), std::future_status::ready);
    {
      std::lock_guard<std::mutex> lock(script.mutex);
      EXPECT_EQ(script.in_call, 1) << "Stop returned without the rig's call ending";
      EXPECT_FALSE(script.destroyed);
    }
    EXPECT_TRUE(said->Lines().empty());

    link.reset();
    clock.reset();
    said.reset();
    script.Set([](RigScript& s) { s.hang = false; });
    ASSERT_TRUE(script.Await([&] { return script.destroyed; })) << "the thread ends";
    std::lock_guard<std::mutex> lock(script.mutex);
    EXPECT_EQ(script.ptt, (std::vector<bool>{true, false})) << "released all the same";
    EXPECT_TRUE(script.closed);
  }
}

// A real rig in the link, watched: when a call begins and ends, when the rig is gone.
struct Watch {
  std::mutex mutex;
  std::condition_variable changed;
  int begun = 0;
  int ended = 0;
  bool destroyed = false;

  template <typename Condition>
  bool Await(Condition condition) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kGenerous, condition);
  }
};

class WatchedRig : public Rig {
 public:
  WatchedRig(std::unique_ptr<Rig> rig, Watch* watch) : rig_(std::move(rig)), w_(watch) {}
  ~WatchedRig() override {
    rig_.reset();
    Note([&] { w_->destroyed = true; });
  }
  bool Open(std::string* error) override {
    return Call([&] { return rig_->Open(error); });
  }
  bool SetPtt(bool keyed, std::string* error) override {
    return Call([&] { return rig_->SetPtt(keyed, error); });
  }
  bool ReadDialHz(double* hz, std::string* error) override {
    return Call([&] { return rig_->ReadDialHz(hz, error); });
  }
  void Close() override { rig_->Close(); }
  std::string Name() const override { return rig_->Name(); }

 private:
  // Notifies under the lock: a test that sees the rig destroyed may end the watch.
  void Note(const std::function<void()>& change) {
    std::lock_guard<std::mutex> lock(w_->mutex);
    change();
    w_->changed.notify_all();
  }
  bool Call(const std::function<bool()>& what) {
    Note([&] { ++w_->begun; });
    const bool ok = what();
    Note([&] { ++w_->ended; });
    return ok;
  }
  std::unique_ptr<Rig> rig_;
  Watch* w_;
};

// A free port on the loopback interface, as the system gives one out.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// rigctld with hamlib's dummy rig, on a free port of its own. Its trace output says
// when it listens; a thread reads it all, so rigctld never blocks writing it.
class Rigctld {
 public:
  ~Rigctld() { Kill(); }

  // On a free port, or on the port it had before (a rigctld started again).
  bool Start(const std::string& dir, std::string* why) {
    if (::access(kProgram, X_OK) != 0) {
      *why = "rigctld is not installed (scripts/install-deps.sh installs libhamlib-utils)";
      return false;
    }
    const bool again = port_ != 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!again) port_ = FreePort();
      if (Launch(dir)) return true;
      *why = "rigctld did not start on port " + std::to_string(port_) + ": " + output_;
    }
    return false;
  }

  // Kills it at once, as a crash would.
  void Kill() {
    if (child_.pid <= 0) return;
    ::kill(child_.pid, SIGKILL);
    Reap();
  }
  // Stops and continues it: a rigctld that holds its connections and answers nothing.
  void Pause() { ::kill(child_.pid, SIGSTOP); }
  void Resume() { ::kill(child_.pid, SIGCONT); }

  // Sends one command of rigctl's protocol; the first line of the answer. A busy
  // rigctld now and then drops a new connection unanswered: asked again then.
  std::string Ask(const std::string& command) {
    std::string answer;
    // An empty answer is the sign of a dropped connection. The retry sends the whole command
    // again, which suits the F and t used here: repeating them changes nothing further.
    for (int attempt = 0; attempt < 5 && answer.empty(); ++attempt) {
      const int fd = Connect();
      // Text that matches no expected answer, so a failed comparison shows the cause.
      if (fd < 0) return "(no connection)";
      const std::string line = command + "\n";
      EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      char c = 0;
      while (::read(fd, &c, 1) == 1 && c != '\n') answer += c;
      ::close(fd);
    }
    return answer;
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  static constexpr const char* kProgram = "/usr/bin/rigctld";

  bool Launch(const std::string& dir) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      output_.clear();
      listening_ = false;
      ended_ = false;
    }
    child_ = Spawn(dir, {kProgram, "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t",
                         std::to_string(port_), "-vvvvv"});
    reader_ = std::thread([this] { ReadAll(); });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kGenerous, [this] { return listening_ || ended_; });
    const bool up = listening_ && !ended_;
    lock.unlock();
    if (!up) Kill();
    return up;
  }
  void ReadAll() {
    const std::string sign = "listening on port";
    std::string tail;
    char buffer[4096];
    for (ssize_t n; (n = ::read(child_.out, buffer, sizeof buffer)) > 0;) {
      tail.append(buffer, static_cast<size_t>(n));
      const bool found = tail.find(sign) != std::string::npos;
      if (tail.size() > 2048) tail.erase(0, tail.size() - 2048);
      std::lock_guard<std::mutex> lock(mutex_);
      output_ = tail;
      if (found) {
        listening_ = true;
        changed_.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  void Reap() {
    int status = 0;
    ::waitpid(child_.pid, &status, 0);
    if (reader_.joinable()) reader_.join();
    ::close(child_.out);
    child_ = Child{};
  }
  int Connect() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
  }

  int port_ = 0;
  Child child_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;  // the end of what it said
  bool listening_ = false;
  bool ended_ = false;
};

class RigctldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kavel_rigctld_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string why;
    if (!rigctld_.Start(dir_, &why)) GTEST_SKIP() << why;
  }
  void TearDown() override {
    rigctld_.Kill();
    std::filesystem::remove_all(dir_);
  }
  RigChoice Choice() const { return RigChoice{kRigctldModel, rigctld_.address(), 0}; }

  std::string dir_;
  Rigctld rigctld_;
  testing::FakeSteadyClock clock_;
  Settler settler_{clock_};
  RecordedDiagnostics said_;
};

TEST_F(RigctldTest, AKilledRigctldIsSaidOnceAndTakenUpAgainWhenItIsBack) {
  ASSERT_EQ(rigctld_.Ask("F 14070000"), "RPRT 0");
  const RigLinkTiming timing;
  RigLink link(std::make_unique<HamlibRig>(Choice()), clock_, said_, timing);
  link.Start();
  ASSERT_TRUE(settler_.Settle());
  EXPECT_EQ(link.DialHz(), 14070000.0);
  link.RequestPtt(true);
  ASSERT_TRUE(settler_.Until([&] { return link.keyed(); }));
  EXPECT_EQ(rigctld_.Ask("t"), "1");

  rigctld_.Kill();
  clock_.Advance(timing.poll);
  ASSERT_TRUE(settler_.Until([&] { return !link.answering(); }));
  EXPECT_FALSE(link.DialHz().has_value());
  for (int i = 0; i < 3; ++i) {  // refused while it is away, and not said again
    clock_.Advance(timing.retry);
    ASSERT_TRUE(settler_.Settle());
  }
  ASSERT_EQ(said_.Lines().size(), 1u);
  const std::string line = said_.Lines()[0];
  EXPECT_NE(line.find("rigctld at " + rigctld_.address()), std::string::npos) << line;
  EXPECT_NE(line.find("; retrying"), std::string::npos) << line;

  std::string why;
  ASSERT_TRUE(rigctld_.Start(dir_, &why)) << why;  // the same port
  ASSERT_EQ(rigctld_.Ask("F 7040000"), "RPRT 0");
  clock_.Advance(timing.retry);
  ASSERT_TRUE(settler_.Until([&] { return link.answering() && link.keyed(); }));
  EXPECT_EQ(link.DialHz(), 7040000.0) << "the dial read again";
  EXPECT_EQ(rigctld_.Ask("t"), "1") << "keyed again, as still asked";
  EXPECT_EQ(said_.Lines(), (std::vector<std::string>{
                               line, "rigctld at " + rigctld_.address() + " answers again"}));

  link.RequestPtt(false);
  ASSERT_TRUE(settler_.Until([&] { return !link.keyed(); }));
  EXPECT_EQ(rigctld_.Ask("t"), "0");
  link.Stop();
}

// A rig that holds hamlib in a call for its whole timeout (ten seconds and more
// for rigctld) holds neither Stop nor anything after it: Stop returns at the end of
// its grace on the link's clock while hamlib is still waiting.
TEST_F(RigctldTest, ARigctldThatAnswersNothingDoesNotHoldStop) {
  struct Case {
    const char* name;
    bool keyed_rigctld_stopped;  // else a port that accepts and never answers
  };
  for (const Case c :
       {Case{"a port that never answers", false}, Case{"rigctld stopped while keyed", true}}) {
    SCOPED_TRACE(c.name);
    // A listening socket nobody reads: connections are accepted, nothing is answered.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t size = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size);
    const RigChoice choice{kRigctldModel,
                           c.keyed_rigctld_stopped
                               ? rigctld_.address()
                               : "127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                           0};

    Watch watch;
    auto clock = std::make_unique<testing::FakeSteadyClock>();
    auto said = std::make_unique<RecordedDiagnostics>();
    Settler settler(*clock);
    auto link = std::make_unique<RigLink>(
        std::make_unique<WatchedRig>(std::make_unique<HamlibRig>(choice), &watch), *clock, *said);
    link->Start();
    const auto in_hamlib = [&] { return watch.begun == watch.ended + 1; };
    if (c.keyed_rigctld_stopped) {
      ASSERT_TRUE(settler.Settle());
      link->RequestPtt(true);
      ASSERT_TRUE(settler.Until([&] { return link->keyed(); }));
      rigctld_.Pause();
    } else {
      ASSERT_TRUE(watch.Await(in_hamlib)) << "opening the silent port";
    }
    auto stopped = std::async(std::launch::async, [&] { link->Stop(); });
    ASSERT_TRUE(watch.Await(in_hamlib));  // and for rigctld, releasing the transmitter
    const auto grace_ends = clock->AwaitWaiter(kGenerous);
    ASSERT_TRUE(grace_ends.has_value());
    clock->Advance(*grace_ends - clock->Now());
    ASSERT_EQ(stopped.wait_for(kGenerous), std::future_status::ready);
    {
      std::lock_guard<std::mutex> lock(watch.mutex);
      EXPECT_TRUE(in_hamlib()) << "Stop returned with hamlib still waiting";
    }
    link.reset();
    clock.reset();
    said.reset();
    // hamlib's call ends (the port refuses, rigctld answers the release), the thread with it.
    ::close(silent);
    if (c.keyed_rigctld_stopped) rigctld_.Resume();
    ASSERT_TRUE(watch.Await([&] { return watch.destroyed; }));
    if (c.keyed_rigctld_stopped) {
      EXPECT_EQ(rigctld_.Ask("t"), "0") << "released all the same";
    }
  }
}

// The terminal's side of the pty, served between the runner's steps: every request
// answered with a whole packet carrying `symbol`.
class ServedTerminal {
 public:
  explicit ServedTerminal(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd_, 0);
  }
  ~ServedTerminal() { ::close(fd_); }
  void Serve() {
    uint8_t buffer[256];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t i = 0; i < n; ++i) {
        if ((buffer[i] & kRequestBit) == 0) continue;
        const uint8_t packet[] = {symbol, 0x20, 0x00, 0x00, 1};  // FreqWord 2^21, NET on
        EXPECT_EQ(::write(fd_, packet, sizeof packet), 5);
      }
    }
  }
  uint8_t symbol = SymOff;

 private:
  int fd_ = -1;
};

class RigctldRunnerTest : public RigctldTest {
 protected:
  void SetUp() override {
    RigctldTest::SetUp();
    if (IsSkipped()) return;
    std::string why;
    ASSERT_TRUE(pty_.Open(&why)) << why;
    config_.unread_fd = pty_.held_slave();
    config_.rig = Choice();
    config_.clock = &clock_;
  }
  void Steps(ModemRunner& runner, ServedTerminal& terminal, int steps) {
    for (int i = 0; i < steps; ++i) {
      runner.Step();
      terminal.Serve();
    }
  }

  PtyPair pty_;
  RunnerConfig config_;
};

TEST_F(RigctldRunnerTest, TheDummyRigIsKeyedByCatWhileTheCarrierIsOnAndItsDialIsRead) {
  ASSERT_EQ(rigctld_.Ask("F 14070000"), "RPRT 0");
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config_);
  std::string error;
  ASSERT_TRUE(runner.Open(&error)) << error;
  ServedTerminal terminal(pty_.slave_path());
  ASSERT_NE(runner.rig(), nullptr);
  RigLink& rig = *runner.rig();
  ASSERT_TRUE(settler_.Until([&] { return rig.DialHz().has_value(); }));
  EXPECT_EQ(*rig.DialHz(), 14070000.0);
  EXPECT_EQ(FormatRfFrequency(*rig.DialHz(), 1000), "14071.00 kHz");
  EXPECT_EQ(rigctld_.Ask("t"), "0") << "not keyed before the carrier";

  terminal.symbol = SymReverse;
  Steps(runner, terminal, 32);
  ASSERT_TRUE(runner.ptt().keyed());
  ASSERT_TRUE(settler_.Until([&] { return rig.keyed(); }));
  EXPECT_EQ(rigctld_.Ask("t"), "1") << "keyed during it";
  // The dial moves while transmitting: read again at the next poll.
  ASSERT_EQ(rigctld_.Ask("F 7040000"), "RPRT 0");
  clock_.Advance(RigLinkTiming{}.poll);
  ASSERT_TRUE(settler_.Until([&] { return rig.DialHz() == 7040000.0; }));

  terminal.symbol = SymOff;
  Steps(runner, terminal, 12);
  ASSERT_FALSE(runner.ptt().keyed());
  ASSERT_TRUE(settler_.Until([&] { return !rig.keyed(); }));
  EXPECT_EQ(rigctld_.Ask("t"), "0") << "released after it";

  // Closed in the middle of a transmission, the rig is released all the same.
  terminal.symbol = SymSteady;
  Steps(runner, terminal, 12);
  ASSERT_TRUE(settler_.Until([&] { return rig.keyed(); }));
  EXPECT_EQ(rigctld_.Ask("t"), "1");
  runner.Close();
  EXPECT_EQ(rigctld_.Ask("t"), "0");
  EXPECT_EQ(runner.Summary(), "");
}

TEST_F(RigctldRunnerTest, ARigctldThatIsNotThereLeavesTheModemRunning) {
  rigctld_.Kill();
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config_);
  std::string error;
  ASSERT_TRUE(runner.Open(&error)) << error;
  ASSERT_TRUE(settler_.Settle());  // the rig tried, and waiting to try again
  EXPECT_FALSE(runner.rig()->answering());
  ServedTerminal terminal(pty_.slave_path());
  Steps(runner, terminal, 10);
  EXPECT_FALSE(runner.rig()->DialHz().has_value());
  runner.Close();
}

}  // namespace
}  // namespace kavel
