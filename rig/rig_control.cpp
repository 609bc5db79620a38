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
  Close();
  rig_ = rig_init(static_cast<rig_model_t>(choice_.model));
  if (rig_ == nullptr) {
    *error = "hamlib knows no rig model " + std::to_string(choice_.model) + " (rigctl -l)";
    return false;
  }
  // Every reading asks the rig: hamlib's cache would answer from memory for a while,
  // hiding a dial that moved or a rig that went away.
  rig_set_cache_timeout_ms(rig_, HAMLIB_CACHE_ALL, 0);
  std::string why;
  if ((!choice_.port.empty() && !SetConf(rig_, "rig_pathname", choice_.port, &why)) ||
      (choice_.speed > 0 && !SetConf(rig_, "serial_speed", std::to_string(choice_.speed), &why))) {
    *error = Name() + ": " + why;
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

// The link's state. The owner's clock and diagnostics are borrowed: the thread uses
// them only while the owner cannot have let it go, that is outside a call of the rig
// and before stop is seen.
struct RigLink::Shared {
  Shared(std::unique_ptr<Rig> r, SteadyClock& c, Diagnostics& d, RigLinkTiming t)
      : rig(std::move(r)), clock(&c), diagnostics(&d), timing(t) {}

  const std::unique_ptr<Rig> rig;  // the thread's alone
  SteadyClock* const clock;
  Diagnostics* const diagnostics;
  const RigLinkTiming timing;

  std::mutex mutex;
  std::condition_variable changed;  // a request, stop, a call begun, the thread ended
  bool stop = false;
  bool in_call = false;  // the thread is in the rig, the lock released
  bool finished = false;
  bool want_keyed = false;
  // What the rig last confirmed; none once a PTT call failed or the rig went silent
  // while keyed, so the wanted state is sent again when it answers.
  std::optional<bool> rig_keyed = false;
  bool answering = false;
  std::optional<double> dial_hz;
};

RigLink::RigLink(std::unique_ptr<Rig> rig, SteadyClock& clock, Diagnostics& diagnostics,
                 RigLinkTiming timing)
    : shared_(std::make_shared<Shared>(std::move(rig), clock, diagnostics, timing)) {}

RigLink::~RigLink() { Stop(); }

void RigLink::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread(&RigLink::Run, shared_);
}

void RigLink::Stop() {
  if (!thread_.joinable()) return;
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.stop = true;
  s.changed.notify_all();
  s.clock->WaitUntil(lock, s.changed, s.clock->Now() + s.timing.stop_grace,
                     [&s] { return s.finished; });
  // Out of a call the thread only waits or does a moment's work, and may still touch
  // what is borrowed: it is let go only inside a call, where it touches nothing of ours.
  s.changed.wait(lock, [&s] { return s.finished || s.in_call; });
  const bool finished = s.finished;
  lock.unlock();
  if (finished) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void RigLink::RequestPtt(bool keyed) {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->want_keyed = keyed;
  }
  shared_->changed.notify_all();
}

std::optional<double> RigLink::DialHz() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->dial_hz;
}

bool RigLink::answering() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->answering;
}

bool RigLink::keyed() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->rig_keyed == true;
}

void RigLink::Run(const std::shared_ptr<Shared>& shared) {
  Shared& s = *shared;
  Rig& rig = *s.rig;
  SteadyClock& clock = *s.clock;
  std::unique_lock<std::mutex> lock(s.mutex);
  // Calls the rig with the lock released; the owner may let the thread go meanwhile.
  const auto call = [&](const auto& what) {
    s.in_call = true;
    s.changed.notify_all();
    lock.unlock();
    const bool ok = what();
    lock.lock();
    s.in_call = false;
    return ok;
  };
  std::string error;
  bool open = false;
  bool silent = false;  // said not to answer, and not yet back
  SteadyClock::TimePoint next_attempt = clock.Now();
  SteadyClock::TimePoint next_reading = next_attempt;
  while (!s.stop) {
    if (!open) {
      if (clock.Now() < next_attempt) {
        clock.WaitUntil(lock, s.changed, next_attempt, [&s] { return s.stop; });
        continue;
      }
      open = call([&] { return rig.Open(&error); });
      if (s.stop) break;
      if (!open) {
        if (!silent) s.diagnostics->Say(error + "; retrying");
        silent = true;
        next_attempt = clock.Now() + s.timing.retry;
        continue;
      }
      if (silent) s.diagnostics->Say(rig.Name() + " answers again");
      silent = false;
      s.answering = true;
      next_reading = clock.Now();
      continue;
    }
    bool ok = true;
    if (s.rig_keyed != s.want_keyed) {
      const bool want = s.want_keyed;
      ok = call([&] { return rig.SetPtt(want, &error); });
      s.rig_keyed = ok ? std::optional<bool>(want) : std::nullopt;
    } else if (clock.Now() >= next_reading) {
      double hz = 0;
      ok = call([&] { return rig.ReadDialHz(&hz, &error); });
      if (ok) {
        s.dial_hz = hz;
      } else if (s.rig_keyed == true) {
        s.rig_keyed.reset();
      }
      // A slow rig sets the pace rather than being asked twice in a row.
      if (ok && !s.stop) next_reading = std::max(next_reading + s.timing.poll, clock.Now());
    } else {
      clock.WaitUntil(lock, s.changed, next_reading,
                      [&s] { return s.stop || s.rig_keyed != s.want_keyed; });
      continue;
    }
    if (ok) continue;
    s.answering = false;
    s.dial_hz.reset();
    if (s.stop) break;
    s.diagnostics->Say(error + "; retrying");
    silent = true;
    call([&] {
      rig.Close();
      return true;
    });
    open = false;
    if (s.stop) break;
    next_attempt = clock.Now() + s.timing.retry;
  }
  // Every way out releases the transmitter, one that may be keyed included; a rig
  // that does not answer keeps the thread here, on its own, after Stop.
  if (open && (s.rig_keyed != false || s.want_keyed)) {
    call([&] { return rig.SetPtt(false, &error); });
  }
  call([&] {
    rig.Close();
    return true;
  });
  s.rig_keyed = false;
  s.answering = false;
  s.dial_hz.reset();
  s.finished = true;
  s.changed.notify_all();
}

}  // namespace kavel
