// Received characters held back until the decisions after them confirm a signal: the
// audio side's signal detector needs about a second of what follows a character to
// tell a station from the noise after its carrier has gone, so each character waits
// that long and is dropped when the detector closes carrier detect first. Memory is
// bounded: when it is full the oldest character goes out early.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kavel {

class HeldText {
 public:
  // Characters wait `hold` ticks (the terminal's phase samples).
  explicit HeldText(uint64_t hold) : hold_(hold) {}

  using Sink = std::function<void(uint8_t)>;

  // Holds c, decoded at tick `now`; when full, first sends the oldest to `out`.
  void Hold(uint8_t c, uint64_t now, const Sink& out);
  // Sends every character held at least `hold` ticks by `now`, oldest first.
  void Release(uint64_t now, const Sink& out);
  // Sends everything held, at once (a signal ended cleanly: nothing to doubt).
  void ReleaseAll(const Sink& out);
  // Sends what was decoded before tick `since` and forgets the rest (the signal had
  // gone by then: what came after was noise).
  void DropSince(uint64_t since, const Sink& out);

  size_t size() const noexcept { return count_; }
  static constexpr size_t kCapacity = 128;  // four seconds of the fastest text

 private:
  struct Entry {
    uint8_t c;
    uint64_t at;
  };
  void SendOldest(const Sink& out);

  uint64_t hold_;
  std::array<Entry, kCapacity> ring_{};
  size_t first_ = 0;
  size_t count_ = 0;
};

}  // namespace kavel
