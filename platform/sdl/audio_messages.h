// Keeps the sound library underneath SDL from writing its own diagnostics to standard
// error: without a sound server or card, ALSA prints a screenful for every device SDL
// tries, before the terminal's own one-line message says the same thing plainly.
#pragma once

namespace kavel {

// Safe to call any number of times, from before SDL's audio starts; does nothing
// where ALSA is not installed.
void QuietAudioLibraryMessages();

}  // namespace kavel
