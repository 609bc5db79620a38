// The modem link through a real pseudo-terminal pair, the test acting as the modem:
// packet timing and contents, samples in RxRing, waking the main loop, stale input,
// release at close, and a device that goes away and comes back (its retries timed
// by a fake clock the test moves).
#include "link/modem_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/contract.h"
#include "link/rings.h"
#include "link/tuning.h"
#include "platform/posix/termios_port.h"
#include "tests/fakes/fakes.h"
#include "tests/link/pty_modem.h"

namespace kavel {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr int32_t kFreqWord1000Hz = 1 << 21;  // 1000 / 8000 * 2^24

class CountingIdle : public Idle {
 public:
  void Wait(int) override {}
  void Wake() override { wakes.fetch_add(1); }
  std::atomic<int> wakes{0};
};

class ModemLinkTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(modem.ok()); }
  void TearDown() override { CloseModemLink(); }

  ModemLink& link() { return terminal->link(); }
  Tuning& tuning() { return terminal->tuning(); }

  void Open(const std::string& device) {
    link().Configure(&port, device);
    OpenModemLink();
  }
  void Open() { Open(modem.slave()); }
  // Builds the terminal again with its link on the fake clock.
  void UseFakeClock() {
    steady_clock = &fake_clock;
    Rebuild(Settings{});
  }
  // Opens the configured link, which empties the rings.
  void OpenModemLink() {
    std::string error;
    ASSERT_TRUE(link().Open(kModemBaud, link_idle, &error)) << error;
    stored.clear();
    put = 0;
  }
  void CloseModemLink() { link().Close(); }

  void PutTxSymbol(uint8_t s) {
    link().rings().PutTxSymbol(s);
    ++put;
  }
  // Where the reader's tail is: the symbols queued since the open less those waiting.
  uint16_t TxTail() { return static_cast<uint16_t>(put - link().rings().QueuedSymbols()); }
  // Where the reader's head is: the samples stored since the open. The test takes
  // them off the ring as the main loop would, and keeps them in `stored`.
  uint16_t RxHead() {
    uint8_t sample = 0;
    while (link().rings().TakeRxSample(&sample)) stored.push_back(sample);
    return static_cast<uint16_t>(stored.size());
  }

  // Waits until the reader has stored n samples since the open.
  bool WaitForSamples(uint16_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (RxHead() != n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  Bytes StoredSamples(size_t n) const { return Bytes(stored.begin(), stored.begin() + n); }

  Idle* link_idle = &idle;  // what the reader wakes
  Bytes stored;             // the samples taken off the ring since the open
  uint16_t put = 0;         // the symbols queued since the open

  testing::PtyModem modem;
  TermiosPort port;
  testing::FakeSteadyClock fake_clock;
};

TEST_F(ModemLinkTest, NothingIsSentBeforeTheFirstRequest) {
  tuning().TxOn = true;  // an idle keyed transmitter answers SymReverse, not a zero byte
  Open();
  ASSERT_TRUE(modem.Send({0x10, 0x22, 0xFE}));
  ASSERT_TRUE(WaitForSamples(3));
  EXPECT_EQ(modem.Stray(), Bytes{});
  ASSERT_TRUE(modem.Send({0x41}));
  EXPECT_EQ(modem.Receive(1), Bytes{SymReverse});
}

TEST_F(ModemLinkTest, EachReceivedByteReleasesOnePacketByte) {
  tuning().FreqWord = kFreqWord1000Hz;
  tuning().NetOn = true;
  Open();
  PutTxSymbol(SymSteady);
  const Bytes packet = {SymSteady, 0x20, 0x00, 0x00, 1};
  ASSERT_TRUE(modem.Send({0x81}));
  EXPECT_EQ(modem.Receive(1), Bytes{packet[0]});
  for (size_t i = 1; i < packet.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(modem.Stray(20), Bytes{}) << "a packet byte went out unasked";
    ASSERT_TRUE(modem.Send({0x02}));
    EXPECT_EQ(modem.Receive(1), Bytes{packet[i]});
  }
  ASSERT_TRUE(modem.Send({0x04, 0x06}));
  ASSERT_TRUE(WaitForSamples(7));
  EXPECT_EQ(modem.Stray(), Bytes{}) << "nothing after the packet's last byte";
  EXPECT_EQ(TxTail(), 1) << "one symbol per request";
}

TEST_F(ModemLinkTest, PacketsFollowTheRequestsInTheStream) {
  struct Case {
    const char* name;
    bool tx_on;
    bool net_on;
    int32_t freq_word;
    Bytes queued;
    Bytes in;
    Bytes out;
    uint16_t taken;
  };
  const Case kCases[] = {
      {"idle with the transmitter off",
       false,
       false,
       kFreqWord1000Hz,
       {},
       {0x81, 0x10, 0x20, 0x30, 0x40},
       {SymOff, 0x20, 0x00, 0x00, 0},
       0},
      {"idle with the transmitter keyed",
       true,
       true,
       kFreqWord1000Hz,
       {},
       {0x01, 0x02, 0x04, 0x08, 0x10},
       {SymReverse, 0x20, 0x00, 0x00, 1},
       0},
      {"frequency bytes high first, only the low 24 bits",
       false,
       true,
       0x7F123456,
       {SymSteady},
       {0xFF, 0, 0, 0, 0},
       {SymSteady, 0x12, 0x34, 0x56, 1},
       1},
      {"a request in the middle of a packet restarts it",
       false,
       true,
       kFreqWord1000Hz,
       {SymSteady, SymReverse},
       {0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00},
       {SymSteady, 0x20, SymReverse, 0x20, 0x00, 0x00, 1},
       2},
      {"two requests in a row",
       false,
       true,
       kFreqWord1000Hz,
       {SymReverse, SymSteady},
       {0x01, 0x01, 0x00, 0x00, 0x00, 0x00},
       {SymReverse, SymSteady, 0x20, 0x00, 0x00, 1},
       2},
      {"queue runs dry between requests",
       true,
       false,
       kFreqWord1000Hz,
       {SymSteady},
       {0x01, 0, 0, 0, 0, 0x01},
       {SymSteady, 0x20, 0x00, 0x00, 0, SymReverse},
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    tuning().TxOn = c.tx_on;
    tuning().NetOn = c.net_on;
    tuning().FreqWord = c.freq_word;
    Open();
    for (uint8_t s : c.queued) PutTxSymbol(s);
    ASSERT_TRUE(modem.Send(c.in));
    EXPECT_EQ(modem.Receive(c.out.size()), c.out);
    ASSERT_TRUE(WaitForSamples(static_cast<uint16_t>(c.in.size())));
    EXPECT_EQ(modem.Stray(30), Bytes{});
    EXPECT_EQ(TxTail(), c.taken);
    Bytes cleared = c.in;
    for (uint8_t& b : cleared) b &= 0xFE;
    EXPECT_EQ(StoredSamples(c.in.size()), cleared) << "samples are stored with bit 0 cleared";
    CloseModemLink();
  }
}

TEST_F(ModemLinkTest, WakesTheMainLoopWhenSamplesArrive) {
  CountingIdle counting;
  link_idle = &counting;
  Open();
  ASSERT_TRUE(modem.Send({0x10, 0x20}));
  ASSERT_TRUE(WaitForSamples(2));
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (counting.wakes.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_GT(counting.wakes.load(), 0);
  CloseModemLink();
}

// The test's own handle on the slave: sets and reads the line's settings.
class SlaveHandle {
 public:
  explicit SlaveHandle(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~SlaveHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  termios Get() const {
    termios t{};
    ::tcgetattr(fd_, &t);
    return t;
  }
  void Set(const termios& t) const { ::tcsetattr(fd_, TCSANOW, &t); }

 private:
  int fd_;
};

// Canonical, no echo (so nothing the modem sends comes back), 9600 bit/s, XON/XOFF.
termios CookedSettings(termios t) {
  t.c_lflag = ICANON;
  t.c_iflag = ICRNL | IXON;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD | HUPCL;  // a pty keeps 8 bits and no parity whatever it is told
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  return t;
}

void ExpectSameSettings(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(cfgetispeed(&a), cfgetispeed(&b));
  EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
}

TEST_F(ModemLinkTest, LineIsRawWhileOpenAndAsFoundAfterClose) {
  SlaveHandle slave(modem.slave());
  ASSERT_TRUE(slave.ok());
  const termios found = CookedSettings(slave.Get());
  slave.Set(found);
  Open();
  const termios raw = slave.Get();
  EXPECT_EQ(cfgetospeed(&raw), B19200);
  EXPECT_EQ(cfgetispeed(&raw), B19200);
  EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(raw.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP | PARMRK | IGNPAR | INPCK), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  // Line-control bytes pass untouched both ways: XOFF and CR in, LF and XON out.
  PutTxSymbol(SymSteady);
  tuning().NetOn = false;
  tuning().FreqWord = 0x0A0D11;
  ASSERT_TRUE(modem.Send({0x13, 0x0A, 0x0C, 0xFE, 0x00, 0x0D, 0xFF}));
  EXPECT_EQ(modem.Receive(7), (Bytes{SymSteady, 0x0A, 0x0D, 0x11, 0, SymOff, SymOff}));
  ASSERT_TRUE(WaitForSamples(7));
  EXPECT_EQ(StoredSamples(7), (Bytes{0x12, 0x0A, 0x0C, 0xFE, 0x00, 0x0C, 0xFE}));
  CloseModemLink();
  ExpectSameSettings(slave.Get(), found);
  CloseModemLink();  // a second close is harmless
}

TEST_F(ModemLinkTest, InputFromBeforeTheOpenIsDiscarded) {
  SlaveHandle slave(modem.slave());
  ASSERT_TRUE(slave.ok());
  termios quiet = slave.Get();
  cfmakeraw(&quiet);  // no echo: the stale bytes stay in the line's input
  slave.Set(quiet);
  ASSERT_TRUE(modem.Send({0x01, 0x01, 0x01}));
  std::this_thread::sleep_for(20ms);
  Open();
  EXPECT_EQ(modem.Stray(), Bytes{}) << "stale requests must not be answered";
  EXPECT_EQ(RxHead(), 0) << "stale samples must not be stored";
}

// A USB adapter as a serial port: unplugged, its reads fail with EIO and it cannot be
// opened (ENOENT); plugged in again, Reopen takes it up. The test plays the modem
// through Feed and Sent. Used from the reader thread and the test's at once.
class AdapterPort : public SerialPort {
 public:
  int Open(const std::string&, unsigned, std::string* error) override {
    std::lock_guard lock(mutex_);
    ++opens_;
    return Plugged(error);
  }
  int Reopen(const std::string&, unsigned, std::string* error) override {
    std::lock_guard lock(mutex_);
    ++reopen_attempts_;
    const int rc = Plugged(error);
    if (rc == 0) ++reopens_;
    return rc;
  }
  int Read(uint8_t* buffer, size_t size, int timeout_ms, size_t* got) override {
    *got = 0;
    {
      std::lock_guard lock(mutex_);
      if (!plugged_) return EIO;
      while (*got < size && !input_.empty()) {
        buffer[(*got)++] = input_.front();
        input_.erase(input_.begin());
      }
      if (*got > 0) return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 5)));
    return 0;
  }
  int Write(uint8_t byte) override {
    std::lock_guard lock(mutex_);
    output_.push_back(byte);
    return 0;
  }
  void Close() override {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

  void Feed(const Bytes& bytes) {
    std::lock_guard lock(mutex_);
    input_.insert(input_.end(), bytes.begin(), bytes.end());
  }
  // Waits until n bytes have been written since the last call, and takes them.
  Bytes Sent(size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        if (output_.size() >= n) {
          Bytes out(output_.begin(), output_.begin() + static_cast<long>(n));
          output_.erase(output_.begin(), output_.begin() + static_cast<long>(n));
          return out;
        }
      }
      std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(mutex_);
    return output_;
  }
  void Plug(bool in) {
    std::lock_guard lock(mutex_);
    plugged_ = in;
  }
  int opens() {
    std::lock_guard lock(mutex_);
    return opens_;
  }
  int reopen_attempts() {
    std::lock_guard lock(mutex_);
    return reopen_attempts_;
  }
  int reopens() {
    std::lock_guard lock(mutex_);
    return reopens_;
  }
  bool is_open() {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  int Plugged(std::string* error) {
    if (!plugged_) {
      *error = "cannot open /dev/ttyUSB0: No such file or directory";
      return ENOENT;
    }
    open_ = true;
    return 0;
  }

  std::mutex mutex_;
  bool plugged_ = true;
  bool open_ = false;
  int opens_ = 0;
  int reopen_attempts_ = 0;
  int reopens_ = 0;
  Bytes input_;
  Bytes output_;
};

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The lines said, each ended by a newline as standard error would show them.
std::string Said(const RecordedDiagnostics& diagnostics) {
  std::string text;
  for (const std::string& line : diagnostics.Lines()) text += line + "\n";
  return text;
}

// Closes the link when a test ends early, before the port it uses goes.
struct LinkCloser {
  ModemLink& link;
  ~LinkCloser() { link.Close(); }
};

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 3s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST_F(ModemLinkTest, DeviceThatGoesAwayIsReportedOnceAndTakenUpWhenItReturns) {
  UseFakeClock();
  AdapterPort adapter;
  const std::string device = "/dev/serial/by-id/usb-modem";
  link().Configure(&adapter, device);
  LinkCloser closer{link()};
  OpenModemLink();
  adapter.Feed({0x01});
  ASSERT_EQ(adapter.Sent(1), Bytes{SymOff});

  adapter.Plug(false);
  // The reader waits half a second before each try, and tries once each time.
  std::optional<SteadyClock::TimePoint> due = fake_clock.AwaitWaiter();
  ASSERT_TRUE(due.has_value()) << "the loss is seen";
  EXPECT_FALSE(adapter.is_open()) << "a lost line is released";
  EXPECT_EQ(*due - fake_clock.Now(), 500ms);
  fake_clock.Advance(499ms);
  EXPECT_EQ(fake_clock.AwaitWaiter(), due);
  EXPECT_EQ(adapter.reopen_attempts(), 0) << "no try before the half second";
  fake_clock.Advance(1ms);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    due = fake_clock.AwaitWaiter();
    ASSERT_TRUE(due.has_value()) << "keeps retrying";
    EXPECT_EQ(adapter.reopen_attempts(), attempt) << "about every half second, no busy loop";
    EXPECT_EQ(*due - fake_clock.Now(), 500ms);
    if (attempt < 3) fake_clock.Advance(500ms);
  }

  adapter.Plug(true);
  fake_clock.Advance(500ms);
  ASSERT_TRUE(WaitFor([&] { return adapter.reopens() == 1; })) << "link taken up again";
  EXPECT_EQ(adapter.opens(), 1) << "taken up again through Reopen, never Open";
  tuning().TxOn = true;
  adapter.Feed({0x20, 0x21});
  EXPECT_EQ(adapter.Sent(1), Bytes{SymReverse}) << "a fresh stream: nothing before its request";
  CloseModemLink();
  const std::string said = Said(diagnostics);
  EXPECT_EQ(Occurrences(said, "modem link lost on " + device), 1) << said;
  EXPECT_EQ(Occurrences(said, "retrying"), 1) << said;
  EXPECT_EQ(Occurrences(said, "modem link back on " + device), 1) << said;
  EXPECT_EQ(Occurrences(said, "\n"), 2) << said;
}

// Counts what the reader asks of a real termios port after the line went away.
class CountingPort : public TermiosPort {
 public:
  int Open(const std::string& device, unsigned baud, std::string* error) override {
    opens.fetch_add(1);
    return TermiosPort::Open(device, baud, error);
  }
  int Reopen(const std::string& device, unsigned baud, std::string* error) override {
    reopens.fetch_add(1);
    return TermiosPort::Reopen(device, baud, error);
  }
  std::atomic<int> opens{0};
  std::atomic<int> reopens{0};
};

// What waits to be read on a terminal line, taken without blocking.
std::string ReadWaiting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "(cannot open)";
  std::string got;
  char buffer[64];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 100) > 0) {
    const ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r <= 0) break;
    got.append(buffer, static_cast<size_t>(r));
  }
  ::close(fd);
  return got;
}

