// File sending: the name entry on the status panel (F9, then the name, Enter or
// Escape) and the pump that hands one byte of the file a pass to TransmitChar.
#pragma once

#include <cstdint>
#include <string>

namespace kavel {

inline constexpr size_t kMaxFileNameLength = 63;
// Where the name being typed stands on the panel, after the mode line's "FILE:".
inline constexpr int kFileNameX = 400;
inline constexpr int kFileNameY = 45;
extern std::string SendFileName;
extern bool FileSending;
extern bool CrOnly;  // always the opposite of FileSending

void SetFileSending(bool on);
void FileNameKey(uint8_t c);
void PumpFile();
// Closes the file being sent (F9); a failure is a fatal I/O error.
void CloseSendFile();

// Back to start-up values, dropping an open file (tests).
void ResetFileSend();

}  // namespace kavel
