// Received text display and log.
#include "receiver/rx_text.h"

namespace kavel {

bool LogOn = false;
const LabelTable LogLabel = {"F8: LOG OFF", "F8: LOG ON"};

void ShowRxChar(uint8_t) {}
void LineFeed() {}
void ScrollText() {}
void SetLog(bool on) { LogOn = on; }
void CloseLogAtShutdown() {}
void ResetRxText() { LogOn = false; }

}  // namespace kavel
