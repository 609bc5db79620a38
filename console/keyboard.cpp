// Keyboard commands.
#include "console/keyboard.h"

#include "frame/terminal.h"
#include "platform/platform.h"
#include "transmitter/encoders.h"
#include "transmitter/file_send.h"

namespace kavel {

CharHandlerProc CharHandler = nullptr;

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
  const uint8_t k = keyboard->ReadKey();
  if (k == kKeyF10) QuitRequested = true;
}

void ResetKeyboard() { CharHandler = TransmitChar; }

}  // namespace kavel
