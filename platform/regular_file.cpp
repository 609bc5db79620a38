// Regular files only.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/quote.h"

namespace kavel {

namespace {

// The code for a node of this type where a regular file is wanted; 0 for a regular file.
int RefusalFor(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  if (S_ISDIR(mode)) return EISDIR;
  return EINVAL;
}

// What the node is, for a reason; empty for a regular file or one that cannot be looked at.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return nullptr;
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, int* fd) {
  const bool truncate = (flags & O_TRUNC) != 0;
  const int open_flags = (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int opened;
  do {
    opened = ::open(path.c_str(), open_flags, 0644);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    const int code = errno;
    // A FIFO opened for writing without a reader answers ENXIO before it can be looked
    // at; name it for what it is.
    struct stat st {};
    if (code == ENXIO && ::stat(path.c_str(), &st) == 0 && RefusalFor(st.st_mode) != 0) {
      return RefusalFor(st.st_mode);
    }
    return code;
  }
  struct stat st {};
  if (::fstat(opened, &st) != 0) {
    const int code = errno;
    ::close(opened);
    return code;
  }
  if (const int refused = RefusalFor(st.st_mode); refused != 0) {
    ::close(opened);
    return refused;
  }
  const int status = ::fcntl(opened, F_GETFL);
  if (status < 0 || ::fcntl(opened, F_SETFL, status & ~O_NONBLOCK) != 0 ||
      (truncate && ::ftruncate(opened, 0) != 0)) {
    const int code = errno;
    ::close(opened);
    return code;
  }
  *fd = opened;
  return 0;
}

std::string OpenFailureReason(const std::string& path, int code) {
  struct stat st {};
  if ((code == EISDIR || code == EINVAL) && ::stat(path.c_str(), &st) == 0) {
    if (const char* kind = KindOf(st.st_mode)) {
      return QuoteForMessage(path) + " is " + kind + ", not a regular file";
    }
  }
  return "cannot open " + QuoteForMessage(path) + ": " + std::strerror(code);
}

}  // namespace kavel
