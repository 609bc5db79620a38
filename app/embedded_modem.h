// The software modem inside the terminal: started on its own thread before the
// link opens, on a new pseudo-terminal pair whose far end the terminal's serial
// code opens like any port; stopped after the link has closed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dsp/signal_meter.h"
#include "platform/diagnostics.h"
#include "link/signal_report.h"
#include "station/command_line.h"

namespace kavel {

class EmbeddedModem {
 public:
  EmbeddedModem();
  ~EmbeddedModem();
  // Starts the modem the options name (not for --modem serial); *device is the
  // path the terminal opens. False with a one-line reason.
  bool Start(const Options& options, std::string* device, std::string* error);
  // Receive audio for a listener beside the terminal (the band view), handed over on
  // the modem's thread; set before Start.
  void SetReceiveTap(std::function<void(std::span<const float>)> tap);
  // Where the modem says what befalls its devices while it runs and its summary at
  // the stop (not owned); set before Start. Unset: standard error.
  void SetDiagnostics(Diagnostics* sink);
  // What the signal detector beside the modem hears, for the terminal to follow; the
  // same object for the modem's life, valid before Start.
  const SignalReport* signal_report() const;
  // The meter's figures for the station tuned, from the receive audio (none while
  // not started or before a second of audio).
  SignalMeasures Measures() const;
  // The rig's dial in Hz while a rig is controlled and answering.
  std::optional<double> DialHz() const;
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
