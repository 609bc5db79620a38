// POSIX files.
#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/regular_file.h"

namespace kavel {

namespace {

class PosixFile : public File {
 public:
  PosixFile(int fd, bool written) : fd_(fd), written_(written) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int ReadByte(uint8_t* byte, bool* end) override {
    if (next_ == filled_) {
      ssize_t n;
      do {
        n = ::read(fd_, buffer_.data(), buffer_.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0) return errno;
      next_ = 0;
      filled_ = static_cast<size_t>(n);
      if (n == 0) {
        *end = true;
        return 0;
      }
    }
    *end = false;
    *byte = buffer_[next_++];
    return 0;
  }

  int WriteByte(uint8_t byte) override {
    for (;;) {
      const ssize_t n = ::write(fd_, &byte, 1);
      if (n == 1) return 0;
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? errno : EIO;
    }
  }

  int Close() override {
    int rc = 0;
    if (written_ && ::fsync(fd_) != 0 && errno != EINVAL) rc = errno;
    if (::close(fd_) != 0 && rc == 0) rc = errno;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
  bool written_;
  std::array<uint8_t, 4096> buffer_{};
  size_t next_ = 0;
  size_t filled_ = 0;
};

}  // namespace

int PosixFileSystem::Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file) {
  int flags = 0;
  switch (mode) {
    case OpenMode::kRead:
      flags = O_RDONLY;
      break;
    case OpenMode::kAppend:
      flags = O_WRONLY | O_APPEND;
      break;
    case OpenMode::kCreate:
      flags = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND;
      break;
  }
  // A FIFO, a directory or a device in place of the alphabet, the log or a sent file
  // would block the open or the reads, or never end; it is refused here, where the
  // caller expects an open to fail.
  int fd = -1;
  if (const int code = OpenRegularFile(name, flags, &fd); code != 0) return code;
  *file = std::make_unique<PosixFile>(fd, mode != OpenMode::kRead);
  return 0;
}

}  // namespace kavel
