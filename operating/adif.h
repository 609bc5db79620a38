// The logbook's format: ADIF 3.1 records, one a QSO, each field as <NAME:LENGTH>value
// with the length in bytes, the file opening with a header that says what wrote it.
// Values are ASCII (what ADIF's String type allows); other characters are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "operating/qso.h"

namespace kavel::operating {

// What a record carries besides the QSO's own fields.
struct LogContext {
  std::string station_callsign;
  std::optional<double> rf_hz;  // the dial plus the audio frequency, when a rig tells its dial
};

// The header of a new logbook file, with the time it was made (UTC seconds).
std::string AdifHeader(const std::string& program_version, int64_t now);
// One record, ending with <EOR> and a line end. The QSO must have a call and a start time.
std::string AdifRecord(const Qso& qso, const LogContext& context);
// The ADIF band of an RF frequency ("20m"), or empty outside the amateur bands.
std::string BandOf(double hz);
// <NAME:LENGTH>value with what ADIF cannot hold dropped from value; empty for no value.
std::string AdifField(const std::string& name, const std::string& value);

}  // namespace kavel::operating
