// The program frame: start-up in order, the main loop, shutdown, and the one place
// where a fatal I/O error becomes a one-line report and the exit code.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "frame/command_line.h"

namespace kavel {

// Exit codes of the terminal. A fatal I/O error exits with its error number instead.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitNoAlphabet = 66;
inline constexpr int kExitNoGraphics = 69;
inline constexpr int kExitNoModemLink = 74;

extern int16_t ComPort;
extern std::string Callsign;
extern std::string Qth;
extern std::string CqText;
extern std::string BeaconText;
extern bool QuitRequested;             // set by F10
extern std::atomic<bool> StopRequested;  // a signal or the window's close button

// Thrown by RaiseIoError; the frame turns it into the report and exit code.
struct FatalIoError {
  int code;
};
[[noreturn]] void RaiseIoError(int code);

// The report line of a fatal I/O error.
std::string FatalIoReport(int code);

// Builds CqText and BeaconText from Callsign and Qth.
void BuildMessageTexts();

// What the frame needs from the program around it at start-up and shutdown.
class TerminalHost {
 public:
  virtual ~TerminalHost() = default;
  // Opens the screen and installs the graphics, text window and keyboard.
  virtual bool OpenGraphics(std::string* error) = 0;
  // Hands the display back (shutdown and failure paths); safe when not open.
  virtual void CloseGraphics() = 0;
};

// The installed alphabet used when "alphabet.dat" is not in the current directory.
std::string FindAlphabetFile(const std::string& program_dir);

// Starts the modem and configures the link (ConfigureModemLink) once the alphabet is
// loaded, right before the link opens; false with a one-line reason.
using ModemStarter = std::function<bool(std::string* error)>;

// Runs the terminal from start-up to shutdown; gives the exit code. The platform's
// clock, files, speaker and idle wait must be installed. Without a starter the link
// is used as configured.
int RunTerminal(const Options& options, const std::string& program_dir, TerminalHost* host,
                const ModemStarter& start_modem = {});

// The main loop alone, until F10 or a stop request.
void RunMainLoop();

// Every module back to its start-up values (tests).
void ResetTerminalState();

}  // namespace kavel
