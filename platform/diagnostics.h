// Where the program's one-line messages to the operator go: standard error for the
// programs (StderrDiagnostics, the default wherever none is given), standard error
// and the terminal's screen (OperatorNotices), a list in tests (RecordedDiagnostics),
// so a test reads what was said without capturing stderr.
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

// Each line to standard error at once, and kept until the screen takes it, on the
// screen's own thread: what the modem says while it runs reaches both.
class OperatorNotices : public Diagnostics {
 public:
  void Say(const std::string& line) override {
    DefaultDiagnostics().Say(line);
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(line);
  }
  // The lines said since the last call, oldest first.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(pending_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> pending_;
};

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