// On the machine's clock: that a pty given up is not tried again shows only as real
// retry intervals that pass with nothing done, and the kernel's hang-up is real too.
TEST_F(ModemLinkTest, APtyNumberTakenByAnotherProgramIsLeftAlone) {
  // The modem's pty under a stable name; when it closes, the name leads to another
  // program's terminal, as a freed number handed to a new terminal window would.
  char dir_template[] = "/tmp/kavel-link-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string device = dir + "/modem";
  ASSERT_EQ(::symlink(modem.slave().c_str(), device.c_str()), 0);

  CountingPort counting;
  link().Configure(&counting, device);
  LinkCloser closer{link()};
  OpenModemLink();
  ASSERT_TRUE(modem.Send({0x01}));
  ASSERT_EQ(modem.Receive(1), Bytes{SymOff});

  testing::PtyModem window;
  ASSERT_TRUE(window.ok());
  SlaveHandle window_slave(window.slave());
  ASSERT_TRUE(window_slave.ok());
  termios shell = window_slave.Get();
  shell.c_lflag |= ECHO | ICANON;
  window_slave.Set(shell);
  ::unlink(device.c_str());
  ASSERT_EQ(::symlink(window.slave().c_str(), device.c_str()), 0);
  modem.Hangup();

  ASSERT_TRUE(WaitFor([&] { return counting.opens.load() + counting.reopens.load() >= 2; }))
      << "the loss is seen and the line tried again";
  ASSERT_TRUE(window.Send({'l', 's', '\n'}));  // what the window's user types
  std::this_thread::sleep_for(1200ms);         // two retry intervals
  EXPECT_EQ(counting.reopens.load(), 1) << "a pty is not tried again";
  EXPECT_EQ(counting.opens.load(), 1);
  const termios now = window_slave.Get();
  EXPECT_EQ(now.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON))
      << "the other program's line mode and echo are untouched";
  EXPECT_EQ(window.Receive(64, 200), (Bytes{'l', 's', '\r', '\n'}))
      << "only the window's own echo, no packet bytes";
  EXPECT_EQ(ReadWaiting(window.slave()), "ls\n") << "what its user typed is still there";
  CloseModemLink();
  const std::string said = Said(diagnostics);
  EXPECT_EQ(Occurrences(said, "modem link lost on " + device), 1) << said;
  EXPECT_EQ(Occurrences(said, "modem link given up: the pseudo-terminal " + device), 1) << said;
  EXPECT_EQ(Occurrences(said, "\n"), 2) << said;
  EXPECT_EQ(Occurrences(said, "back on"), 0) << said;
  ::unlink(device.c_str());
  ::rmdir(dir.c_str());
}

