// What the operating position's tests share: a scratch directory with the real file
// system in it, UTC time the test moves, and reading files and an ADIF logbook back
// (the logbook through the independent parser in tests/adif).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/utc_clock.h"

namespace kavel::testing {

class FakeUtcClock : public UtcClock {
 public:
  explicit FakeUtcClock(int64_t start = 0) : now(start) {}
  int64_t UnixSeconds() override { return now; }
  int64_t now;
};

// A fresh directory under the system's temporary one, removed at the end.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The logbook as the independent parser reads it, as JSON: {"header":{...},"records":[...]}.
inline std::string ParseAdifWithNode(const std::string& path) {
  const std::string command =
      "node '" KAVEL_SOURCE_DIR "/tests/adif/read_adif.js' '" + path + "' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << out;
  return out;
}

}  // namespace kavel::testing
