// ADIF records. The band edges are ADIF's band table (ITU regions together).
#include "operating/adif.h"

#include <cstdio>

#include "operating/callsign.h"
#include "platform/utc_clock.h"

namespace kavel::operating {

namespace {

// Builds the text of an ADIF logbook: a header, and one record for a QSO. Both are put together
// from AdifField, which filters a value before measuring it and returns nothing for an empty one,
// so callers append optional items without testing them. BandOf relies on the same rule: a
// frequency outside the table gives an empty name, and the record then has no BAND field.
struct BandEdge {
  double low_mhz;
  double high_mhz;
  const char* name;
};

// Both edges belong to the band, and no two ranges overlap, so the first match is the only one.
constexpr BandEdge kBands[] = {
    {0.1357, 0.1378, "2190m"}, {0.472, 0.479, "630m"}, {1.8, 2.0, "160m"},
    {3.5, 4.0, "80m"},         {5.06, 5.45, "60m"},    {7.0, 7.3, "40m"},
    {10.1, 10.15, "30m"},      {14.0, 14.35, "20m"},   {18.068, 18.168, "17m"},
    {21.0, 21.45, "15m"},      {24.89, 24.99, "12m"},  {28.0, 29.7, "10m"},
    {50.0, 54.0, "6m"},        {70.0, 71.0, "4m"},     {144.0, 148.0, "2m"},
    {222.0, 225.0, "1.25m"},   {420.0, 450.0, "70cm"}, {902.0, 928.0, "33cm"},
    {1240.0, 1300.0, "23cm"},
};

std::string AsciiOnly(const std::string& value) {
  std::string kept;
  for (char c : value) {
    if (c >= ' ' && c <= '~') kept.push_back(c);
  }
  return kept;
}

}  // namespace

std::string AdifField(const std::string& name, const std::string& value) {
  // The length must count the filtered text: a value of "A", a tab and "B" becomes "AB" with
  // length 2. The space after the value is a separator outside that count.
  const std::string kept = AsciiOnly(value);
  if (kept.empty()) return "";
  return "<" + name + ":" + std::to_string(kept.size()) + ">" + kept + " ";
}

std::string BandOf(double hz) {
  const double mhz = hz / 1e6;
  for (const BandEdge& band : kBands) {
    if (mhz >= band.low_mhz && mhz <= band.high_mhz) return band.name;
  }
  return "";
}

std::string AdifHeader(const std::string& program_version, int64_t now) {
  const UtcTime t = UtcFromUnix(now);
  // A header must not begin with '<': a line of words first.
  return "Kavel logbook\n" + AdifField("ADIF_VER", "3.1.4") + AdifField("PROGRAMID", "Kavel") +
         AdifField("PROGRAMVERSION", program_version) +
         AdifField("CREATED_TIMESTAMP", CompactDate(t) + " " + CompactTime(t)) + "<EOH>\n";
}

std::string AdifRecord(const Qso& qso, const LogContext& context) {
  const UtcTime began = UtcFromUnix(qso.began().value_or(0));
  std::string record = AdifField("QSO_DATE", CompactDate(began)) +
                       AdifField("TIME_ON", CompactTime(began)) +
                       AdifField("CALL", qso.Get(Field::kCall)) + AdifField("MODE", "PSK") +
                       AdifField("SUBMODE", "PSK31");
  if (context.rf_hz) {
    char mhz[32];
    // Six decimals of a megahertz keep single hertz: 14070150 Hz is written as 14.070150.
    std::snprintf(mhz, sizeof mhz, "%.6f", *context.rf_hz / 1e6);
    record += AdifField("FREQ", mhz) + AdifField("BAND", BandOf(*context.rf_hz));
  }
  const std::string& qth = qso.Get(Field::kQth);
  record += AdifField("RST_SENT", qso.Get(Field::kRstSent)) +
            AdifField("RST_RCVD", qso.Get(Field::kRstReceived)) +
            AdifField("NAME", qso.Get(Field::kName)) + AdifField("QTH", qth);
  // Only the first four characters are raised, so "jo22ab" gives "JO22ab"; for a four-character
  // locator substr(4) is empty.
  if (LooksLikeLocator(qth)) record += AdifField("GRIDSQUARE", UpperCase(qth.substr(0, 4)) + qth.substr(4));
  record += AdifField("STATION_CALLSIGN", context.station_callsign) + "<EOR>\n";
  return record;
}

}  // namespace kavel::operating
