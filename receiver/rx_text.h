// Received text: the squelch, the log "KAVEL.LOG" (raw bytes, appended, each byte
// handed to the operating system as it is logged) and the text window with its
// line-end modes, the 79-column rule, backspace and scrolling.
#pragma once

#include <cstdint>

#include "console/labels.h"

namespace kavel {

extern bool LogOn;
// While true, ShowRxChar lets characters through as if DcdOn were set (offline decoding).
extern bool RxSquelchBypass;
extern const LabelTable LogLabel;

inline constexpr const char* kLogFileName = "KAVEL.LOG";

// One received character: dropped while DcdOn is false, else logged and shown.
void ShowRxChar(uint8_t c);
void LineFeed();
void ScrollText();
// Opens (appending, creating only a missing file) or closes the log; redraws F8.
void SetLog(bool on);
// Closes an open log at shutdown; a failure is a fatal I/O error.
void CloseLogAtShutdown();

// Back to start-up values, dropping an open log without closing it (tests).
void ResetRxText();

}  // namespace kavel
