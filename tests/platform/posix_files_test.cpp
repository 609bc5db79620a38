// Files through POSIX: only regular files open, and no open waits on a FIFO.
#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>

#include "platform/regular_file.h"

namespace kavel {
namespace {

using namespace std::chrono_literals;

// A scratch directory with a regular file, a FIFO nobody writes to and a directory.
class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kavel-files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    std::ofstream(Path("plain")) << "abc";
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(Path("dir").c_str(), 0700), 0);
  }
  void TearDown() override {
    for (const char* name : {"plain", "fifo", "new"}) ::unlink(Path(name).c_str());
    ::rmdir(Path("dir").c_str());
    ::rmdir(dir_.c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Opens on another thread, so that an open that blocks fails the test rather than
  // hanging it: a writer is then brought in to let the open go.
  int OpenWithin(const std::string& path, OpenMode mode) {
    std::unique_ptr<File> file;
    auto opened = std::async(std::launch::async, [&] { return files_.Open(path, mode, &file); });
    if (opened.wait_for(2s) != std::future_status::ready) {
      ADD_FAILURE() << path << ": the open blocked";
      const int writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
      opened.wait();
      if (writer >= 0) ::close(writer);
    }
    const int code = opened.get();
    EXPECT_EQ(code == 0, file != nullptr);
    return code;
  }

  PosixFileSystem files_;
  std::string dir_;
};

TEST_F(PosixFilesTest, SpecialFilesAreRefusedAtTheOpenInEveryMode) {
  struct Case {
    const char* path;  // relative to the scratch directory unless absolute
    OpenMode mode;
    int code;
    const char* reason;
  };
  const Case kCases[] = {
      {"fifo", OpenMode::kRead, EINVAL, "is a FIFO, not a regular file"},
      {"fifo", OpenMode::kAppend, EINVAL, "is a FIFO, not a regular file"},
      {"fifo", OpenMode::kCreate, EINVAL, "is a FIFO, not a regular file"},
      {"dir", OpenMode::kRead, EISDIR, "is a directory, not a regular file"},
      {"dir", OpenMode::kAppend, EISDIR, "is a directory, not a regular file"},
      {"/dev/zero", OpenMode::kRead, EINVAL, "is a character device, not a regular file"},
      {"/dev/null", OpenMode::kCreate, EINVAL, "is a character device, not a regular file"},
      {"missing", OpenMode::kRead, ENOENT, "cannot open"},
      {"missing", OpenMode::kAppend, ENOENT, "cannot open"},
  };
  for (const Case& c : kCases) {
    const std::string path = c.path[0] == '/' ? c.path : Path(c.path);
    SCOPED_TRACE(path);
    const int code = OpenWithin(path, c.mode);
    EXPECT_EQ(code, c.code) << std::strerror(code);
    const std::string reason = OpenFailureReason(path, code);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_NE(reason.find(path), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  }
}

TEST_F(PosixFilesTest, FifoWithAWriterIsStillRefusedAndKeepsItsData) {
  // With a writer waiting, the open would succeed and the reads would follow the
  // writer's pace; the refusal must not depend on whether anyone writes.
  const int writer = ::open(Path("fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "x", 1), 1);
  EXPECT_EQ(OpenWithin(Path("fifo"), OpenMode::kRead), EINVAL);
  char byte = 0;
  EXPECT_EQ(::read(writer, &byte, 1), 1) << "nothing was taken from the FIFO";
  ::close(writer);
}

TEST_F(PosixFilesTest, RegularFilesReadAppendAndCreateAsBefore) {
  std::unique_ptr<File> file;
  ASSERT_EQ(files_.Open(Path("plain"), OpenMode::kAppend, &file), 0);
  ASSERT_EQ(file->WriteByte('d'), 0);
  ASSERT_EQ(file->Close(), 0);
  ASSERT_EQ(files_.Open(Path("plain"), OpenMode::kRead, &file), 0);
  std::string read;
  for (;;) {
    uint8_t byte = 0;
    bool end = false;
    ASSERT_EQ(file->ReadByte(&byte, &end), 0);
    if (end) break;
    read.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(read, "abcd") << "reads block as usual once open";
  ASSERT_EQ(files_.Open(Path("plain"), OpenMode::kCreate, &file), 0);
  ASSERT_EQ(file->Close(), 0);
  struct stat st {};
  ASSERT_EQ(::stat(Path("plain").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0) << "kCreate empties a regular file";
  ASSERT_EQ(files_.Open(Path("new"), OpenMode::kCreate, &file), 0);
  ASSERT_EQ(file->Close(), 0);
  EXPECT_EQ(::access(Path("new").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace kavel
