// Whole-file replacement on a real directory: the file keeps its mode and links, a
// symbolic link's target is what changes, a name planted where the temporary file
// goes is never followed, and the directory listing tells links and regular files
// apart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/posix/posix_files.h"
#include "platform/posix/posix_processes.h"
#include "platform/replacement_name.h"

namespace kavel {
namespace {

namespace fs = std::filesystem;

// Each file test gets its own fresh directory under /tmp, sets up files or links there with Write
// and the raw system calls, calls PosixFileSystem on real paths, then reads back contents, inodes
// and listings. ExpectOnly closes several of these tests by comparing the directory with an exact
// set of names, so a leftover temporary fails them. The last two tests need no directory: one
// probes process ids, the other checks that ReplacementName and ReplacementWriter agree on how a
// writer's process id is put into a name and read back out.
class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char dir[] = "/tmp/kavel-replace-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text, mode_t mode = 0644) {
    std::ofstream(Path(name)) << text;
    // An explicit chmod gives the exact mode asked for, whatever the umask did when the stream
    // created the file.
    ASSERT_EQ(::chmod(Path(name).c_str(), mode), 0);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(Path(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Nothing but the names given is in the directory (no temporary file left).
  void ExpectOnly(std::vector<std::string> names, const std::string& sub = "") {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(sub.empty() ? dir_ : Path(sub)))
      found.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so both lists are sorted before they are compared.
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
  }

  PosixFileSystem files_;
  std::string dir_;
};

TEST_F(ReplaceFileTest, TheFileKeepsItsModeAndAMissingOneIsMadeWithItsDirectory) {
  Write("conf", "old\n", 0600);
  std::string error;
  ASSERT_EQ(files_.ReplaceFile(Path("conf"), "new\n", &error), 0) << error;
  EXPECT_EQ(Read("conf"), "new\n");
  struct stat st {};
  ASSERT_EQ(::stat(Path("conf").c_str(), &st), 0);
  // The mask drops the file type bits: 0100600 & 07777 leaves 0600, which also differs from the
  // 0644 that Write gives by default.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ExpectOnly({"conf"});

  // Neither a nor a/b exists yet, so both levels have to be made.
  ASSERT_EQ(files_.ReplaceFile(Path("a/b/conf"), "made\n", &error), 0) << error;
  EXPECT_EQ(Read("a/b/conf"), "made\n");
}

TEST_F(ReplaceFileTest, ASymbolicLinksTargetIsUpdatedAndTheLinkStays) {
  fs::create_directory(Path("dotfiles"));
  Write("dotfiles/conf", "old\n", 0640);
  // The link text is relative, so it resolves against the link's own directory, not the working
  // directory of the test.
  ASSERT_EQ(::symlink("dotfiles/conf", Path("conf").c_str()), 0);
  ASSERT_EQ(::symlink(Path("conf").c_str(), Path("link-to-link").c_str()), 0);
  std::string error;
  ASSERT_EQ(files_.ReplaceFile(Path("link-to-link"), "new\n", &error), 0) << error;
  EXPECT_TRUE(fs::is_symlink(Path("conf")));
  EXPECT_TRUE(fs::is_symlink(Path("link-to-link")));
  EXPECT_EQ(Read("dotfiles/conf"), "new\n");
  struct stat st {};
  ASSERT_EQ(::stat(Path("dotfiles/conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A temporary could be left beside the link or beside its target, so both directories are
  // checked.
  ExpectOnly({"conf", "link-to-link", "dotfiles"});
  ExpectOnly({"conf"}, "dotfiles");

  std::string target;
  ASSERT_EQ(files_.ResolveLinks(Path("link-to-link"), &target), 0);
  EXPECT_EQ(target, Path("dotfiles/conf"));
}

TEST_F(ReplaceFileTest, AFileWithHardLinksIsUpdatedInPlaceKeepingThem) {
  // The old text is 23 bytes and the new one 4; an overwrite in place that did not truncate would
  // leave 19 old bytes behind.
  Write("conf", "an old and longer text\n", 0600);
  ASSERT_EQ(::link(Path("conf").c_str(), Path("backup-link").c_str()), 0);
  struct stat before {};
  ASSERT_EQ(::stat(Path("conf").c_str(), &before), 0);
  std::string error;
  ASSERT_EQ(files_.ReplaceFile(Path("conf"), "new\n", &error), 0) << error;
  struct stat after {};
  ASSERT_EQ(::stat(Path("conf").c_str(), &after), 0);
  // Renaming a new file over conf would give it another inode and leave backup-link holding the
  // old text.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(Read("backup-link"), "new\n") << "the other name sees the new text, cut to its length";
  ExpectOnly({"conf", "backup-link"});
}

TEST_F(ReplaceFileTest, ANamePlantedWhereTheTemporaryFileGoesIsNeverFollowed) {
  Write("conf", "old\n");
  Write("victim", "precious\n");
  // ReplaceFile runs in this process, so this process's id yields the name its temporary would
  // take.
  const std::string planted = ReplacementName(Path("conf"), ::getpid());
  ASSERT_EQ(::symlink(Path("victim").c_str(), planted.c_str()), 0);
  std::string error;
  EXPECT_NE(files_.ReplaceFile(Path("conf"), "new\n", &error), 0);
  EXPECT_NE(error.find("in the way"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_EQ(Read("victim"), "precious\n");
  EXPECT_EQ(Read("conf"), "old\n") << "nothing written";
  EXPECT_TRUE(fs::is_symlink(planted)) << "the planted link is not ours to remove";
}

TEST_F(ReplaceFileTest, TheListingTellsRegularFilesFromLinksAndRemovingALinkSparesItsTarget) {
  Write("plain", "x");
  ASSERT_EQ(::symlink(Path("plain").c_str(), Path("link").c_str()), 0);
  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(files_.ListDirectory(dir_, &entries), 0);
  ASSERT_EQ(entries.size(), 2u);
  for (const DirectoryEntry& e : entries) {
    SCOPED_TRACE(e.name);
    // The link points at a regular file, so a check that followed links would report both entries
    // as regular.
    EXPECT_EQ(e.regular_file, e.name == "plain");
    EXPECT_TRUE(e.mine);
  }
  ASSERT_EQ(files_.RemoveFile(Path("link")), 0);
  ExpectOnly({"plain"});
  EXPECT_EQ(files_.ListDirectory(Path("missing"), &entries), ENOENT);
}

TEST(PosixProcesses, ThisProcessRunsAndNoGroupIsTakenForOne) {
  PosixProcesses processes;
  EXPECT_TRUE(processes.Running(::getpid()));
  // To kill(), 0 means the caller's process group and -1 every process it may signal, so a bare
  // signal probe would succeed for both.
  EXPECT_FALSE(processes.Running(0));
  EXPECT_FALSE(processes.Running(-1));
  const pid_t child = ::fork();
  // _exit skips the exit handlers and stdio buffers copied from the parent, so the child cannot
  // repeat test output.
  if (child == 0) ::_exit(0);
  int status = 0;
  // Until it is reaped, an ended child keeps its process id as a zombie and could still look
  // alive.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(processes.Running(child)) << "an ended process";
}

TEST(ReplacementName, OnlyTheNameWithAProcessIdIsATemporaryOfTheFile) {
  EXPECT_EQ(ReplacementName("/x/kavel.conf", 42), "/x/kavel.conf.new42");
  struct Case {
    const char* name;
    long pid;  // 0: not a temporary of kavel.conf
  };
  // A leading zero is refused because 042 would read as 42, yet the name made for 42 has no zero;
  // 99999999999 is all digits but too large for a 32-bit process id.
  constexpr Case kCases[] = {
      {"kavel.conf.new42", 42},  {"kavel.conf.new4194304", 4194304}, {"kavel.conf.new", 0},
      {"kavel.conf.new042", 0},  {"kavel.conf.new12a", 0},           {"kavel.conf.bak1", 0},
      {"xkavel.conf.new1", 0},   {"kavel.conf", 0},                  {"kavel.conf.new99999999999", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    long pid = 0;
    EXPECT_EQ(ReplacementWriter("kavel.conf", c.name, &pid), c.pid != 0);
    if (c.pid != 0) {
      EXPECT_EQ(pid, c.pid);
    }
  }
}

}  // namespace
}  // namespace kavel
