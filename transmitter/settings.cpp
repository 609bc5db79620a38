// The CQ and beacon texts, built once from the callsign and location.
#include "transmitter/settings.h"

namespace kavel {

Settings MakeSettings(const std::string& callsign, const std::string& qth) {
  Settings s;
  s.Callsign = callsign;
  s.Qth = qth;
  const std::string& c = s.Callsign;
  const std::string line = "CQ CQ CQ de " + c + " " + c + " " + c + "  31 baud PSK\r\n";
  s.CqText = line + line + line + "Pse KK\r\n\r\n";
  s.BeaconText = "Test de " + c + " " + c + " " + c + s.Qth + " 31 baud PSK Beacon AR\r\n";
  return s;
}

}  // namespace kavel
