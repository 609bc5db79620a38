// The modem's choice of audio and line.
#include "modem/audio_choice.h"

#include <array>

#include "link/contract.h"
#include "modem/audio_wav.h"
#include "modem/loopback.h"
#include "modem/sim_band.h"
#include "modem/sound_card.h"
#include "platform/posix/termios_port.h"
#include "platform/quote.h"

namespace kavel {

int OpenModemSerial(const std::string& device, std::string* error) {
  int fd = -1;
  // Any nonzero result becomes -1, with the reason left in error. Nothing here closes the
  // descriptor, so that falls to the caller.
  if (OpenRawLine(device, kModemBaud, &fd, error) != 0) return -1;
  return fd;
}

std::unique_ptr<AudioBackend> MakeAudioBackend(const std::string& kind,
                                               const std::string& capture_device,
                                               const std::string& playback_device, uint32_t seed,
                                               std::string* error) {
  if (kind == "sim") {
    std::array<uint16_t, 128> codes{};
    // The alphabet loads before the band is built, so a failed load gives nullptr and the loader's
    // own reason.
    if (!LoadInstalledStationAlphabet(&codes, error)) return nullptr;
    return std::make_unique<SimBand>(codes, SimBand::DefaultStations(), seed);
  }
  if (kind == "sound") return std::make_unique<SoundCard>(capture_device, playback_device);
  if (kind == "loop") return std::make_unique<Loopback>();
  // Matches only at the start and needs a name after the colon: "wav:a.wav" gives the path
  // "a.wav", while a bare "wav:" falls through to the error below.
  if (kind.rfind("wav:", 0) == 0 && kind.size() > 4)
    return std::make_unique<WavInput>(kind.substr(4));
  *error = "unknown audio " + QuoteForMessage(kind) + " (sim, sound, loop or wav:FILE)";
  return nullptr;
}

std::unique_ptr<AudioBackend> MakeMonitor(const std::string& kind,
                                          const std::string& playback_device) {
  if (kind == "sound" || playback_device.empty() || playback_device == kNoMonitor) return nullptr;
  // An empty name means no monitor to the caller but the default device to SoundCard, so "default"
  // is translated only after the empty case has returned.
  auto card = std::make_unique<SoundCard>("", playback_device == "default" ? "" : playback_device);
  card->PlaybackOnly();
  return card;
}

}  // namespace kavel
