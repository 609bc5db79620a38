// Screenshots: the framebuffer as shown (colour 0 as the background colour, the PC
// palette's RGB values), written as a 640 x 480 RGB PNG through libpng. The file is
// written beside the target and renamed into place, so a failed write never leaves
// a half-written picture under the requested name.
#pragma once

#include <string>

#include "platform/framebuffer.h"
#include "platform/platform.h"

namespace kavel {

// Writes the screen to path, with the side panel to its right and the panel below
// under it when there are such; false with a one-line reason in *error.
bool WriteScreenPng(const Framebuffer& screen, const std::string& path, std::string* error,
                    SidePanel* side = nullptr, BelowPanel* below = nullptr);

}  // namespace kavel
