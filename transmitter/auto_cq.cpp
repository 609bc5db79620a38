// Automatic CQ and beacon.
#include "transmitter/auto_cq.h"

namespace kavel {

bool AutoCqOn = false;
bool BeaconOn = false;
bool BeaconArmed = false;

void SendCq() {}
void SendBeacon() {}
void CheckAutoCq() {}
void CheckBeacon() {}

void ResetAutoCq() {
  AutoCqOn = false;
  BeaconOn = false;
  BeaconArmed = false;
}

}  // namespace kavel
