// The modem's choice of audio and line from the command line's names: the backend
// --modem names, the soundcard that lets the operator hear a band or a recording,
// and the serial device for a modem on a real line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "modem/audio_backend.h"

namespace kavel {

// Opens a serial device for the modem's end of a line, as the terminal opens its end
// (OpenRawLine: exclusive, raw 8N1 at kModemBaud, non-blocking). The descriptor, or -1
// with a reason.
int OpenModemSerial(const std::string& device, std::string* error);

// Makes the backend --modem names: sim, sound (capturing from capture_device and
// playing on playback_device, empty for the default) , loop or wav:FILE (not serial).
// nullptr with a reason for anything else or when the band's alphabet is missing.
std::unique_ptr<AudioBackend> MakeAudioBackend(const std::string& kind,
                                               const std::string& capture_device,
                                               const std::string& playback_device, uint32_t seed,
                                               std::string* error);

// The soundcard that plays what a sim, loop or wav modem receives, when a playback
// device is named ("default" for the system's own); nullptr when none is wanted.
std::unique_ptr<AudioBackend> MakeMonitor(const std::string& kind,
                                          const std::string& playback_device);

// The --audio-device name that turns the monitor off.
inline constexpr const char* kNoMonitor = "none";

}  // namespace kavel
