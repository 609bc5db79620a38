// The software modem inside the terminal: started on its own thread before the
// link opens, on a new pseudo-terminal pair whose far end the terminal's serial
// code opens like any port; stopped after the link has closed.
#pragma once

#include <memory>
#include <string>

#include "frame/command_line.h"

namespace kavel {

class EmbeddedModem {
 public:
  EmbeddedModem();
  ~EmbeddedModem();
  // Starts the modem the options name (not for --modem serial); *device is the
  // path the terminal opens. False with a one-line reason.
  bool Start(const Options& options, std::string* device, std::string* error);
  // Stops the modem thread and its audio; safe when not started.
  void Stop();
  // Whether the running modem's audio has given all it ever will (a recording played
  // to its end); false when not started or for live audio.
  bool SourceEnded() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavel
