// File-name entry on the panel, and the pump that sends the file a byte a pass.
#include "transmitter/file_send.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "console/keyboard.h"
#include "console/labels.h"
#include "frame/terminal.h"
#include "platform/posix/posix_files.h"
#include "tests/fakes/fakes.h"
#include "tests/transmitter/tx_helpers.h"

namespace kavel::testing {
namespace {

class FileSendTest : public ::testing::Test, public TerminalFixture {
 protected:
  FileSendTest() {
    AlphabetMode = amVaricode;
    CharHandler = FileNameKey;  // as F9 leaves it
  }
  static void Type(const std::string& keys) {
    for (char c : keys) CharHandler(static_cast<uint8_t>(c));
  }
  // Pumps until the sending ends (a bounded number of passes).
  static int PumpToEnd() {
    int passes = 0;
    while (FileSending && passes < 100000) {
      PumpFile();
      ++passes;
    }
    return passes;
  }
  bool Drew(const std::string& line) const {
    return std::find(graphics.log.begin(), graphics.log.end(), line) != graphics.log.end();
  }
};

TEST_F(FileSendTest, NameEntryKeepsPrintableCharactersAsTyped) {
  Type("Logs/notes.txt");
  EXPECT_EQ(SendFileName, "Logs/notes.txt");
  EXPECT_EQ(graphics.log.back(), "text 400,45 Logs/notes.txt");
  EXPECT_EQ(graphics.log[graphics.log.size() - 2], "colour 15");
  Type(std::string(" \t\x7f\xc8\x01", 5));  // none of these belongs in a name
  EXPECT_EQ(SendFileName, "Logs/notes.txt");
  Type(std::string(16, '\b'));  // more backspaces than characters
  EXPECT_EQ(SendFileName, "");
  Type(std::string(70, 'a'));
  EXPECT_EQ(SendFileName, std::string(kMaxFileNameLength, 'a'));
}

TEST_F(FileSendTest, EscapeAndEmptyEnterEndTheEntryWithoutSending) {
  Type("abc\x1b");
  EXPECT_EQ(CharHandler, TransmitChar);
  EXPECT_FALSE(FileSending);
  EXPECT_TRUE(Drew("text 350,45 FILE:"));
  EXPECT_EQ(graphics.log.back(), "text 350,45 FILE:");  // erased, name not redrawn

  CharHandler = FileNameKey;
  SendFileName.clear();
  Type("\r");
  EXPECT_EQ(CharHandler, TransmitChar);
  EXPECT_FALSE(FileSending);
  EXPECT_EQ(files.open_files, 0);
}

TEST_F(FileSendTest, FileThatDoesNotOpenIsDroppedSilently) {
  files.contents["LOCKED"] = "x";
  files.errors["LOCKED"].open_read = EACCES;
  for (const char* name : {"MISSING\r", "locked\r"}) {
    SCOPED_TRACE(name);
    CharHandler = FileNameKey;
    SendFileName.clear();
    Type(name);
    EXPECT_EQ(CharHandler, TransmitChar);
    EXPECT_FALSE(FileSending);
    EXPECT_TRUE(CrOnly);
    EXPECT_TRUE(DrainTxQueue().empty());
  }
}

TEST_F(FileSendTest, FileIsSentUnbrokenWithItsLineEndsUpToCtrlZ) {
  const std::string long_line = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "word ";
    return s;
  }();
  files.contents["qso.txt"] = "AB\r\n" + long_line + "\r\nC\x1a" + "never";
  Type("qso.txt\r");
  EXPECT_TRUE(FileSending);
  EXPECT_FALSE(CrOnly);
  EXPECT_TRUE(Drew("text 350,45 FILE SEND"));
  EXPECT_EQ(files.open_files, 1);
  PumpToEnd();
  EXPECT_EQ(files.open_files, 0);
  EXPECT_TRUE(CrOnly);
  EXPECT_EQ(graphics.log.back(), "text 350,45 FILE SEND");  // erased
  EXPECT_EQ(graphics.log[graphics.log.size() - 2], "colour 1");
  const std::string sent = DrainedLetters();
  EXPECT_EQ(sent, Encoded("AB\r\n" + long_line + "\r\nC"));
  EXPECT_EQ(TxLine, std::string(kTxLineLength, ' ')) << "file text is not echoed";
}

TEST_F(FileSendTest, EmptyFileEndsOnTheFirstPassAndAnyByteValueGoesThrough) {
  files.contents["EMPTY"] = "";
  Type("EMPTY\r");
  EXPECT_TRUE(FileSending);
  PumpFile();
  EXPECT_FALSE(FileSending);
  EXPECT_EQ(files.open_files, 0);
  EXPECT_TRUE(DrainTxQueue().empty());

  AlphabetMode = amAscii;
  files.contents["BIN"] = std::string("\x00\xc1\xff", 3);
  CharHandler = FileNameKey;
  SendFileName.clear();
  Type("BIN\r");
  EXPECT_EQ(PumpToEnd(), 4);
  const std::string sent = DrainedLetters();
  EXPECT_EQ(sent, Encoded(std::string("\x00\xc1\xff", 3)));
}

TEST_F(FileSendTest, CloseMidFileLeavesNoFileOpen) {
  files.contents["LONG"] = std::string(1000, 'x');
  Type("LONG\r");
  PumpFile();
  CloseSendFile();  // F9 during sending
  SetFileSending(false);
  EXPECT_EQ(files.open_files, 0);
  PumpFile();
  EXPECT_FALSE(FileSending);
  CloseSendFile();  // nothing open: nothing to do
}

TEST_F(FileSendTest, ReadAndCloseFailuresAreFatal) {
  files.contents["BAD"] = "abc";
  files.errors["BAD"].read = EIO;
  Type("BAD\r");
  try {
    PumpFile();
    FAIL() << "a read error must stop the program";
  } catch (const FatalIoError& e) {
    EXPECT_EQ(e.code, EIO);
  }

  files.contents["NOCLOSE"] = "a";
  files.errors["NOCLOSE"].close = ENOSPC;
  CharHandler = FileNameKey;
  SendFileName.clear();
  SetFileSending(false);
  Type("NOCLOSE\r");
  PumpFile();
  try {
    PumpFile();
    FAIL() << "a close error must stop the program";
  } catch (const FatalIoError& e) {
    EXPECT_EQ(e.code, ENOSPC);
  }
}

// The same path over the real file system: a file larger than any read buffer, with
// CR LF line ends and a Ctrl-Z, in the current directory as the operator names it.
TEST_F(FileSendTest, RealFileIsSentByteForByteUpToCtrlZ) {
  char dir[] = "/tmp/kavel-send-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  char* const old_dir = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir), 0);
  std::string text;
  for (int i = 0; i < 400; ++i) text += "Line " + std::to_string(i) + " of the file\r\n";
  {
    std::ofstream out("qso.txt", std::ios::binary);
    out << text << '\x1a' << "not sent\r\n";
  }
  PosixFileSystem real_files;
  Platform().files = &real_files;
  Type("qso.txt\r");
  EXPECT_TRUE(FileSending);
  std::string sent;
  for (int passes = 0; FileSending && passes < 100000; ++passes) {
    PumpFile();
    sent += DrainedLetters();  // the reader keeps the queue from filling
  }
  ::unlink("qso.txt");
  EXPECT_EQ(::chdir(old_dir), 0);
  std::free(old_dir);
  ::rmdir(dir);
  EXPECT_FALSE(FileSending);
  EXPECT_EQ(sent, Encoded(text));
}

}  // namespace
}  // namespace kavel::testing
