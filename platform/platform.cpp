// Holds the installed platform services.
#include "platform/platform.h"

namespace kavel {

namespace {
PlatformServices installed;
}

PlatformServices& Platform() { return installed; }

void InstallPlatform(const PlatformServices& services) { installed = services; }

}  // namespace kavel
