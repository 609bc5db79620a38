// The screen the terminal runs on: an SDL2 window showing the framebuffer, or the
// framebuffer alone (--headless). Either way the host installs the graphics, the
// text window and the keyboard when the frame opens the graphics, and writes the
// --screenshot PNG when it closes them.
#pragma once

#include <memory>

#include "frame/command_line.h"
#include "frame/terminal.h"
#include "platform/platform.h"

namespace kavel {

// scripted is the --keys keyboard (or an idle one); a window adds its own keys when
// no script is given. The keyboard must outlive the host.
std::unique_ptr<TerminalHost> MakeScreenHost(const Options& options, Keyboard* scripted);

}  // namespace kavel
