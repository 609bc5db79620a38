// Start-up, main loop and shutdown.
#include "frame/terminal.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "alphabet/alphabet.h"
#include "console/frequencies.h"
#include "console/keyboard.h"
#include "console/labels.h"
#include "link/contract.h"
#include "link/modem_link.h"
#include "link/rings.h"
#include "platform/platform.h"
#include "receiver/decoders.h"
#include "receiver/demodulator.h"
#include "receiver/rx_text.h"
#include "receiver/scope.h"
#include "transmitter/auto_cq.h"
#include "transmitter/encoders.h"
#include "transmitter/file_send.h"

namespace kavel {

int16_t ComPort = 1;
std::string Callsign = "NOCALL";
std::string Qth;
std::string CqText;
std::string BeaconText;
bool QuitRequested = false;
std::atomic<bool> StopRequested{false};

namespace {

constexpr int kIdleWaitMs = 3;  // longest sleep of an idle pass
constexpr const char* kAlphabetFileName = "alphabet.dat";

// Tests by opening for reading, so a file that exists but can't be opened counts as absent and the
// search moves on.
bool FileExists(const std::string& path) {
  std::unique_ptr<File> file;
  if (Platform().files->Open(path, OpenMode::kRead, &file) != 0) return false;
  file->Close();
  return true;
}

void DrawStartUpPanel() {
  Graphics* g = Platform().graphics;
  g->SetViewport(0, 400, 639, 479, false);
  g->SetBkColor(kColourBackground);
  CharHandler = TransmitChar;
  TxLine.assign(kTxLineLength, ' ');
  EchoTxChar(' ');
  InitScope();
  TxOn = false;
  RxFreq = 0.0;
  SetRxFreq(1000.0);
  SetTxFreq(1000.0);
  SetAlphabet(amVaricode);
  SetFileSending(false);
  SetLog(false);
  CrOnly = true;
  SetAfc(false);
  SetNet(true);
  DcdOn = true;
  SetDcd(false);
  AutoCqOn = false;
  BeaconOn = false;
  BeaconArmed = false;
  TxLineCount = 0;
  DrawFixedLabels();
}

void ShutDown(TerminalHost* host) {
  TxOn = false;
  Platform().speaker->NoSound();
  host->CloseGraphics();
  CloseModemLink();
  CloseLogAtShutdown();
}

}  // namespace

// The handler in RunTerminal covers only the panel, the main loop and ShutDown, all on the main
// thread. Thrown on the link's reader thread, this would end the process with no report.
[[noreturn]] void RaiseIoError(int code) { throw FatalIoError{code}; }

// The code is read as an errno value: 2 gives "Fatal I/O error 2: No such file or directory" on
// Linux.
std::string FatalIoReport(int code) {
  return "Fatal I/O error " + std::to_string(code) + ": " + std::strerror(code);
}

// The texts are copies, so a later change to Callsign or Qth needs another call. Qth follows the
// third callsign with no separator; a space between them has to come from Qth itself.
void BuildMessageTexts() {
  const std::string& c = Callsign;
  const std::string line = "CQ CQ CQ de " + c + " " + c + " " + c + "  31 baud PSK\r\n";
  CqText = line + line + line + "Pse KK\r\n\r\n";
  BeaconText = "Test de " + c + " " + c + " " + c + Qth + " 31 baud PSK Beacon AR\r\n";
}

// For program_dir "/opt/bin" the order is "alphabet.dat", "/opt/bin/alphabet.dat", then
// "/opt/bin/../share/kavel/alphabet.dat", and the first that opens wins.
std::string FindAlphabetFile(const std::string& program_dir) {
  if (FileExists(kAlphabetFileName)) return kAlphabetFileName;
  for (const std::string& candidate :
       {program_dir + "/" + kAlphabetFileName, program_dir + "/../share/kavel/" + kAlphabetFileName}) {
    if (FileExists(candidate)) return candidate;
  }
  // Nothing opened: the bare name goes back, never an empty one, and the failure is left to the
  // caller's load.
  return kAlphabetFileName;
}

void RunMainLoop() {
  PlatformServices& p = Platform();
  // Both flags are tested only between passes, so a pass under way always runs to its end.
  while (!QuitRequested && !StopRequested.load(std::memory_order_relaxed)) {
    ProcessSample();
    HandleKeyboard();
    CheckAutoCq();
    CheckBeacon();
    p.idle->Present();
    // Sleeps only with the receive ring empty, no file going out and no key waiting. Input that
    // arrives just after this test is delayed by about the 3 ms limit at worst, since the next
    // pass looks again.
    if (RxHead.load(std::memory_order_acquire) == RxTail && !FileSending &&
        !p.keyboard->KeyPressed()) {
      p.idle->Wait(kIdleWaitMs);
    }
  }
}

int RunTerminal(const Options& options, const std::string& program_dir, TerminalHost* host,
                const ModemStarter& start_modem) {
  ComPort = static_cast<int16_t>(options.port);
  Callsign = options.callsign;
  Qth = options.qth;
  // Loaded before the modem starts and the link opens, so this failure has nothing to undo.
  if (!LoadAlphabet(FindAlphabetFile(program_dir))) {
    std::fputs("Unable to load varicode alphabet file\n", stdout);
    std::fflush(stdout);
    return kExitNoAlphabet;
  }
  BuildMessageTexts();

  std::string error;
  // An empty starter tests false and is skipped.
  if (start_modem && !start_modem(&error)) {
    std::fprintf(stderr, "kavel: %s\n", error.c_str());
    return kExitNoModemLink;
  }
  if (!OpenModemLink(kModemBaud, &error)) {
    std::fprintf(stderr, "kavel: %s\n", error.c_str());
    return kExitNoModemLink;
  }
  // StopRequested is not cleared here, so a stop signal that came during start-up still ends the
  // loop at its first test.
  QuitRequested = false;
  SoundOn = false;
  LogOn = false;
  ResetDemodulator();
  ResetDecoders();
  // The link is already open at this point, so this path has to close it before returning.
  if (!host->OpenGraphics(&error)) {
    CloseModemLink();
    std::fprintf(stderr, "kavel: cannot open the screen: %s\n", error.c_str());
    return kExitNoGraphics;
  }
  try {
    DrawStartUpPanel();
    RunMainLoop();
    ShutDown(host);
  } catch (const FatalIoError& failure) {
    // The error may come out of ShutDown itself, so these steps can run a second time. The display
    // is handed back before the report is printed.
    CloseModemLink();
    host->CloseGraphics();
    Platform().speaker->NoSound();
    std::printf("%s\n", FatalIoReport(failure.code).c_str());
    std::fflush(stdout);
    return failure.code;
  }
  return kExitOk;
}

// ComPort, Callsign, Qth and the two built texts keep their values; a test that depends on them
// sets them itself.
void ResetTerminalState() {
  ResetRings();
  ResetModemLink();
  ResetLabels();
  ResetFrequencies();
  ResetKeyboard();
  ResetDemodulator();
  ResetDecoders();
  ResetRxText();
  ResetScope();
  ResetEncoders();
  ResetAutoCq();
  ResetFileSend();
  TxOn = false;
  QuitRequested = false;
  StopRequested = false;
}

}  // namespace kavel
