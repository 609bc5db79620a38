// The day's transcript: everything received and sent, a line at a time, each stamped
// with the UTC time it began and marked RX or TX, and every retune with its
// frequency, appended to DIR/YYYY-MM-DD.txt (a new file from UTC midnight on). Each
// line is one synced append, so a killed program loses at most the line in progress.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/utc_clock.h"

namespace kavel::operating {

inline constexpr size_t kMaxTranscriptLine = 200;

class Transcript {
 public:
  // dir empty: nothing is written. None is owned.
  Transcript(FileSystem* files, UtcClock* clock, std::string dir)
      : files_(files), clock_(clock), dir_(std::move(dir)) {}
  ~Transcript() { Flush(); }

  void Received(uint8_t c) { Take(Direction::kRx, c); }
  void Sent(uint8_t c) { Take(Direction::kTx, c); }
  // A retune to audio rx_hz, with the RF frequency when a rig tells its dial.
  void Retuned(double rx_hz, std::optional<double> rf_hz);
  // A line of its own about the QSO (logged, a macro refused).
  void Note(const std::string& text);
  // Writes the line in progress.
  void Flush();

  // Why the last write failed; empty while all went well.
  const std::string& error() const { return error_; }

 private:
  enum class Direction { kNone, kRx, kTx };
  void Take(Direction direction, uint8_t c);
  void Write(const std::string& mark, const std::string& text, int64_t at);

  FileSystem* files_;
  UtcClock* clock_;
  std::string dir_;
  Direction direction_ = Direction::kNone;
  std::string line_;
  int64_t line_began_ = 0;
  std::string error_;
};

}  // namespace kavel::operating
