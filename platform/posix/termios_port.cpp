// Serial line on a POSIX terminal device.
#include "platform/posix/termios_port.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/quote.h"

namespace kavel {

namespace {

// The line speeds a termios device can be set to; 0 for any other value.
speed_t SpeedFor(unsigned baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return 0;
  }
}

// Raw 8N1 at the given speed. Every byte the line delivers must reach the handler as
// a sample, so nothing may be dropped, marked, stripped or translated: no parity
// check, no break or error marking, no software or hardware flow control, no echo,
// no canonical input, no signals from the line. CLOCAL because the modem drives no
// carrier-detect line; reads wait in poll, so VMIN/VTIME are left at 0.
termios RawSettings(const termios& earlier, speed_t speed) {
  termios t = earlier;
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | PARMRK | INPCK | ISTRIP | IXON | IXOFF | IXANY |
                                      IGNBRK | BRKINT | INLCR | IGNCR | ICRNL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  return t;
}

int Fail(int fd, int code, std::string* error, const std::string& text) {
  if (fd >= 0) ::close(fd);
  if (error != nullptr) *error = text;
  return code;
}

// Unix98 pty slaves have majors 136..143; 5:2 is the multiplexer that hands out new
// ones. A pty may also be told by the file system it lives on.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;
constexpr unsigned kTtyAuxMajor = 5;
constexpr unsigned kPtmxMinor = 2;

LineIdentity IdentityOf(const struct stat& st, bool on_devpts) {
  LineIdentity id;
  if (!S_ISCHR(st.st_mode)) return id;
  id.major = major(st.st_rdev);
  id.minor = minor(st.st_rdev);
  const bool pty = on_devpts ||
                   (id.major >= kFirstPtySlaveMajor && id.major <= kLastPtySlaveMajor) ||
                   (id.major == kTtyAuxMajor && id.minor == kPtmxMinor);
  id.kind = pty ? LineKind::kPseudoTerminal : LineKind::kCharacterDevice;
  return id;
}

const char* Describe(LineKind kind) {
  switch (kind) {
    case LineKind::kNotADevice:
      return "no device";
    case LineKind::kPseudoTerminal:
      return "a pseudo-terminal";
    case LineKind::kCharacterDevice:
      return "a character device";
  }
  return "no device";
}

}  // namespace

int IdentifyLine(const std::string& path, LineIdentity* identity) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  struct statfs fs {};
  const bool on_devpts = ::statfs(path.c_str(), &fs) == 0 && fs.f_type == DEVPTS_SUPER_MAGIC;
  *identity = IdentityOf(st, on_devpts);
  return 0;
}

int IdentifyOpenLine(int fd, LineIdentity* identity) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  struct statfs fs {};
  const bool on_devpts = ::fstatfs(fd, &fs) == 0 && fs.f_type == DEVPTS_SUPER_MAGIC;
  *identity = IdentityOf(st, on_devpts);
  return 0;
}

bool MayTakeUpAgain(const std::string& device, const LineIdentity& before, const LineIdentity& now,
                    std::string* why) {
  const std::string name = QuoteForMessage(device);
  if (before.kind == LineKind::kPseudoTerminal) {
    *why = "the pseudo-terminal " + name +
           " has closed and is not taken up again (its number may now be another program's)";
    return false;
  }
  if (before.kind != LineKind::kCharacterDevice) {
    *why = name + " was no device";
    return false;
  }
  if (now.kind != before.kind || now.major != before.major) {
    *why = name + " now leads to " + Describe(now.kind) +
           (now.kind == LineKind::kNotADevice ? "" : " of driver " + std::to_string(now.major)) +
           ", not the device of driver " + std::to_string(before.major) + " it was";
    return false;
  }
  return true;
}

TermiosPort::~TermiosPort() { Close(); }

int TermiosPort::Open(const std::string& device, unsigned baud, std::string* error) {
  return OpenLine(device, baud, nullptr, error);
}

int TermiosPort::Reopen(const std::string& device, unsigned baud, std::string* error) {
  if (identity_.kind == LineKind::kNotADevice) return Open(device, baud, error);
  const LineIdentity before = identity_;
  // A pseudo-terminal is refused by its kind alone; for other lines the name is looked
  // at first so that a wrong device is not even opened, and the opened line is checked
  // again below in case the name changed in between.
  LineIdentity now;
  std::string why;
  const bool refused =
      before.kind == LineKind::kPseudoTerminal
          ? !MayTakeUpAgain(device, before, now, &why)
          : IdentifyLine(device, &now) == 0 && !MayTakeUpAgain(device, before, now, &why);
  if (refused) {
    if (error != nullptr) *error = why;
    return ENODEV;
  }
  return OpenLine(device, baud, &before, error);
}

