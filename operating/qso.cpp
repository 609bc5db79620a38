// QSO fields.
#include "operating/qso.h"

#include "operating/callsign.h"

namespace kavel::operating {

namespace {

// Keeps the QSO's field values, clipped to the limits in this table, and the time the QSO began;
// InfoOf indexes by enum value, so the rows must follow Field's order.
constexpr FieldInfo kFields[kFieldCount] = {
    {Field::kCall, "Call", 15},     {Field::kName, "Name", 20}, {Field::kRstSent, "RST sent", 3},
    {Field::kRstReceived, "RST rcvd", 3}, {Field::kQth, "QTH", 30},
};

}  // namespace

const FieldInfo& InfoOf(Field field) { return kFields[static_cast<int>(field)]; }

void Qso::Wipe() {
  for (std::string& value : values_) value.clear();
  values_[static_cast<int>(Field::kRstSent)] = kDefaultRst;
  began_.reset();
}

void Qso::Set(Field field, const std::string& value, int64_t now) {
  std::string kept = value.substr(0, InfoOf(field).max_length);
  if (field == Field::kCall) kept = UpperCase(kept);
  values_[static_cast<int>(field)] = kept;
  // The first non-empty value starts the QSO; later ones keep that time until Wipe.
  if (!began_ && !kept.empty()) began_ = now;
}

}  // namespace kavel::operating
