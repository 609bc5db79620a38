// File-name entry on the panel, and the pump that sends the file a byte a pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "alphabet/alphabet.h"
#include "terminal/key_commands.h"
#include "terminal/terminal.h"
#include "platform/fatal_io_error.h"
#include "platform/posix/posix_files.h"
#include "tests/fakes/fakes.h"
#include "tests/transmitter/tx_helpers.h"
#include "transmitter/transmitter.h"

namespace kavel::testing {
namespace {

// What a file started with the transmitter off sends first: the keying's preamble.
const std::string kPreamble(kPreambleLength, 'R');

using Handler = KeyCommands::CharHandlerKind;

class FileSendTest : public ::testing::Test, public TerminalFixture {
 protected:
  FileSendTest() {
    UseAlphabet(*terminal, amVaricode);
    terminal->keys().StartNameEntryForTest();  // as F9 leaves it
  }
  Transmitter& tx() { return terminal->transmitter(); }
  KeyCommands& keys() { return terminal->keys(); }
  std::string DrainedLetters() { return testing::DrainedLetters(*terminal); }
  std::string Encoded(const std::string& text) { return testing::Encoded(*terminal, text); }
  void Type(const std::string& typed) {
    for (char c : typed) keys().CharHandler(static_cast<uint8_t>(c));
  }
  // An empty name entry again, as F9 gives it.
  void RestartNameEntry() { keys().RunCommand(kKeyF9); }
  // Pumps until the sending ends (a bounded number of passes).
  int PumpToEnd() {
    int passes = 0;
    while (tx().FileSending() && passes < 100000) {
      tx().PumpFile();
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
  EXPECT_EQ(keys().SendFileName(), "Logs/notes.txt");
  EXPECT_EQ(graphics.log.back(), "text 400,45 Logs/notes.txt");
  EXPECT_EQ(graphics.log[graphics.log.size() - 2], "colour 15");
  Type(std::string(" \t\x7f\xc8\x01", 5));  // none of these belongs in a name
  EXPECT_EQ(keys().SendFileName(), "Logs/notes.txt");
  Type(std::string(16, '\b'));  // more backspaces than characters
  EXPECT_EQ(keys().SendFileName(), "");
  Type(std::string(70, 'a'));
  EXPECT_EQ(keys().SendFileName(), std::string(kMaxFileNameLength, 'a'));
}

TEST_F(FileSendTest, EscapeAndEmptyEnterEndTheEntryWithoutSending) {
  Type("abc\x1b");
  EXPECT_EQ(keys().char_handler(), Handler::kTransmitChar);
  EXPECT_FALSE(tx().FileSending());
  EXPECT_TRUE(Drew("text 350,45 FILE:"));
  EXPECT_EQ(graphics.log.back(), "text 350,45 FILE:");  // erased, name not redrawn

  RestartNameEntry();
  Type("\r");
  EXPECT_EQ(keys().char_handler(), Handler::kTransmitChar);
  EXPECT_FALSE(tx().FileSending());
  EXPECT_EQ(files.open_files, 0);
}

TEST_F(FileSendTest, FileThatDoesNotOpenIsDroppedSilently) {
  files.contents["LOCKED"] = "x";
  files.errors["LOCKED"].open_read = EACCES;
  for (const char* name : {"MISSING\r", "locked\r"}) {
    SCOPED_TRACE(name);
    RestartNameEntry();
    Type(name);
    EXPECT_EQ(keys().char_handler(), Handler::kTransmitChar);
    EXPECT_FALSE(tx().FileSending());
    EXPECT_TRUE(tx().CrOnly());
    EXPECT_TRUE(DrainTxQueue(*terminal).empty());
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
  EXPECT_TRUE(tx().FileSending());
  EXPECT_FALSE(tx().CrOnly());
  EXPECT_TRUE(Drew("text 350,45 FILE SEND"));
  EXPECT_EQ(files.open_files, 1);
  PumpToEnd();
  EXPECT_EQ(files.open_files, 0);
  EXPECT_TRUE(tx().CrOnly());
  EXPECT_EQ(graphics.log.back(), "text 350,45 FILE SEND");  // erased
  EXPECT_EQ(graphics.log[graphics.log.size() - 2], "colour 1");
  const std::string sent = DrainedLetters();
  // The file keyed the transmitter: its preamble leads.
  EXPECT_EQ(sent, kPreamble + Encoded("AB\r\n" + long_line + "\r\nC"));
  EXPECT_EQ(tx().TxLine(), std::string(kTxLineLength, ' ')) << "file text is not echoed";
}

// Unix line ends go out as CR LF; CR LF and a CR alone stay as they are.
TEST_F(FileSendTest, LoneLineFeedsGoOutAsCrLf) {
  files.contents["unix.txt"] = "cq\nde\r\npa3xyz\n\nk\r";
  Type("unix.txt\r");
  PumpToEnd();
  const std::string sent = DrainedLetters();  // before Encoded, which drains the queue
  EXPECT_EQ(sent, kPreamble + Encoded("cq\r\nde\r\npa3xyz\r\n\r\nk\r"));
  files.contents["lf.txt"] = "\nx";  // a file that opens with an LF
  RestartNameEntry();
  Type("lf.txt\r");
  PumpToEnd();
  const std::string second = DrainedLetters();
  EXPECT_EQ(second, Encoded("\r\nx"));
}

TEST_F(FileSendTest, EmptyFileEndsOnTheFirstPassAndAnyByteValueGoesThrough) {
  files.contents["EMPTY"] = "";
  Type("EMPTY\r");
  EXPECT_TRUE(tx().FileSending());
  tx().PumpFile();
  EXPECT_FALSE(tx().FileSending());
  EXPECT_EQ(files.open_files, 0);
  EXPECT_EQ(DrainedLetters(), kPreamble) << "nothing but the preamble of the keying";

  UseAlphabet(*terminal, amAscii);
  files.contents["BIN"] = std::string("\x00\xc1\xff", 3);
  RestartNameEntry();
  Type("BIN\r");
  EXPECT_EQ(PumpToEnd(), 4);
  const std::string sent = DrainedLetters();
  EXPECT_EQ(sent, Encoded(std::string("\x00\xc1\xff", 3)));
}

TEST_F(FileSendTest, CloseMidFileLeavesNoFileOpen) {
  files.contents["LONG"] = std::string(1000, 'x');
  Type("LONG\r");
  tx().PumpFile();
  tx().CloseSendFile();  // F9 during sending
  tx().SetFileSending(false);
  EXPECT_EQ(files.open_files, 0);
  tx().PumpFile();
  EXPECT_FALSE(tx().FileSending());
  tx().CloseSendFile();  // nothing open: nothing to do
}

TEST_F(FileSendTest, ReadAndCloseFailuresAreFatal) {
  files.contents["BAD"] = "abc";
  files.errors["BAD"].read = EIO;
  Type("BAD\r");
  try {
    tx().PumpFile();
    FAIL() << "a read error must stop the program";
  } catch (const FatalIoError& e) {
    EXPECT_EQ(e.code, EIO);
  }

  files.contents["NOCLOSE"] = "a";
  files.errors["NOCLOSE"].close = ENOSPC;
  RestartNameEntry();
  tx().SetFileSending(false);
  Type("NOCLOSE\r");
  tx().PumpFile();
  try {
    tx().PumpFile();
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
  // A terminal over the real file system, with the alphabet already loaded and in
  // the state the fixture starts in.
  PosixFileSystem real_files;
  const Alphabet shipped = terminal->alphabet();
  PlatformServices real = services();
  real.files = &real_files;
  terminal = std::make_unique<Terminal>(real, Settings{}, &stop);
  terminal->alphabet() = shipped;
  UseAlphabet(*terminal, amVaricode);
  keys().StartNameEntryForTest();

  Type("qso.txt\r");
  EXPECT_TRUE(tx().FileSending());
  std::string sent;
  for (int passes = 0; tx().FileSending() && passes < 100000; ++passes) {
    tx().PumpFile();
    sent += DrainedLetters();  // the reader keeps the queue from filling
  }
  ::unlink("qso.txt");
  EXPECT_EQ(::chdir(old_dir), 0);
  std::free(old_dir);
  ::rmdir(dir);
  EXPECT_FALSE(tx().FileSending());
  EXPECT_EQ(sent, kPreamble + Encoded(text));
}

}  // namespace
}  // namespace kavel::testing
