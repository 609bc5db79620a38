// ALSA's error handler replaced through the loaded library itself, so that nothing
// is linked against ALSA and SDL's own copy (the same shared object) is quieted.
#include "platform/sdl/audio_messages.h"

#include <dlfcn.h>

#include <mutex>

namespace kavel {

namespace {

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

}  // namespace

void QuietAudioLibraryMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Kept loaded for the life of the program: SDL opens the same library later.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr) return;
    auto set = reinterpret_cast<SetAlsaErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr) set(IgnoreAlsaMessage);
  });
}

}  // namespace kavel
