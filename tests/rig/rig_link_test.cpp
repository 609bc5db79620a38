// The rig link on a scripted rig: PTT requests applied on the link's thread, the
// dial read at the poll interval, one line for a rig that cannot be reached or
// stops answering (and the station carrying on), the transmitter released on
// every way out. Then the real thing: rigctld with hamlib's dummy rig, keyed by
// CAT while the modem runner's carrier is on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/contract.h"
#include "modem/loopback.h"
#include "modem/modem_runner.h"
#include "modem/pty_pair.h"
#include "rig/rf_frequency.h"
#include "rig/rig_control.h"
#include "tests/tools/child_process.h"

namespace kavel {
namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for a condition another thread makes true.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = 5000ms) {
  // The condition is tested before the clock, so one that already holds returns at once, and one
  // that turns true during the last sleep still counts. The limit is looked at only between calls,
  // so a slow condition can run past it. The steady clock keeps changes to the system time out of
  // the wait.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Shared by the test's thread and the link's, so its fields are guarded by the mutex while the
// link runs. It lives in the test, outside the rig, so the calls can still be examined after the
// link has destroyed the rig.
struct RigScript {
  std::mutex mutex;
  bool opens = true;
  // SetPtt and ReadDialHz each use one up, Open none. With 3, calls one to three succeed as the
  // count goes 3, 2, 1, and the fourth finds 0 and fails, as do the calls after it.
  int answers_left = 1000000;  // calls the rig answers before it falls silent
  std::vector<bool> ptt;       // every SetPtt, in order
  int readings = 0;
  double dial_hz = 14070000;
  bool closed = false;
};

class ScriptedRig : public Rig {
 public:
  explicit ScriptedRig(RigScript* script) : s_(script) {}
  bool Open(std::string* error) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (!s_->opens) *error = "test rig does not answer: timed out";
    return s_->opens;
  }
  bool SetPtt(bool keyed, std::string* error) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    // Recorded before the answer is decided, so a request the rig fails to answer is in the list
    // too.
    s_->ptt.push_back(keyed);
    return Answer(error);
  }
  bool ReadDialHz(double* hz, std::string* error) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    // A failed reading is counted as well, and the dial value is written even then: only the
    // return value tells the caller whether to use it.
    ++s_->readings;
    *hz = s_->dial_hz;
    return Answer(error);
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->closed = true;
  }
  std::string Name() const override { return "test rig"; }

 private:
  // Called with the mutex already held by SetPtt or ReadDialHz. It must not lock it again, since
  // std::mutex is not recursive.
  bool Answer(std::string* error) {
    if (s_->answers_left-- > 0) return true;
    *error = "test rig stopped answering";
    return false;
  }
  RigScript* s_;
};

struct Reports {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The returned function keeps a pointer to this object, so Reports has to outlive the link it is
  // given to. The tests declare it before the link, which destroys it afterwards.
  RigLink::Report sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    };
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines.size();
  }
};

TEST(RigLink, KeysOnRequestReadsTheDialAndReleasesOnStop) {
  RigScript script;
  Reports reports;
  RigLink link(std::make_unique<ScriptedRig>(&script), reports.sink(), 20ms);
  EXPECT_FALSE(link.DialHz().has_value());
  link.Start();
  ASSERT_TRUE(Eventually([&] { return link.DialHz().has_value(); }));
  EXPECT_EQ(*link.DialHz(), 14070000.0);
  EXPECT_TRUE(link.answering());

  link.RequestPtt(true);
  ASSERT_TRUE(Eventually([&] { return link.keyed(); }));
  {
    // The lock ends with this block: held through the wait below, it would block ReadDialHz and
    // the new dial value would never arrive.
    std::lock_guard<std::mutex> lock(script.mutex);
    script.dial_hz = 7040000;
  }
  ASSERT_TRUE(Eventually([&] { return link.DialHz() == 7040000.0; }));
  // Polled at its interval, not as fast as it answers.
  const auto start = std::chrono::steady_clock::now();
  int before = 0;
  {
    std::lock_guard<std::mutex> lock(script.mutex);
    before = script.readings;
  }
  std::this_thread::sleep_for(200ms);
  {
    std::lock_guard<std::mutex> lock(script.mutex);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Measured time is used because the sleep may last longer than asked. At exactly 200 ms the
    // bound is 10 + 2 = 12 readings, the 2 allowing for readings at either edge of the interval.
    EXPECT_LE(script.readings - before, seconds / 0.020 + 2);
    // Far below the ten expected, so a loaded machine passes, yet enough to show that polling goes
    // on while keyed.
    EXPECT_GE(script.readings - before, 3);
  }

  link.Stop();
  EXPECT_FALSE(link.keyed());
  // The exact list also shows that the many polls in between did not key the rig a second time.
  EXPECT_EQ(script.ptt, (std::vector<bool>{true, false})) << "stopping keyed releases";
  EXPECT_TRUE(script.closed);
  EXPECT_EQ(reports.count(), 0u);
  link.Stop();  // twice is harmless
}

