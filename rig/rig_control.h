// Rig control through hamlib: a rig keyed over CAT and its dial frequency read.
// The rig runs on a thread of its own (RigLink), since a rig that does not answer
// holds every call for hamlib's timeout: the modem asks for PTT without waiting,
// the terminal reads the last dial frequency without waiting. A rig that stops
// answering is reported in one line and left alone; the station runs on without
// it. The transmitter is released on every way out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "rig/rig_choice.h"

struct s_rig;

namespace kavel {

// A rig as the station uses it; the seam between the link's logic and hamlib.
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

// Runs a rig on its own thread: opens it, applies PTT requests as they come, and
// reads the dial frequency every poll interval.
class RigLink {
 public:
  // report: takes the one line said when the rig cannot be reached or stops
  // answering (called once, on the link's thread, holding no lock of the link's).
  using Report = std::function<void(const std::string& line)>;
  RigLink(std::unique_ptr<Rig> rig, Report report,
          std::chrono::milliseconds poll = std::chrono::seconds(1));
  ~RigLink();  // stops, as Stop() does
  RigLink(const RigLink&) = delete;
  RigLink& operator=(const RigLink&) = delete;

  // Starts the thread, which opens the rig. Once only.
  void Start();
  // Releases the transmitter if it is keyed, closes the rig and ends the thread.
  // Safe more than once and when not started.
  void Stop();

  // Asks for the transmitter keyed or released; returns at once.
  void RequestPtt(bool keyed);
  // The last dial frequency read, in Hz; none before the first reading or once
  // the rig has stopped answering.
  std::optional<double> DialHz() const;
  // Whether the rig answered the last thing asked of it; false before it opens.
  bool answering() const;
  // Whether the rig was last told to key (and said yes).
  bool keyed() const;

 private:
  void Run();

  std::unique_ptr<Rig> rig_;
  Report report_;
  std::chrono::milliseconds poll_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool want_keyed_ = false;
  bool keyed_ = false;
  bool answering_ = false;
  std::optional<double> dial_hz_;
  std::thread thread_;
};

}  // namespace kavel