int OpenRawLine(const std::string& device, unsigned baud, int* fd_out, std::string* error,
                const RawLineSteps& steps) {
  *fd_out = -1;
  const std::string name = QuoteForMessage(device);
  const speed_t speed = SpeedFor(baud);
  if (speed == 0) {
    return Fail(-1, EINVAL, error, name + ": unsupported line speed " + std::to_string(baud));
  }
  // Non-blocking so that a line without carrier cannot hold the open; reads wait in poll.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    return Fail(-1, code, error,
                "cannot open " + name + ": " + std::generic_category().message(code));
  }
  if (steps.check_opened) {
    std::string why;
    if (const int code = steps.check_opened(fd, &why); code != 0) {
      return Fail(fd, code, error, why);
    }
  }
  if (!::isatty(fd)) {
    return Fail(fd, ENOTTY, error, name + " is not a serial line");
  }
  // TIOCEXCL keeps other users out, but not root; the lock refuses every other
  // program that locks the line, whoever runs it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    if (code == EWOULDBLOCK) {
      return Fail(fd, EBUSY, error, name + " is in use by another program");
    }
    return Fail(fd, code, error,
                "cannot lock " + name + ": " + std::generic_category().message(code));
  }
  termios earlier{};
  if (::tcgetattr(fd, &earlier) != 0) {
    const int code = errno;
    return Fail(
        fd, code, error,
        "cannot read the settings of " + name + ": " + std::generic_category().message(code));
  }
  const termios raw = RawSettings(earlier, speed);
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    const int code = errno;
    ::tcsetattr(fd, TCSANOW, &earlier);
    return Fail(fd, code, error,
                "cannot set up " + name + ": " + std::generic_category().message(code));
  }
  ::ioctl(fd, TIOCEXCL);  // best effort: the lock above is what refuses a second user
  // Bytes that arrived before the line was ours belong to nobody.
  ::tcflush(fd, TCIFLUSH);
  if (steps.earlier != nullptr) *steps.earlier = earlier;
  *fd_out = fd;
  return 0;
}

int TermiosPort::OpenLine(const std::string& device, unsigned baud, const LineIdentity* before,
                          std::string* error) {
  Close();
  const std::string name = QuoteForMessage(device);
  LineIdentity opened;
  termios earlier{};
  RawLineSteps steps;
  steps.earlier = &earlier;
  steps.check_opened = [&](int fd, std::string* why) {
    if (const int code = IdentifyOpenLine(fd, &opened); code != 0) {
      *why = "cannot look at " + name + ": " + std::generic_category().message(code);
      return code;
    }
    if (before != nullptr && !MayTakeUpAgain(device, *before, opened, why)) return ENODEV;
    return 0;
  };
  int fd = -1;
  if (const int code = OpenRawLine(device, baud, &fd, error, steps); code != 0) return code;
  // A reply must leave within a millisecond of its request, and USB adapters hold
  // received bytes back for many milliseconds unless asked not to. Lines without
  // these settings (a pty) answer ENOTTY or EINVAL, and that is fine.
  serial_struct serial{};
  low_latency_set_ = false;
  if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
    saved_serial_ = serial;
    serial.flags |= ASYNC_LOW_LATENCY;
    low_latency_set_ = ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
  }
  fd_ = fd;
  saved_ = earlier;
  identity_ = opened;
  return 0;
}

int TermiosPort::Read(uint8_t* buffer, size_t size, int timeout_ms, size_t* got) {
  *got = 0;
  if (fd_ < 0) return EBADF;
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready < 0) return errno == EINTR ? 0 : errno;
  if (ready == 0) return 0;
  if (p.revents & POLLIN) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return 0;
    }
    if (n == 0) return EIO;  // readable yet empty: the line has hung up
    if (errno == EAGAIN || errno == EINTR) return 0;
    return errno;
  }
  // A hung-up or failed line keeps reporting so; the caller must not poll it again.
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return EIO;
  return 0;
}

int TermiosPort::Write(uint8_t byte) {
  if (fd_ < 0) return EBADF;
  // The line carries one reply per received byte, so the kernel's buffer only fills
  // when the far end stops reading; then wait briefly rather than spin, and give up.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return errno;
    pollfd p{fd_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, 10);
    if (ready < 0 && errno != EINTR) return errno;
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return EIO;
  }
  return EAGAIN;
}

void TermiosPort::Close() {
  if (fd_ < 0) return;
  // A pseudo-terminal has no modem-control lines and answers ENOTTY or EINVAL.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd_, TIOCMBIC, &lines);
  ::tcsetattr(fd_, TCSANOW, &saved_);
  if (low_latency_set_) ::ioctl(fd_, TIOCSSERIAL, &saved_serial_);
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);  // also releases the lock
  fd_ = -1;
}

}  // namespace kavel
