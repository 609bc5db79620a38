// POSIX files.
#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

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
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kAppend: flags |= O_WRONLY | O_APPEND; break;
    case OpenMode::kCreate: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_APPEND; break;
  }
  const int fd = ::open(name.c_str(), flags, 0644);
  if (fd < 0) return errno;
  // A directory opens for reading here but fails at the first read; refuse it now,
  // where the caller expects an open to fail.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  *file = std::make_unique<PosixFile>(fd, mode != OpenMode::kRead);
  return 0;
}

}  // namespace kavel
