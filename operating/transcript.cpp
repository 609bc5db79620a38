// Transcript lines. A received line ends at its CR or LF, a sent one at the Enter
// typed; a change of direction ends the line in progress, as does its length.
// Characters outside printable ASCII are written as '?': the file is plain text.
#include "operating/transcript.h"

#include <cstdio>

namespace kavel::operating {

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;

}  // namespace

void Transcript::Take(Direction direction, uint8_t c) {
  if (direction != direction_) {
    Flush();
    direction_ = direction;
  }
  if (c == kCarriageReturn || c == kLineFeed) {
    Flush();
    return;
  }
  if (c == kBackspace) {
    if (!line_.empty()) line_.pop_back();
    return;
  }
  if (line_.empty()) line_began_ = clock_->UnixSeconds();
  line_.push_back(c >= ' ' && c <= '~' ? static_cast<char>(c) : '?');
  if (line_.size() >= kMaxTranscriptLine) Flush();
}

void Transcript::Flush() {
  if (line_.empty()) return;
  Write(direction_ == Direction::kTx ? "TX" : "RX", line_, line_began_);
  line_.clear();
}

void Transcript::Retuned(double rx_hz, std::optional<double> rf_hz) {
  Flush();
  char text[96];
  if (rf_hz) {
    std::snprintf(text, sizeof text, "tuned to %.1f Hz, %.6f MHz", rx_hz, *rf_hz / 1e6);
  } else {
    std::snprintf(text, sizeof text, "tuned to %.1f Hz", rx_hz);
  }
  Write("--", text, clock_->UnixSeconds());
}

void Transcript::Note(const std::string& text) {
  Flush();
  Write("--", text, clock_->UnixSeconds());
}

void Transcript::Write(const std::string& mark, const std::string& text, int64_t at) {
  if (dir_.empty()) return;
  const UtcTime t = UtcFromUnix(at);
  const std::string name = dir_ + "/" + IsoDate(t) + ".txt";
  std::string why;
  if (files_->AppendWhole(name, ClockTime(t) + "Z " + mark + " " + text + "\n", "", &why) != 0) {
    error_ = why;
  } else {
    error_.clear();
  }
}

}  // namespace kavel::operating
