// Pseudo-terminal pair: posix_openpt, grantpt, unlockpt, both ends raw.
#include "modem/pty_pair.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kavel {

namespace {

// Builds a pseudo-terminal pair whose two descriptors the object owns. Open drops any earlier
// pair, then works through the steps in order, and a failure at any of them records the reason and
// closes what exists so far. A descriptor of -1 means not held, which lets Close run on a
// half-built pair.
bool MakeRaw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

PtyPair::~PtyPair() { Close(); }

bool PtyPair::Open(std::string* error) {
  Close();
  // Builds the message before Close, whose own calls may change errno.
  auto fail = [&](const char* step) {
    *error = std::string("cannot create a pseudo-terminal (") + step + "): " + std::strerror(errno);
    Close();
    return false;
  };
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return fail("posix_openpt");
  // The slave is opened only once grantpt and unlockpt have succeeded.
  if (grantpt(master_) != 0) return fail("grantpt");
  if (unlockpt(master_) != 0) return fail("unlockpt");
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) return fail("ptsname");
  slave_path_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return fail("open slave");
  if (!MakeRaw(slave_) || !MakeRaw(master_)) return fail("raw mode");
  const int flags = fcntl(master_, F_GETFL);
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return fail("non-blocking");
  return true;
}

void PtyPair::Close() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  // Keeps a second Close from closing a descriptor number since reused elsewhere.
  slave_ = -1;
  master_ = -1;
  slave_path_.clear();
}

}  // namespace kavel
