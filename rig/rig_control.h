// Rig control through hamlib: a rig keyed over CAT and its dial frequency read.
// The rig runs on a thread of its own (RigLink), since a rig that does not answer
// holds every call for hamlib's timeout (ten seconds and more for rigctld): the
// modem asks for PTT without waiting, the terminal reads the last dial frequency
// without waiting, and stopping waits at most a moment for the rig's thread, which
// is let go inside a call that does not come back. A rig that stops answering is
// said once, tried again at intervals and taken up again when it answers; the
// station runs on without it meanwhile. The transmitter is released on every way out.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/diagnostics.h"
#include "platform/steady_clock.h"
#include "rig/rig_choice.h"

struct s_rig;

namespace kavel {

// A rig as the station uses it; the seam between the link's logic and hamlib. Any
// call may block for as long as the rig takes to answer; one thread at a time calls.
class Rig {
 public:
  virtual ~Rig() = default;
  // Connects; false with a one-line reason.
  virtual bool Open(std::string* error) = 0;
  // Keys (true) or releases the transmitter over CAT; false with a reason.
  virtual bool SetPtt(bool keyed, std::string* error) = 0;
  // The dial frequency in Hz; false with a reason.
  virtual bool ReadDialHz(double* hz, std::string* error) = 0;
  // Disconnects; safe more than once and when not open.
  virtual void Close() = 0;
  // The rig as messages name it: "rig model 3073 on /dev/ttyUSB0", "rigctld at HOST:PORT".
  virtual std::string Name() const = 0;
};

// A rig through hamlib: a model on a serial port, or rigctld (hamlib's network
// model) at an address.
class HamlibRig : public Rig {
 public:
  explicit HamlibRig(RigChoice choice);
  ~HamlibRig() override;
  HamlibRig(const HamlibRig&) = delete;
  HamlibRig& operator=(const HamlibRig&) = delete;

  bool Open(std::string* error) override;
  bool SetPtt(bool keyed, std::string* error) override;
  bool ReadDialHz(double* hz, std::string* error) override;
  void Close() override;
  std::string Name() const override;

 private:
  RigChoice choice_;
  s_rig* rig_ = nullptr;
  bool open_ = false;
};

// How often the link asks the rig, and how long it waits for it.
struct RigLinkTiming {
  std::chrono::milliseconds poll{1000};        // between readings of the dial
  std::chrono::milliseconds retry{2000};       // between attempts to reach a silent rig
  std::chrono::milliseconds stop_grace{1000};  // longest Stop waits for the rig's thread
};

// Runs a rig on its own thread: opens it, applies PTT requests as they come, reads
// the dial frequency every poll interval, and takes a rig that stopped answering up
// again. clock and diagnostics must outlive Stop (not the thread: a thread let go
// touches neither again).
class RigLink {
 public:
  RigLink(std::unique_ptr<Rig> rig, SteadyClock& clock, Diagnostics& diagnostics,
          RigLinkTiming timing = {});
  ~RigLink();  // stops, as Stop() does
  RigLink(const RigLink&) = delete;
  RigLink& operator=(const RigLink&) = delete;

  // Starts the thread, which opens the rig. Once only.
  void Start();
  // Releases the transmitter if it is keyed, closes the rig and ends the thread;
  // waits for that at most timing.stop_grace, then lets a thread that is inside a
  // call of the rig's finish alone. Safe more than once and when not started.
  void Stop();

  // Asks for the transmitter keyed or released; returns at once. A rig that does
  // not answer is given the last thing asked when it answers again.
  void RequestPtt(bool keyed);
  // The last dial frequency read, in Hz; none before the first reading or while
  // the rig does not answer.
  std::optional<double> DialHz() const;
  // Whether the rig answered the last thing asked of it; false before it opens.
  bool answering() const;
  // Whether the rig was last told to key (and said yes).
  bool keyed() const;

 private:
  struct Shared;  // what the thread and the link share; the thread keeps it alive
  static void Run(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace kavel