TEST(RigLink, DestroyingAKeyedLinkReleasesTheTransmitter) {
  RigScript script;
  {
    RigLink link(std::make_unique<ScriptedRig>(&script), nullptr, 20ms);
    link.Start();
    // Holds a pointer to the link, so it is declared after it and destroyed before it at the end
    // of the block.
    std::unique_ptr<PttSink> ptt = MakeCatPtt(&link);
    EXPECT_EQ(ptt->Set(true), 0);
    ASSERT_TRUE(Eventually([&] { return link.keyed(); }));
  }
  EXPECT_EQ(script.ptt, (std::vector<bool>{true, false}));
  EXPECT_TRUE(script.closed);
}

TEST(RigLink, ARigThatDoesNotAnswerIsSaidOnceAndLeftOut) {
  struct Case {
    const char* name;
    bool opens;
    int answers;
    const char* reason;
  };
  const Case kCases[] = {
      {"never opens", false, 0, "test rig does not answer: timed out"},
      {"falls silent", true, 3, "test rig stopped answering"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RigScript script;
    script.opens = c.opens;
    script.answers_left = c.answers;
    Reports reports;
    RigLink link(std::make_unique<ScriptedRig>(&script), reports.sink(), 10ms);
    link.Start();
    ASSERT_TRUE(Eventually([&] { return reports.count() > 0; }));
    for (int i = 0; i < 20; ++i) {
      link.RequestPtt(i % 2 == 0);  // asked on and on: nothing more is said
      std::this_thread::sleep_for(2ms);
    }
    // Five poll intervals of 10 ms, time for a second report to appear if failed calls were still
    // being made and reported.
    std::this_thread::sleep_for(50ms);
    link.Stop();
    // Fatal on a mismatch, because the checks below index the first line.
    ASSERT_EQ(reports.count(), 1u);
    EXPECT_NE(reports.lines[0].find(c.reason), std::string::npos) << reports.lines[0];
    EXPECT_NE(reports.lines[0].find("carrying on without the rig"), std::string::npos);
    EXPECT_EQ(reports.lines[0].find('\n'), std::string::npos);
    EXPECT_FALSE(link.answering());
    EXPECT_FALSE(link.DialHz().has_value());
    EXPECT_FALSE(link.keyed());
  }
}

// rigctld with hamlib's dummy rig on a free port of its own, keyed by CAT.
class Rigctld {
 public:
  ~Rigctld() { Stop(); }

  bool Start(const std::string& dir, std::string* why) {
    const std::string program = "/usr/bin/rigctld";
    if (::access(program.c_str(), X_OK) != 0) {
      *why = "rigctld is not installed (scripts/install-deps.sh installs libhamlib-utils)";
      return false;
    }
    // FreePort lets go of the port before rigctld binds it, so another process can take it in
    // between. Each attempt therefore picks a new port.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreePort();
      child_ = Spawn(
          dir, {program, "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", std::to_string(port_)});
      if (Eventually([&] { return Connect() >= 0 || Exited(); }, 10000ms) && !Exited()) {
        return true;
      }
      *why = "rigctld did not start: " + ReadOutput(child_, "", 500);
      Stop();
    }
    return false;
  }

  void Stop() {
    // Stop runs more than once in a test, from TearDown and again from the destructor. Without
    // this check a pid of 0 would send SIGTERM to the test's own process group.
    if (child_.pid <= 0) return;
    ::kill(child_.pid, SIGTERM);
    Wait(child_, 5000);
    child_ = Child{};
  }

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
  static int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port makes bind choose a free one, which getsockname then reads back. Closing the
    // socket frees it for rigctld.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
  }
  int Connect() const {
    // Close-on-exec keeps a child program started later from inheriting the connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
  }
  bool Exited() {
    int status = 0;
    return ::waitpid(child_.pid, &status, WNOHANG) == child_.pid;
  }

  int port_ = 0;
  Child child_;
};

// The first three bytes are the word, high byte first: 0x20 x 65536 = 2097152 = 2^21.
constexpr uint8_t k1000HzPacketTail[] = {0x20, 0x00, 0x00, 1};  // FreqWord 2^21, NET on

class RigctldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place; the finished name is
    // copied afterwards.
    char pattern[] = "/tmp/kavel_rigctld_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string why;
    // Without a running rigctld the test counts as skipped, not failed. TearDown still runs and
    // removes the directory.
    if (!rigctld_.Start(dir_, &why)) GTEST_SKIP() << why;
    ASSERT_TRUE(pty_.Open(&why)) << why;
  }
  void TearDown() override {
    rigctld_.Stop();
    std::filesystem::remove_all(dir_);
  }

  std::string dir_;
  Rigctld rigctld_;
  PtyPair pty_;
};

// The terminal's part, on its own thread: every request answered with `symbol`.
class AnsweringTerminal {
 public:
  explicit AnsweringTerminal(const std::string& path) {
    // Non-blocking, so a read with nothing waiting returns and the thread gets to look at stop_.
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd_, 0);
    thread_ = std::thread([this] {
      while (!stop_) {
        uint8_t buffer[256];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
          for (ssize_t i = 0; i < n; ++i) {
            // Bytes without the request bit get no answer.
            if ((buffer[i] & kRequestBit) == 0) continue;
            // The symbol is loaded afresh for each request, so a change made by the test takes
            // effect from the next request answered.
            const uint8_t packet[] = {symbol.load(), k1000HzPacketTail[0], k1000HzPacketTail[1],
                                      k1000HzPacketTail[2], k1000HzPacketTail[3]};
            EXPECT_EQ(::write(fd_, packet, sizeof packet), 5);
          }
        }
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  ~AnsweringTerminal() {
    // The thread is stopped and joined before the descriptor is closed, since it reads and writes
    // it until then.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::atomic<uint8_t> symbol{SymOff};

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(RigctldTest, TheDummyRigIsKeyedByCatWhileTheCarrierIsOnAndItsDialIsRead) {
  // Set before the runner starts, so the first reading already has the value expected below.
  ASSERT_EQ(rigctld_.Ask("F 14070000"), "RPRT 0");
  RunnerConfig config;
  config.unread_fd = pty_.held_slave();
  config.rig.model = kRigctldModel;
  config.rig.port = rigctld_.address();
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config);
  std::string error;
  ASSERT_TRUE(runner.Start(&error)) << error;
  AnsweringTerminal terminal(pty_.slave_path());
  ASSERT_NE(runner.rig(), nullptr);
  ASSERT_TRUE(Eventually([&] { return runner.rig()->DialHz().has_value(); }));
  EXPECT_EQ(*runner.rig()->DialHz(), 14070000.0);
  EXPECT_EQ(FormatRfFrequency(*runner.rig()->DialHz(), 1000), "14071.00 kHz");
  EXPECT_EQ(rigctld_.Ask("t"), "0") << "not keyed before the carrier";

  terminal.symbol = SymReverse;
  // Asked of rigctld over a separate connection, so the check does not rest on the link's own idea
  // of being keyed.
  EXPECT_TRUE(Eventually([&] { return rigctld_.Ask("t") == "1"; })) << "keyed during it";
  // The dial moves while transmitting: read again within about a second.
  ASSERT_EQ(rigctld_.Ask("F 7040000"), "RPRT 0");
  EXPECT_TRUE(Eventually([&] { return runner.rig()->DialHz() == 7040000.0; }, 3000ms));

  terminal.symbol = SymOff;
  EXPECT_TRUE(Eventually([&] { return rigctld_.Ask("t") == "0"; })) << "released after it";

  // Stopped in the middle of a transmission, the rig is released all the same.
  terminal.symbol = SymSteady;
  // Waiting for the keyed state matters: stopped any earlier, the rig could read 0 below without
  // ever having been released.
  EXPECT_TRUE(Eventually([&] { return rigctld_.Ask("t") == "1"; }));
  runner.Stop();
  // Asked without a wait, because the release has to be done by the time Stop returns.
  EXPECT_EQ(rigctld_.Ask("t"), "0");
  EXPECT_EQ(runner.Summary(), "");
}

TEST_F(RigctldTest, ARigctldThatIsNotThereLeavesTheModemRunning) {
  // The address of the rigctld stopped next, so a connection to it should find no listener.
  const std::string address = rigctld_.address();
  rigctld_.Stop();
  RunnerConfig config;
  config.unread_fd = pty_.held_slave();
  config.rig.model = kRigctldModel;
  config.rig.port = address;
  ModemRunner runner(std::make_unique<Loopback>(), pty_.master(), config);
  std::string error;
  ASSERT_TRUE(runner.Open(&error)) << error;
  ASSERT_TRUE(Eventually([&] { return !runner.rig()->answering(); }));
  // Here the test drives the runner itself, on its own thread, and these steps have to return
  // although the rig is gone.
  for (int i = 0; i < 10; ++i) runner.Step();
  EXPECT_FALSE(runner.rig()->DialHz().has_value());
  runner.Close();
}

}  // namespace
}  // namespace kavel
