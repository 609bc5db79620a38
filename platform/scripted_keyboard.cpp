// Scripted keyboard.
#include "platform/scripted_keyboard.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace kavel {

namespace {

struct NamedKey {
  const char* name;
  uint8_t first;
  uint8_t second;  // 0 when the key is a single code
};

constexpr NamedKey kNamedKeys[] = {
    {"F1", 0, 59},      {"F2", 0, 60},      {"F3", 0, 61},   {"F4", 0, 62},       {"F5", 0, 63},
    {"F6", 0, 64},      {"F7", 0, 65},      {"F8", 0, 66},   {"F9", 0, 67},       {"F10", 0, 68},
    {"Alt-F1", 0, 104}, {"Alt-F2", 0, 105}, {"Left", 0, 75}, {"Right", 0, 77},    {"Up", 0, 72},
    {"Down", 0, 80},    {"Enter", 13, 0},   {"Esc", 27, 0},  {"Backspace", 8, 0},
};

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ScriptedKeyboard::ScriptedKeyboard(std::function<double()> now)
    : now_(now ? std::move(now) : SteadySeconds) {}

bool ScriptedKeyboard::Load(const std::string& script, std::string* error) {
  std::deque<Item> items;
  auto key = [&](uint8_t code) { items.push_back(Item{false, 0, code}); };
  std::string text;  // ordinary characters not yet turned into keys
  auto flush = [&] {
    if (text.empty()) return;
    std::vector<uint8_t> codes;
    if (text_codes_) {
      text_codes_(text, &codes);
    } else {
      codes.assign(text.begin(), text.end());
    }
    for (uint8_t code : codes) key(code);
    text.clear();
  };
  for (size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '\r' || c == '\n') {
      flush();
      if (c == '\r' && i + 1 < script.size() && script[i + 1] == '\n') ++i;
      key(13);
      continue;
    }
    if (c != '{') {
      text.push_back(c);
      continue;
    }
    flush();
    if (i + 1 < script.size() && script[i + 1] == '{') {
      key('{');
      ++i;
      continue;
    }
    const size_t close = script.find('}', i);
    if (close == std::string::npos) {
      *error = "unterminated { in key script at character " + std::to_string(i + 1);
      return false;
    }
    const std::string name = script.substr(i + 1, close - i - 1);
    i = close;
    if (name.rfind("wait ", 0) == 0) {
      const std::string number = name.substr(5);
      char* end = nullptr;
      const double seconds = std::strtod(number.c_str(), &end);
      if (number.empty() || *end != '\0' || !(seconds >= 0)) {
        *error = "bad pause {" + name + "} in key script";
        return false;
      }
      items.push_back(Item{true, seconds, 0});
      continue;
    }
    bool found = false;
    for (const NamedKey& k : kNamedKeys) {
      if (name == k.name) {
        key(k.first);
        if (k.first == 0) key(k.second);
        found = true;
        break;
      }
    }
    if (!found) {
      *error = "unknown key {" + name + "} in key script";
      return false;
    }
  }
  flush();
  items_ = std::move(items);
  waiting_ = false;
  return true;
}

bool ScriptedKeyboard::LoadFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read key script " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return Load(text.str(), error);
}

bool ScriptedKeyboard::KeyPressed() {
  while (!items_.empty() && items_.front().is_wait) {
    if (!waiting_) {
      waiting_ = true;
      wait_until_ = now_() + items_.front().seconds;
    }
    if (now_() < wait_until_) return false;
    waiting_ = false;
    items_.pop_front();
  }
  return !items_.empty();
}

uint8_t ScriptedKeyboard::ReadKey() {
  if (!KeyPressed()) return 0;
  const uint8_t code = items_.front().code;
  items_.pop_front();
  return code;
}

}  // namespace kavel
