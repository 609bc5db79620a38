// One pass over the text with a stack of the arrays and inline tables open.
#include "station/toml_nesting.h"

#include <vector>

namespace kavel {

namespace {

class NestingScan {
 public:
  NestingScan(std::string_view text, int limit) : t_(text), limit_(limit) {}

  TomlNesting Run() {
    while (i_ < t_.size() && worst_.depth <= limit_) {
      const char c = t_[i_];
      if (c == '\n') {
        ++line_;
        ++i_;
        if (open_.empty()) expect_key_ = true;  // arrays go on over lines; keys do not
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '#') {
        while (i_ < t_.size() && t_[i_] != '\n') ++i_;
      } else if (expect_key_) {
        Key();
      } else {
        Value(c);
      }
    }
    return worst_;
  }

 private:
  struct Open {
    char kind;  // '[' an array, '{' an inline table
    int depth;  // the level the container itself is at
  };

  void Reach(int depth) {
    if (depth > worst_.depth) worst_ = TomlNesting{depth, line_};
  }

  // A key, or at the top level a [table] or [[array of tables]] header.
  void Key() {
    if (open_.empty() && t_[i_] == '[') {
      ++i_;
      const bool array_of_tables = i_ < t_.size() && t_[i_] == '[';
      if (array_of_tables) ++i_;
      table_depth_ = KeyParts() + (array_of_tables ? 1 : 0);
      Reach(table_depth_);
      while (i_ < t_.size() && t_[i_] == ']') ++i_;
      expect_key_ = false;  // only a comment may follow; anything else is scanned as values
      return;
    }
    const size_t start = i_;
    const int parts = KeyParts();
    const int base = open_.empty() ? table_depth_ : open_.back().depth;
    Reach(base + parts);
    value_depth_ = base + parts;
    expect_key_ = false;
    if (i_ < t_.size() && t_[i_] == '=') {
      ++i_;
    } else if (i_ == start) {
      ++i_;  // not a key at all: the parser will say so; the scan moves on
    }
  }

  // Reads a bare, quoted or dotted key; how many parts it has.
  int KeyParts() {
    int parts = 0;
    for (;;) {
      SkipBlanks();
      if (i_ >= t_.size()) break;
      const char c = t_[i_];
      if (c == '"' || c == '\'') {
        SingleLineString(c);
      } else if (IsBare(c)) {
        while (i_ < t_.size() && IsBare(t_[i_])) ++i_;
      } else {
        break;
      }
      ++parts;
      SkipBlanks();
      if (i_ >= t_.size() || t_[i_] != '.') break;
      ++i_;
    }
    return parts;
  }

  void Value(char c) {
    if (c == '"' || c == '\'') {
      if (t_.substr(i_, 3) == std::string_view(c == '"' ? "\"\"\"" : "'''"))
        MultiLineString(c);
      else
        SingleLineString(c);
    } else if (c == '[' || c == '{') {
      ++i_;
      open_.push_back(Open{c, value_depth_ + 1});
      Reach(value_depth_ + 1);
      value_depth_ = open_.back().depth;
      expect_key_ = c == '{';
    } else if (c == ']' || c == '}') {
      ++i_;
      if (!open_.empty()) open_.pop_back();
      if (!open_.empty()) value_depth_ = open_.back().depth;
    } else if (c == ',') {
      ++i_;
      if (!open_.empty()) {
        value_depth_ = open_.back().depth;
        expect_key_ = open_.back().kind == '{';
      }
    } else {
      ++i_;  // a number, a date, true or false: flat
    }
  }

  // From the opening quote to the closing one, or to the line's end where the
  // parser stops too.
  void SingleLineString(char quote) {
    ++i_;
    while (i_ < t_.size() && t_[i_] != '\n') {
      const char c = t_[i_++];
      if (c == quote) return;
      if (quote == '"' && c == '\\' && i_ < t_.size() && t_[i_] != '\n') ++i_;
    }
  }

  // From """ (or ''') to the closing three, which may be followed by up to two
  // more quotes that belong to the text.
  void MultiLineString(char quote) {
    i_ += 3;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '\n') ++line_;
      if (quote == '"' && c == '\\') {
        i_ += 2;
        if (i_ <= t_.size() && t_[i_ - 1] == '\n') ++line_;
        continue;
      }
      if (c == quote && t_.substr(i_, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''")) {
        i_ += 3;
        for (int extra = 0; extra < 2 && i_ < t_.size() && t_[i_] == quote; ++extra) ++i_;
        return;
      }
      ++i_;
    }
  }

  void SkipBlanks() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
  }

  static bool IsBare(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
  }

  std::string_view t_;
  int limit_;
  size_t i_ = 0;
  int line_ = 1;
  bool expect_key_ = true;
  int table_depth_ = 0;  // the parts of the last table header: its keys sit below them
  int value_depth_ = 0;  // the level a value read now sits at
  std::vector<Open> open_;
  TomlNesting worst_;
};

}  // namespace

TomlNesting DeepestNesting(std::string_view text, int limit) {
  return NestingScan(text, limit).Run();
}

}  // namespace kavel
