// Automatic CQ and beacon: unattended transmissions at second 0 of even minutes.
// Each is one fixed sequence: transmitter on, the text through the ordinary transmit
// path, transmitter off, Morse identification after the postamble. The time of day
// comes from the platform clock; when it cannot be read the checks do nothing.
#include "transmitter/auto_cq.h"

#include <string>

#include "frame/terminal.h"
#include "platform/platform.h"
#include "transmitter/encoders.h"
#include "transmitter/keying.h"
#include "transmitter/morse.h"

namespace kavel {

bool AutoCqOn = false;
bool BeaconOn = false;
bool BeaconArmed = false;

namespace {

constexpr int kMinutesPerDay = 24 * 60;
constexpr int kNoMinute = -1;

// The minute of the day in which CheckAutoCq last started a CQ. Queuing a CQ takes
// far less than a second, so without it every pass in second 0 would queue another.
int LastAutoCqMinute = kNoMinute;

void SendText(const std::string& text) {
  for (char c : text) TransmitChar(static_cast<uint8_t>(c));
}

bool ReadTime(TimeOfDay* now) { return Platform().clock->ReadClock(now); }

bool EvenMinute(const TimeOfDay& t) { return t.minute % 2 == 0; }

int MinuteOfDay(const TimeOfDay& t) { return (t.hour * 60 + t.minute) % kMinutesPerDay; }

}  // namespace

void SendCq() {
  SetTx(true);
  SendText(CqText);
  SetTx(false);
  SendCwId();
}

void SendBeacon() {
  SetTx(true);
  BeaconArmed = false;
  SendText(BeaconText);
  SetTx(false);
  SendCwId();
}

void CheckAutoCq() {
  if (!AutoCqOn) return;
  TimeOfDay now;
  if (!ReadTime(&now)) return;
  if (now.second != 0 || !EvenMinute(now)) return;
  if (MinuteOfDay(now) == LastAutoCqMinute) return;
  LastAutoCqMinute = MinuteOfDay(now);
  SendCq();
}

void CheckBeacon() {
  if (!BeaconOn) return;
  TimeOfDay now;
  if (!ReadTime(&now)) return;
  if (now.second != 0) return;
  if (EvenMinute(now)) {
    if (BeaconArmed) SendBeacon();
  } else {
    BeaconArmed = true;
  }
}

void ResetAutoCq() {
  AutoCqOn = false;
  BeaconOn = false;
  BeaconArmed = false;
  LastAutoCqMinute = kNoMinute;
}

}  // namespace kavel
