// Alphabet file reader and the two code tables.
//
// Line rules: a line ends at CR, and an LF right after that CR belongs to the line
// end; an LF anywhere else is an ordinary character. Only the first ten characters
// count, every character other than "1" is a 0 bit, and a Ctrl-Z or the physical
// end of the file ends the data: every line from there on reads as empty.
#include "alphabet/alphabet.h"

#include <memory>


namespace kavel {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCtrlZ = 26;
constexpr size_t kMaxCodeLength = 10;

// Reads the file byte by byte, with one byte of look-ahead for the LF after a CR.
class LineReader {
 public:
  explicit LineReader(File* file) : file_(file) {}

  // Reads one line into *line (at most ten characters kept); false when a read
  // fails, with its errno in *rc.
  bool ReadLine(std::string* line, int* rc) {
    line->clear();
    for (;;) {
      uint8_t c = 0;
      if (!Next(&c)) {
        *rc = error_;
        return false;
      }
      if (ended_) return true;
      if (c == kCr) {
        uint8_t after = 0;
        if (!Peek(&after)) {
          *rc = error_;
          return false;
        }
        if (!ended_ && after == kLf) Next(&after);
        return true;
      }
      if (line->size() < kMaxCodeLength) line->push_back(static_cast<char>(c));
    }
  }

  // Ctrl-Z or the end of the file was reached: every line from here on is empty.
  bool ended() const { return ended_; }

 private:
  bool Next(uint8_t* c) {
    if (!Peek(c)) return false;
    has_peeked_ = false;
    return true;
  }

  bool Peek(uint8_t* c) {
    if (ended_) return true;
    if (!has_peeked_) {
      bool end = false;
      if ((error_ = file_->ReadByte(&peeked_, &end)) != 0) return false;
      if (end || peeked_ == kCtrlZ) {
        ended_ = true;
        return true;
      }
      has_peeked_ = true;
    }
    *c = peeked_;
    return true;
  }

  File* file_;
  uint8_t peeked_ = 0;
  bool has_peeked_ = false;
  bool ended_ = false;  // Ctrl-Z or the end of the file was reached
  int error_ = 0;       // the failed read's result
};

int HighestBit(unsigned v) {
  int bit = -1;
  while (v != 0) {
    v >>= 1;
    ++bit;
  }
  return bit;
}

}  // namespace

uint16_t VaricodeWord(std::string_view code) {
  unsigned word = 4;  // the end marker above the two separator bits
  for (auto it = code.rbegin(); it != code.rend(); ++it) word = word * 2 + (*it == '1' ? 1 : 0);
  return static_cast<uint16_t>(word);
}

bool LoadAlphabet(FileSystem* files, const std::string& name, Alphabet* alphabet, int* result,
                  std::string* complaint) {
  int unused = 0;
  int& rc = result != nullptr ? *result : unused;
  std::unique_ptr<File> file;
  if ((rc = files->Open(name, OpenMode::kRead, &file)) != 0) return false;
  alphabet->VaricodeDecode.fill(kUnreadableChar);
  LineReader reader(file.get());
  std::string line;
  for (unsigned i = 0; i < alphabet->VaricodeEncode.size(); ++i) {
    if (!reader.ReadLine(&line, &rc)) {
      file->Close();
      return false;
    }
    if (complaint != nullptr && complaint->empty()) {
      if (reader.ended() && line.empty()) {
        *complaint = "has fewer than 128 lines";
      } else if (line.empty() || line.find_first_not_of("01") != std::string::npos) {
        *complaint = "line " + std::to_string(i + 1) + " is not a code of 1s and 0s";
      }
    }
    const unsigned code = VaricodeWord(line);
    alphabet->VaricodeEncode[i] = static_cast<uint16_t>(code);
    const int top = HighestBit(code);
    const unsigned index = (code & ~(1u << top)) >> 1;
    alphabet->VaricodeDecode[index] = static_cast<uint8_t>(i);
  }
  rc = file->Close();
  return rc == 0;
}

}  // namespace kavel
