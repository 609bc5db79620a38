// Keyboard commands.
// One key a pass: an ordinary character goes to CharHandler, an extended code is a
// command or is dropped, and a pass without a key belongs to the file pump. Commands
// act the same in name entry, so only ordinary characters ever reach FileNameKey.
// Commands that queue symbols may wait for room; reception goes on meanwhile.
#include "console/keyboard.h"

#include "console/frequencies.h"
#include "console/labels.h"
#include "frame/terminal.h"
#include "link/rings.h"
#include "platform/platform.h"
#include "receiver/rx_text.h"
#include "transmitter/auto_cq.h"
#include "transmitter/encoders.h"
#include "transmitter/file_send.h"
#include "transmitter/keying.h"
#include "transmitter/morse.h"

namespace kavel {

CharHandlerProc CharHandler = TransmitChar;

namespace {

constexpr double kTuningStep = 1.0;  // Hz per arrow press

void DrawModeWord(std::string_view word, int colour) {
  DrawPanelText(kModeLineX, kModeLineY, word, colour);
}

// F5: a transmitter switched by hand ends the automatic modes first.
void ToggleTransmitter() {
  if (AutoCqOn) {
    DrawModeWord(kModeAutoCq, kColourBackground);
    AutoCqOn = false;
  }
  if (BeaconOn) {
    DrawModeWord(kModeBeacon, kColourBackground);
    BeaconOn = false;
  }
  SetTx(!TxOn.load(std::memory_order_relaxed));
}

// F9: from any state to an empty name entry, closing a file being sent.
void StartFileNameEntry() {
  if (FileSending) CloseSendFile();
  SetFileSending(false);
  const bool entry_in_progress = CharHandler == FileNameKey;
  CharHandler = FileNameKey;
  DrawModeWord(kModeFile, kColourMode);
  if (entry_in_progress) DrawPanelText(kFileNameX, kFileNameY, SendFileName, kColourBackground);
  SendFileName.clear();
}

// Alt-F1: automatic CQ replaces the beacon, and one CQ goes out at once.
void StartAutoCq() {
  AutoCqOn = true;
  DrawModeWord(kModeBeacon, kColourBackground);
  DrawModeWord(kModeAutoCq, kColourMode);
  BeaconOn = false;
  SendCq();
}

// Alt-F2: the beacon replaces automatic CQ, and one beacon goes out at once.
void StartBeacon() {
  BeaconOn = true;
  DrawModeWord(kModeAutoCq, kColourBackground);
  DrawModeWord(kModeBeacon, kColourMode);
  AutoCqOn = false;
  SendBeacon();
}

void RunCommand(uint8_t code) {
  switch (code) {
    case kKeyF1:
      SetAlphabet(AlphabetMode == amAscii ? amVaricode : amAscii);
      break;
    case kKeyF2:
      SetDcd(!DcdOn);
      break;
    case kKeyF3:
      SetNet(!NetOn.load(std::memory_order_relaxed));
      break;
    case kKeyF4:
      SetAfc(!AfcOn);
      break;
    case kKeyF5:
      ToggleTransmitter();
      break;
    case kKeyF6:
      SendCwId();
      break;
    case kKeyF7:
      SetSound(!SoundOn);
      break;
    case kKeyF8:
      SetLog(!LogOn);
      break;
    case kKeyF9:
      StartFileNameEntry();
      break;
    case kKeyF10:
      QuitRequested = true;
      break;
    case kKeyLeft:
      SetRxFreq(RxFreq - kTuningStep);
      break;
    case kKeyRight:
      SetRxFreq(RxFreq + kTuningStep);
      break;
    case kKeyAltF1:
      StartAutoCq();
      break;
    case kKeyAltF2:
      StartBeacon();
      break;
    default:
      break;  // every other extended key is taken and has no effect
  }
}

}  // namespace

void HandleKeyboard() {
  Keyboard* keyboard = Platform().keyboard;
  if (!keyboard->KeyPressed()) {
    PumpFile();
    return;
  }
  const uint8_t c = keyboard->ReadKey();
  if (c != 0) {
    CharHandler(c);
    return;
  }
  // The extended code follows its 0 at once; a lone 0 is dropped rather than read
  // past the end of what the keyboard holds.
  if (!keyboard->KeyPressed()) return;
  RunCommand(keyboard->ReadKey());
}

void ResetKeyboard() { CharHandler = TransmitChar; }

}  // namespace kavel
