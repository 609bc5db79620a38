// Where the program's one-line messages to the operator go: standard error for the
// programs (StderrDiagnostics, the default wherever none is given), a list in tests
// (RecordedDiagnostics), so a test reads what was said without capturing stderr.
// Lines carry no prefix and no newline; the sink adds the program's own.
// Every sink may be called from any thread.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kavel {

class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  // One line for the operator, such as "modem link lost on /dev/ttyS0: ...; retrying".
  virtual void Say(const std::string& line) = 0;
};

// "kavel: LINE" on standard error, flushed, one whole line at a time.
class StderrDiagnostics : public Diagnostics {
 public:
  explicit StderrDiagnostics(std::string program = "kavel") : program_(std::move(program)) {}
  void Say(const std::string& line) override;

 private:
  std::string program_;
};

// The sink used where a caller passes none.
Diagnostics& DefaultDiagnostics();

// Keeps every line said, for tests and for showing them later.
class RecordedDiagnostics : public Diagnostics {
 public:
  void Say(const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace kavel
