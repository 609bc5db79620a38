// Automatic CQ and beacon: unattended transmissions at second 0 of even minutes,
// each transmitter on, text, transmitter off, Morse identification.
#pragma once

namespace kavel {

extern bool AutoCqOn;
extern bool BeaconOn;
extern bool BeaconArmed;

void SendCq();
void SendBeacon();
void CheckAutoCq();
void CheckBeacon();

// Back to start-up values (tests).
void ResetAutoCq();

}  // namespace kavel
