// Rig control through hamlib, and the thread a rig runs on.
#include "rig/rig_control.h"

#include <hamlib/rig.h>

#include <mutex>

namespace kavel {

namespace {

// hamlib's own diagnostics would bury the one line a failure is worth.
void QuietHamlib() {
  // The debug level belongs to the whole hamlib library, not to one rig, so it is set once however
  // many HamlibRigs are made.
  static std::once_flag once;
  std::call_once(once, [] { rig_set_debug(RIG_DEBUG_NONE); });
}

// hamlib's message for a return code, on one line.
std::string HamlibError(int code) {
  // The message may span lines: "no\nanswer\n" loses its tail here and becomes "no answer" in the
  // loop below.
  std::string text = rigerror2(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Needs a handle from rig_init. A name this model does not have comes back as RIG_CONF_END and is
// turned into an ordinary hamlib error, so both failures share one message.
bool SetConf(RIG* rig, const char* name, const std::string& value, std::string* error) {
  const token_t token = rig_token_lookup(rig, name);
  const int code = token == RIG_CONF_END ? -RIG_EINVAL : rig_set_conf(rig, token, value.c_str());
  if (code != RIG_OK) {
    *error =
        std::string("cannot set the rig's ") + name + " to " + value + ": " + HamlibError(code);
    return false;
  }
  return true;
}

}  // namespace

HamlibRig::HamlibRig(RigChoice choice) : choice_(std::move(choice)) { QuietHamlib(); }

HamlibRig::~HamlibRig() { Close(); }

std::string HamlibRig::Name() const {
  if (choice_.model == kRigctldModel) return "rigctld at " + choice_.port;
  std::string name = "rig model " + std::to_string(choice_.model);
  if (!choice_.port.empty()) name += " on " + choice_.port;
  return name;
}

bool HamlibRig::Open(std::string* error) {
  // Drops any earlier handle first, so opening again cannot leak it.
  Close();
  rig_ = rig_init(static_cast<rig_model_t>(choice_.model));
  if (rig_ == nullptr) {
    *error = "hamlib knows no rig model " + std::to_string(choice_.model) + " (rigctl -l)";
    return false;
  }
  std::string why;
  // Both settings must be in place before rig_open uses them. An empty port or a speed of 0 is
  // skipped, which leaves hamlib's default for the model.
  if ((!choice_.port.empty() && !SetConf(rig_, "rig_pathname", choice_.port, &why)) ||
      (choice_.speed > 0 && !SetConf(rig_, "serial_speed", std::to_string(choice_.speed), &why))) {
    *error = Name() + ": " + why;
    // The handle from rig_init exists even though nothing was opened, so each failure from here on
    // has to free it.
    Close();
    return false;
  }
  if (const int code = rig_open(rig_); code != RIG_OK) {
    *error = Name() + " does not answer: " + HamlibError(code);
    Close();
    return false;
  }
  open_ = true;
  return true;
}

bool HamlibRig::SetPtt(bool keyed, std::string* error) {
  if (!open_) {
    *error = Name() + " is not open";
    return false;
  }
  const int code = rig_set_ptt(rig_, RIG_VFO_CURR, keyed ? RIG_PTT_ON : RIG_PTT_OFF);
  if (code != RIG_OK) {
    *error = Name() + " did not take PTT " + (keyed ? "on" : "off") + ": " + HamlibError(code);
    return false;
  }
  return true;
}

// Writes *hz only on success; after a failure the caller's value is untouched.
bool HamlibRig::ReadDialHz(double* hz, std::string* error) {
  if (!open_) {
    *error = Name() + " is not open";
    return false;
  }
  freq_t freq = 0;
  if (const int code = rig_get_freq(rig_, RIG_VFO_CURR, &freq); code != RIG_OK) {
    *error = Name() + " did not give its frequency: " + HamlibError(code);
    return false;
  }
  *hz = freq;
  return true;
}

void HamlibRig::Close() {
  if (rig_ == nullptr) return;
  // A handle can exist without a connection, when Open failed halfway: then it is only cleaned up,
  // not closed.
  if (open_) rig_close(rig_);
  rig_cleanup(rig_);
  rig_ = nullptr;
  open_ = false;
}

RigLink::RigLink(std::unique_ptr<Rig> rig, Report report, std::chrono::milliseconds poll)
    : rig_(std::move(rig)), report_(std::move(report)), poll_(poll) {}

RigLink::~RigLink() { Stop(); }

// stop_ is never cleared, so a thread started again after Stop would open the rig and leave its
// loop at once.
void RigLink::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { Run(); });
}

// Blocks until the rig call in progress, the release and the close have returned. Must not be
// called from the report callback, which runs on the very thread joined here.
void RigLink::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// Only the latest wish is kept: keying and releasing before the thread looks again sends the rig
// nothing.
void RigLink::RequestPtt(bool keyed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    want_keyed_ = keyed;
  }
  changed_.notify_all();
}

std::optional<double> RigLink::DialHz() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dial_hz_;
}

bool RigLink::answering() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answering_;
}

bool RigLink::keyed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keyed_;
}

// Holds the lock except around rig calls and the report, so the other methods never wait for a
// slow rig. Each pass does one thing, a PTT change before a reading, then starts over. The first
// failure ends the loop for good; there is no retry.
void RigLink::Run() {
  using Clock = std::chrono::steady_clock;
  std::string error;
  std::string failure;  // why the rig is left alone, when it is
  const bool opened = rig_->Open(&error);
  std::unique_lock<std::mutex> lock(mutex_);
  if (!opened) failure = error;
  answering_ = opened;
  Clock::time_point next_reading = Clock::now();
  while (opened && !stop_) {
    if (want_keyed_ != keyed_) {
      // Copied because RequestPtt may change want_keyed_ while the lock is released; keyed_ must
      // record what the rig was really told.
      const bool want = want_keyed_;
      lock.unlock();
      const bool ok = rig_->SetPtt(want, &error);
      lock.lock();
      if (!ok) {
        failure = error;
        break;
      }
      keyed_ = want;
      // Looks again before waiting: a request or stop that came during the call has already sent
      // its notification, and waiting now would miss it.
      continue;
    }
    // With a poll of 1 s, a reading due at 10.0 that ends at 10.3 makes the next due at 11.0; one
    // that ends at 12.5 makes it due at once.
    if (Clock::now() >= next_reading) {
      lock.unlock();
      double hz = 0;
      const bool ok = rig_->ReadDialHz(&hz, &error);
      lock.lock();
      if (!ok) {
        failure = error;
        break;
      }
      dial_hz_ = hz;
      // A slow rig sets the pace rather than being asked twice in a row.
      next_reading = std::max(next_reading + poll_, Clock::now());
      continue;
    }
    // A wake-up without cause does no harm, since the loop tests every condition again.
    changed_.wait_until(lock, next_reading);
  }
  if (!failure.empty()) {
    answering_ = false;
    // DialHz gives nothing from now on rather than a stale frequency. After a plain stop the last
    // reading stays.
    dial_hz_.reset();
  }
  // Every way out releases the transmitter; a rig that failed is still asked to,
  // in case it was only slow.
  const bool release = opened && (keyed_ || want_keyed_);
  // The release decision is taken while still locked. It counts want_keyed_ too, because a key
  // request that failed may have reached the rig although keyed_ is still false. The report runs
  // unlocked, so it may call DialHz or keyed.
  lock.unlock();
  if (!failure.empty() && report_) report_(failure + "; carrying on without the rig");
  if (release) rig_->SetPtt(false, &error);
  rig_->Close();
  lock.lock();
  keyed_ = false;
}


}  // namespace kavel
