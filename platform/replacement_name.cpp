// NAME.new<PID>: made and recognised in one place.
#include "platform/replacement_name.h"

namespace kavel {

namespace {

constexpr std::string_view kMark = ".new";
// More digits than any process id has: such a name is no temporary of ours.
constexpr size_t kMaxPidDigits = 10;

}  // namespace

std::string ReplacementName(const std::string& target, long pid) {
  return target + std::string(kMark) + std::to_string(pid);
}

bool ReplacementWriter(std::string_view target_name, std::string_view name, long* pid) {
  if (name.size() <= target_name.size() + kMark.size() || name.substr(0, target_name.size()) != target_name ||
      name.substr(target_name.size(), kMark.size()) != kMark)
    return false;
  const std::string_view digits = name.substr(target_name.size() + kMark.size());
  if (digits.size() > kMaxPidDigits || digits[0] == '0') return false;
  long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *pid = value;
  return true;
}

}  // namespace kavel
