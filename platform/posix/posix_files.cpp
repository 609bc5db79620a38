// POSIX files.
#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/quote.h"
#include "platform/regular_file.h"
#include "platform/replacement_name.h"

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

// Symbolic links followed at most this often, as the kernel does.
constexpr int kMaxLinks = 40;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// All of data at offset, through short writes and signals; 0 or an errno value.
int WriteAllAt(int fd, const std::string& data, off_t offset) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done,
                               offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Makes the rename (or the removal of the temporary file) last past a power cut.
int SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
  ::close(fd);
  return rc;
}

// Writes content over the file in place, keeping its inode: the one way to keep
// its other hard links (and an owner this user cannot give a new file).
int RewriteInPlace(const std::string& target, const struct stat& old, const std::string& content) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat now {};
  int rc = 0;
  if (::fstat(fd, &now) != 0) {
    rc = errno;
  } else if (now.st_dev != old.st_dev || now.st_ino != old.st_ino) {
    rc = ESTALE;  // another file came in its place since it was looked at
  } else if ((rc = WriteAllAt(fd, content, 0)) == 0) {
    if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0 || ::fsync(fd) != 0) rc = errno;
  }
  if (::close(fd) != 0 && rc == 0) rc = errno;
  return rc;
}

}  // namespace

int PosixFileSystem::ResolveLinks(const std::string& name, std::string* target) {
  std::string path = name;
  for (int followed = 0; followed <= kMaxLinks; ++followed) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      *target = path;  // a link to nothing yet: its target is made there
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      *target = path;
      return 0;
    }
    std::array<char, 4096> link{};
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) == link.size()) return ENAMETOOLONG;
    const std::string points_to(link.data(), static_cast<size_t>(n));
    path = points_to[0] == '/' ? points_to : DirectoryOf(path) + "/" + points_to;
  }
  return ELOOP;
}

int PosixFileSystem::ReplaceFile(const std::string& name, const std::string& content,
                                 std::string* error) {
  const auto fail = [&](int code, const std::string& why) {
    *error = "cannot write " + QuoteForMessage(name) + ": " + why;
    return code;
  };
  std::string target;
  if (const int code = ResolveLinks(name, &target); code != 0)
    return fail(code, std::strerror(code));
  const std::string dir = DirectoryOf(target);
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made) return fail(made.value(), "cannot make " + QuoteForMessage(dir) + ": " + made.message());

  struct stat old {};
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return fail(errno, std::strerror(errno));
  if (exists && !S_ISREG(old.st_mode)) {
    *error = OpenFailureReason(target, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    return S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
  }

  // Never a name someone planted: O_EXCL with O_NOFOLLOW refuses any file or link
  // already there. A file that exists gets its own mode below; until then no one
  // else may open the temporary one.
  const std::string temporary = ReplacementName(target, ::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        exists ? 0600 : 0666);
  if (fd < 0) {
    const int code = errno;
    return fail(code, code == EEXIST ? QuoteForMessage(temporary) + " is in the way"
                                     : QuoteForMessage(temporary) + ": " + std::strerror(code));
  }
  const auto discard = [&](int code, const std::string& why) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(code, why);
  };

  // A rename gives the name a new inode: other hard links would keep the old text,
  // and an owner this user may not give away would be lost. Those files are
  // written over in place instead, once the whole text has gone to the temporary
  // file (so a full disk stops it before the file is touched). A kill cannot cut
  // that one write of a regular file short; only a power cut in it could tear it.
  bool in_place = exists && old.st_nlink > 1;
  struct stat made_as {};
  if (::fstat(fd, &made_as) != 0) return discard(errno, std::strerror(errno));
  if (exists && !in_place && (made_as.st_uid != old.st_uid || made_as.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    in_place = true;
  }
  // After the chown, which clears set-id bits.
  if (exists && !in_place && ::fchmod(fd, old.st_mode & 07777) != 0)
    return discard(errno, std::strerror(errno));
  if (const int code = WriteAllAt(fd, content, 0); code != 0)
    return discard(code, std::strerror(code));
  if (::fsync(fd) != 0) return discard(errno, std::strerror(errno));
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return fail(code, std::strerror(code));
  }

  if (in_place) {
    const int code = RewriteInPlace(target, old, content);
    ::unlink(temporary.c_str());
    if (code != 0) return fail(code, std::strerror(code));
  } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return fail(code, std::strerror(code));
  }
  if (const int code = SyncDirectory(dir); code != 0)
    return fail(code, "cannot sync " + QuoteForMessage(dir) + ": " + std::strerror(code));
  return 0;
}

int PosixFileSystem::ListDirectory(const std::string& dir, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return errno;
  const uid_t me = ::geteuid();
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry;
    entry.name = name;
    struct stat st {};
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.regular_file = S_ISREG(st.st_mode);
      entry.mine = st.st_uid == me;
    }
    entries->push_back(entry);
  }
  ::closedir(d);
  return 0;
}

int PosixFileSystem::RemoveFile(const std::string& name) {
  return ::unlink(name.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::AppendWhole(const std::string& name, const std::string& data,
                                 const std::string& first_if_new, std::string* error) {
  const std::string quoted = QuoteForMessage(name);
  int fd = -1;
  std::string bytes = data;
  int rc = OpenRegularFile(name, O_WRONLY | O_APPEND, &fd);
  if (rc == ENOENT) {
    std::error_code made;
    std::filesystem::create_directories(DirectoryOf(name), made);
    // O_EXCL: of two programs making the file at once, one writes the header.
    rc = OpenRegularFile(name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, &fd);
    if (rc == 0) {
      bytes = first_if_new + data;
    } else if (rc == EEXIST) {
      rc = OpenRegularFile(name, O_WRONLY | O_APPEND, &fd);
    }
  }
  if (rc != 0) {
    *error = "cannot write " + quoted + ": " + OpenFailureReason(name, rc);
    return rc;
  }
  struct stat before {};
  if (::fstat(fd, &before) != 0) rc = errno;
  // One write: a signal cannot split a write to a regular file, so a killed program
  // leaves the record whole or absent. A short one (a full disk) is cut off again.
  ssize_t n = -1;
  while (rc == 0 && (n = ::write(fd, bytes.data(), bytes.size())) < 0 && errno == EINTR) {
  }
  if (rc == 0 && n < 0) rc = errno;
  if (rc == 0 && static_cast<size_t>(n) != bytes.size()) {
    if (::ftruncate(fd, before.st_size) != 0) {
      // Nothing more can be done: the partial bytes stay, and the error says so.
    }
    rc = ENOSPC;
  }
  if (rc == 0 && ::fsync(fd) != 0) rc = errno;
  if (::close(fd) != 0 && rc == 0) rc = errno;
  if (rc != 0) *error = "cannot write " + quoted + ": " + std::strerror(rc);
  return rc;
}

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