TEST_F(ModemLinkTest, MessagesQuoteTheDeviceOnOneLine) {
  UseFakeClock();
  AdapterPort adapter;
  const std::string device = "/dev/tty\x1b[2J\nUSB0";
  link().Configure(&adapter, device);
  LinkCloser closer{link()};
  OpenModemLink();
  adapter.Plug(false);
  ASSERT_TRUE(fake_clock.AwaitWaiter().has_value());
  fake_clock.Advance(500ms);
  ASSERT_TRUE(WaitFor([&] { return adapter.reopen_attempts() >= 1; }));
  adapter.Plug(true);
  ASSERT_TRUE(fake_clock.AwaitWaiter().has_value());
  fake_clock.Advance(500ms);
  ASSERT_TRUE(WaitFor([&] { return adapter.reopens() == 1; }));
  CloseModemLink();
  const std::string said = Said(diagnostics);
  EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
  EXPECT_EQ(Occurrences(said, "\n"), 2) << said;
  EXPECT_EQ(Occurrences(said, "\"/dev/tty\\x1b[2J\\nUSB0\""), 2) << said;
}

TEST_F(ModemLinkTest, ClosedLinkCannotBeOpenedTwiceAndIsFreeAgainAfterClose) {
  Open();
  TermiosPort second;
  std::string error;
  EXPECT_EQ(second.Open(modem.slave(), kModemBaud, &error), EBUSY);
  EXPECT_NE(error.find(modem.slave()), std::string::npos) << error;
  CloseModemLink();
  EXPECT_EQ(second.Open(modem.slave(), kModemBaud, &error), 0) << error;
}

}  // namespace
}  // namespace kavel
