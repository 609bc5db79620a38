// Scripted keyboard: key names, line ends, braces, pauses.
#include "platform/scripted_keyboard.h"

#include "platform/diagnostics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace kavel {
namespace {

// Drains the keys that are ready. It stops at the first moment KeyPressed() is false, which also
// happens before a pointer event or a pause not yet over, so it yields the whole script only where
// neither holds it up.
std::vector<uint8_t> Codes(ScriptedKeyboard& k) {
  std::vector<uint8_t> codes;
  while (k.KeyPressed()) codes.push_back(k.ReadKey());
  return codes;
}

TEST(ScriptedKeyboardTest, KeysAsPcCodes) {
  struct Case {
    const char* script;
    std::vector<uint8_t> codes;
  };
  // Keys that type no character give two codes, a 0 and then the key's number: {F10} is 0, 68. LF,
  // CR LF and a lone CR each give a single 13. A doubled { types one brace, and a } outside a name
  // types itself.
  const Case kCases[] = {
      {"ab", {'a', 'b'}},
      {"a\nb\r\nc\r", {'a', 13, 'b', 13, 'c', 13}},
      {"{F1}{F10}{Alt-F1}{Alt-F2}", {0, 59, 0, 68, 0, 104, 0, 105}},
      {"{Left}{Right}{Up}{Down}", {0, 75, 0, 77, 0, 72, 0, 80}},
      {"{Enter}{Esc}{Backspace}", {13, 27, 8}},
      {"{Shift-PgUp}{Shift-PgDn}{Home}{End}{Alt-B}{Ctrl-C}", {0, 200, 0, 201, 0, 71, 0, 79, 0, 48, 3}},
      {"{{x}", {'{', 'x', '}'}},
      // The PC's codes: Shift-F1..F10 are 0x54..0x5D, the Alt letters their keys' scan codes.
      {"{Shift-F1}{Shift-F10}", {0, 0x54, 0, 0x5D}},
      {"{Alt-A}{Alt-C}{Alt-L}{Alt-Q}{Alt-Z}", {0, 30, 0, 46, 0, 38, 0, 16, 0, 44}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    // The clock may stand still here because no script in the table has a pause.
    ScriptedKeyboard k([] { return 0.0; });
    std::string error;
    ASSERT_TRUE(k.Load(c.script, &error)) << error;
    EXPECT_EQ(Codes(k), c.codes);
    EXPECT_TRUE(k.Finished());
  }
}

TEST(ScriptedKeyboardTest, TextRunsGoThroughTheTextCodes) {
  ScriptedKeyboard k([] { return 0.0; });
  std::string error;
  ASSERT_TRUE(k.Load("J\xc3\xbcrgen", &error));
  EXPECT_EQ(Codes(k), (std::vector<uint8_t>{'J', 0xc3, 0xbc, 'r', 'g', 'e', 'n'}))
      << "bytes as they stand";
  // A stand-in for the code page: each run of text arrives whole, between keys.
  std::vector<std::string> runs;
  // Once set, this function alone decides the codes of a run. For "ab" it adds nothing, so the
  // expected codes end at the 13.
  k.SetTextCodes([&](std::string_view text, std::vector<uint8_t>* codes) {
    runs.emplace_back(text);
    if (text == "J\xc3\xbcrgen") *codes = {'J', 129, 'r', 'g', 'e', 'n'};
  });
  ASSERT_TRUE(k.Load("J\xc3\xbcrgen{F1}\nab", &error));
  EXPECT_EQ(Codes(k), (std::vector<uint8_t>{'J', 129, 'r', 'g', 'e', 'n', 0, 59, 13}));
  // The line end after {F1} gives its 13 without passing through the function, so it belongs to
  // neither run. Calling the function twice for the same run, at the load and again while playing,
  // would show here as a duplicate.
  EXPECT_EQ(runs, (std::vector<std::string>{"J\xc3\xbcrgen", "ab"}));
}

// A click is a press and a release in place, Shift said on the press; a drag is a
// press, a move and a release; the wheel's notches carry their sign.
TEST(ScriptedKeyboardTest, PointerEventsInOrderBetweenKeys) {
  ScriptedKeyboard k([] { return 0.0; });
  std::string error;
  ASSERT_TRUE(k.Load("a{click 10 20}{shift-click 30 40}{drag 8 16 200 48}{wheel 700 300 -2}"
                     "{wheel 1 2 3}b",
                     &error))
      << error;
  PointerEvent e;
  EXPECT_FALSE(k.ReadPointer(&e)) << "the key comes first";
  EXPECT_EQ(k.ReadKey(), 'a');
  using Kind = PointerEvent::Kind;
  // Each click unfolds into two events, the drag into three and each wheel command into one: 2 + 2
  // + 3 + 1 + 1 = 9. The drag's press is at its first point, its move and release at the second.
  const PointerEvent want[] = {{Kind::kPress, 10, 20, 0},         {Kind::kRelease, 10, 20, 0},
                               {Kind::kPress, 30, 40, 0, true},   {Kind::kRelease, 30, 40, 0},
                               {Kind::kPress, 8, 16, 0},          {Kind::kDrag, 200, 48, 0},
                               {Kind::kRelease, 200, 48, 0},      {Kind::kWheel, 700, 300, -2},
                               {Kind::kWheel, 1, 2, 3}};
  for (const PointerEvent& w : want) {
    // A waiting pointer event holds back the keys behind it, so 'b' can't overtake the mouse.
    EXPECT_FALSE(k.KeyPressed());
    ASSERT_TRUE(k.ReadPointer(&e));
    EXPECT_EQ(e.kind, w.kind);
    EXPECT_EQ(e.x, w.x);
    EXPECT_EQ(e.y, w.y);
    EXPECT_EQ(e.rows, w.rows);
    EXPECT_EQ(e.shifted, w.shifted);
  }
  EXPECT_EQ(k.ReadKey(), 'b');
  // Each command needs its exact count of numbers, four for a drag and three for the wheel. A
  // minus is refused in a coordinate, while the wheel's third number may have one, as the -2 above
  // does.
  for (const char* bad : {"{drag 1 2 3}", "{wheel 1 2}", "{wheel 1 -2 3}", "{drag 1 2 3 -4}"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(k.Load(bad, &error));
    EXPECT_NE(error.find("bad pointer"), std::string::npos) << error;
  }
}

TEST(ScriptedKeyboardTest, BadScriptsAreRefused) {
  const std::string kBad[] = {
      "{F11}", "{wait}", "{wait x}", "{wait -1}", "abc{F1",
      // A pause is a plain decimal: digits, optionally a point and digits.
      "{wait 0x10}", "{wait  1}", "{wait 1 }", "{wait\t1}", "{wait +1}", "{wait inf}", "{wait nan}",
      "{wait 1e309}", "{wait 1e3}", "{wait 1.}", "{wait .5}", "{wait 1,5}",
      "{Shift-F0}", "{Shift-F11}", "{Shift-F01}", "{Shift-F}", "{Alt-a}", "{Alt-1}", "{Alt-AB}",
      "{shift-click 1}",
      // A { whose } is far away or never comes is refused without taking it all in.
      "{" + std::string(100, 'x') + "}", "{" + std::string(100000, 'x')};
  for (const std::string& script : kBad) {
    // Cutting the trace to 40 characters keeps the 100,001-character script out of a failure's
    // output.
    SCOPED_TRACE(script.substr(0, 40));
    ScriptedKeyboard k([] { return 0.0; });
    std::string error;
    EXPECT_FALSE(k.Load(script, &error));
    EXPECT_FALSE(error.empty());
    // The message has to stay short whatever the script's length, so a long unclosed name can't be
    // repeated in full.
    EXPECT_LT(error.size(), 200u) << error;
    EXPECT_TRUE(k.Finished()) << "a refused script types nothing";
  }
  // Zero is a valid pause, and leading or trailing zeros are allowed as long as digits stand on
  // both sides of a point.
  for (const char* script : {"{wait 0}", "{wait 2}", "{wait 0.25}", "{wait 007.50}"}) {
    SCOPED_TRACE(script);
    ScriptedKeyboard k([] { return 0.0; });
    std::string error;
    EXPECT_TRUE(k.Load(script, &error)) << error;
  }
}

TEST(ScriptedKeyboardTest, UnknownNamesAreQuotedOnOneSafeLine) {
  ScriptedKeyboard k([] { return 0.0; });
  std::string error;
  // The name holds escape sequences, a bell, a line feed and a byte above 0x7f. Its { is the third
  // character, after "ok", which is the position the message must give, counting from 1.
  ASSERT_FALSE(k.Load("ok{\x1b[2J\x1b]0;owned\x07\nF1\x9b}", &error));
  for (const char c : error) {
    // Where char is signed, 0x9b would be negative. The cast keeps the value in 0..255, so a
    // failure prints 155 and not -101.
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << "byte " << int{byte} << " in: " << error;
  }
  EXPECT_NE(error.find("\\x1b[2J"), std::string::npos) << error;
  EXPECT_NE(error.find("character 3"), std::string::npos) << "where it is: " << error;
}

// A scratch directory for script files.
class ScriptFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/kavel-keys-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    // rmdir takes only empty directories, so the contents go first. Calls for names a test never
    // made simply fail, and their results are ignored.
    for (const char* name : {"keys.txt", "fifo"}) ::unlink(Path(name).c_str());
    ::rmdir(Path("dir").c_str());
    ::rmdir(dir_.c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the path is returned.
    std::ofstream(Path("keys.txt"), std::ios::binary) << text;
    return Path("keys.txt");
  }
  std::string dir_;
};

TEST_F(ScriptFileTest, SpecialFilesAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(Path("dir").c_str(), 0700), 0);
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case kCases[] = {
      {Path("fifo"), "is a FIFO, not a regular file"},
      {Path("dir"), "is a directory, not a regular file"},
      {"/dev/zero", "is a character device, not a regular file"},
      {Path("missing"), "No such file or directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    ScriptedKeyboard k([] { return 0.0; });
    std::string error;
    // The load gets its own thread, since opening a FIFO for reading can block until a writer
    // comes. It writes error from there, so error is read only after get() has returned.
    auto loaded = std::async(std::launch::async, [&] { return k.LoadFile(c.path, &error); });
    if (loaded.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      ADD_FAILURE() << "the load blocked";
      std::ofstream(c.path) << "x";  // lets a FIFO's open go
    }
    EXPECT_FALSE(loaded.get());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST_F(ScriptFileTest, FilePlaysAsTheSameScriptInMemoryAcrossChunkEdges) {
  // Keys, pauses, CR LF pairs and UTF-8 sequences on every side of the reader's chunk
  // edges and text-run cuts.
  std::string script;
  // The run of 'a' grows by one each round, which shifts everything after it to new offsets. The
  // {wait 0} in every seventh round is over at once, even on a clock that stands still.
  for (int i = 0; script.size() < 300'000; ++i) {
    script += std::string(static_cast<size_t>(i % 1500), 'a') + "J\xc3\xbcrgen{F1}\r\n{{" +
              (i % 7 == 0 ? "{wait 0}" : "") + "\r";
  }
  auto utf8_aware = [](std::string_view text, std::vector<uint8_t>* codes) {
    for (size_t i = 0; i < text.size(); ++i) {
      // A sequence cut in two would come out as two odd codes.
      if (text.substr(i, 2) == "\xc3\xbc") {
        codes->push_back(129);
        ++i;
      } else {
        codes->push_back(static_cast<uint8_t>(text[i]));
      }
    }
  };
  ScriptedKeyboard memory([] { return 0.0; });
  memory.SetTextCodes(utf8_aware);
  std::string error;
  ASSERT_TRUE(memory.Load(script, &error)) << error;
  ScriptedKeyboard file([] { return 0.0; });
  file.SetTextCodes(utf8_aware);
  ASSERT_TRUE(file.LoadFile(Write(script), &error)) << error;
  const std::vector<uint8_t> from_memory = Codes(memory);
  EXPECT_EQ(Codes(file), from_memory);
  EXPECT_TRUE(file.Finished());
  EXPECT_EQ(file.play_error(), "");
  // A lone 0xc3 reaches the output only if a run was cut between the two bytes of the u. None in
  // memory, together with equal codes from the file, rules that out for both.
  EXPECT_EQ(std::count(from_memory.begin(), from_memory.end(), uint8_t{0xc3}), 0);
}

TEST_F(ScriptFileTest, AFileChangedWhileItPlaysStopsTheKeysAndSaysSoAtOnce) {
  const std::string path = Write(std::string(200'000, 'a') + "{F1}");
  ScriptedKeyboard k([] { return 0.0; });
  RecordedDiagnostics said;
  k.SetDiagnostics(&said);
  std::string error;
  ASSERT_TRUE(k.LoadFile(path, &error)) << error;
  {
    // Past the first chunk read, so the change is met while playing.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Opened for both reading and writing, the file is not truncated: seven bytes are replaced in
    // place and its length stays the same. Offsets 0 to 149,999 still hold 'a', hence 150,000
    // codes.
    f.seekp(150'000);
    f << "{Bogus}";
  }
  const std::vector<uint8_t> codes = Codes(k);
  EXPECT_EQ(codes.size(), 150'000u) << "the keys before the change are typed, none after";
  EXPECT_TRUE(k.Finished());
  ASSERT_NE(k.play_error(), "");
  EXPECT_EQ(said.Lines(), std::vector<std::string>{k.play_error()});
}

TEST_F(ScriptFileTest, BadNameFarIntoAFileIsFoundAtTheLoad) {
  const std::string path = Write(std::string(200'000, 'a') + "{F12}");
  ScriptedKeyboard k([] { return 0.0; });
  std::string error;
  EXPECT_FALSE(k.LoadFile(path, &error));
  // Characters count from 1: 200,000 letters come first, so the { is number 200,001. The load must
  // therefore check names to the end of the file before any key is played.
  EXPECT_NE(error.find("unknown key {F12} at character 200001"), std::string::npos) << error;
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

// Resident memory of this process, in bytes.
size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  size_t resident = 0;
  // The first two fields of statm are the total and the resident size, both in pages, hence the
  // page size below.
  statm >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(ScriptFileTest, LongScriptIsReadAsAStream) {
  std::string path;
  {
    std::ofstream out(Path("keys.txt"), std::ios::binary);
    const std::string line = "CQ CQ de PA3XYZ {F5}{wait 0.5}{Left}\n";
    for (size_t written = 0; written < 10'000'000; written += line.size()) out << line;
    path = Path("keys.txt");
  }
  const size_t before = ResidentBytes();
  ScriptedKeyboard k([] { return 0.0; });
  std::string error;
  ASSERT_TRUE(k.LoadFile(path, &error)) << error;
  // The sizes are unsigned, so min keeps a shrinking process from wrapping round: with 40 MB
  // before and 38 MB now, this gives 38 - 38 = 0.
  const size_t grown = ResidentBytes() - std::min(before, ResidentBytes());
  EXPECT_LT(grown, 16u << 20) << "a 10 MB script held " << (grown >> 20) << " MB";
  EXPECT_EQ(k.ReadKey(), 'C');
}

TEST(ScriptedKeyboardTest, WaitHoldsTheNextKeyUntilItsTime) {
  double now = 10.0;
  // The clock captures now by reference, so the assignments below move the keyboard's time without
  // sleeping.
  ScriptedKeyboard k([&] { return now; });
  std::string error;
  ASSERT_TRUE(k.Load("a{wait 1.5}b", &error));
  EXPECT_EQ(k.ReadKey(), 'a');
  EXPECT_FALSE(k.KeyPressed());
  now = 11.4;
  EXPECT_FALSE(k.KeyPressed());
  // The pause is over at exactly 10.0 + 1.5, not just after it. All three values are exact in
  // binary, so rounding can't upset the comparison.
  now = 11.5;
  ASSERT_TRUE(k.KeyPressed());
  EXPECT_EQ(k.ReadKey(), 'b');
  EXPECT_FALSE(k.KeyPressed()) << "idle after the last key";
}

}  // namespace
}  // namespace kavel
