// The station's identity as the transmitter sends it: the callsign (cut to 15
// characters), the location part of the beacon text, and the CQ and beacon texts
// built from them once at start-up.
#pragma once

#include <string>

namespace kavel {

inline constexpr size_t kMaxCallsignLength = 15;
inline constexpr size_t kMaxQthLength = 15;

struct Settings {
  std::string Callsign = "NOCALL";
  std::string Qth;  // ", QTH " + location, cut to 15, or empty
  std::string CqText;
  std::string BeaconText;
};

// The settings for a callsign and a Qth, with CqText and BeaconText built from them.
Settings MakeSettings(const std::string& callsign, const std::string& qth);

}  // namespace kavel
