// The QSO being worked: the other station's call, name and QTH or locator, the
// reports both ways, and when it began (UTC). One object a contact; the operating
// position fills it from the keys and clicks and wipes it once logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kavel::operating {

enum class Field { kCall, kName, kRstSent, kRstReceived, kQth };
inline constexpr int kFieldCount = 5;

// A field's label on the panel and the most characters it takes.
struct FieldInfo {
  Field field;
  const char* label;
  size_t max_length;
};
const FieldInfo& InfoOf(Field field);

// The report given when none has been typed: a readable, strong, clean signal.
inline constexpr const char* kDefaultRst = "599";

class Qso {
 public:
  Qso() { Wipe(); }
  // Back to a fresh contact: every field empty but the report sent, no start time.
  void Wipe();
  // Sets a field, cut to its length (the call in capitals); the first field the
  // operator sets marks the time the QSO began (UTC seconds).
  void Set(Field field, const std::string& value, int64_t now);
  const std::string& Get(Field field) const { return values_[static_cast<int>(field)]; }
  // UTC seconds of the first field set since the last wipe.
  std::optional<int64_t> began() const { return began_; }

 private:
  std::string values_[kFieldCount];
  std::optional<int64_t> began_;
};

}  // namespace kavel::operating
