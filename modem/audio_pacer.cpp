// Pacing against the audio clock.
#include "modem/audio_pacer.h"

#include <chrono>

#include "link/contract.h"

namespace kavel {

namespace {
constexpr auto kMaxLag = std::chrono::milliseconds(500);  // behind by more: start the clock again
}  // namespace

void AudioPacer::Run(bool self_clocked, double speed, const std::function<size_t()>& step) {
  const bool paced = !self_clocked && speed > 0;
  const double rate = kModemSampleRate * speed;
  SteadyClock::TimePoint start = clock_.Now();
  uint64_t samples = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (paced) {
      // Reckoned from the total since start, so one late step does not delay the later ones: 4000
      // samples at 8000 Hz and speed 2 fall due 250 ms after start.
      const auto due = start + std::chrono::duration_cast<SteadyClock::Duration>(
                                   std::chrono::duration<double>(samples / rate));
      if (clock_.WaitUntil(lock, signal_, due, [this] { return stop_; })) break;
      if (clock_.Now() - due > kMaxLag) {
        start = clock_.Now();
        samples = 0;
      }
    }
    // The step runs unlocked, so Stop can set the flag without waiting for it; the loop sees the
    // flag before another step.
    lock.unlock();
    samples += step();
    lock.lock();
  }
}

// stop_ stays set after Stop, so without this a later Run would return before its first step.
void AudioPacer::Rearm() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = false;
}

void AudioPacer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  signal_.notify_all();
}

}  // namespace kavel
