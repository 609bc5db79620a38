// Automatic CQ and beacon: unattended transmissions at second 0 of even minutes.
// Each is one fixed sequence: transmitter on, the text through the ordinary transmit
// path, transmitter off, Morse identification after the postamble. The time of day
// comes from the platform clock; when it cannot be read the checks do nothing.
#include <string>

#include "transmitter/transmitter.h"

namespace kavel {

namespace {

constexpr int kMinutesPerDay = 24 * 60;

bool EvenMinute(const TimeOfDay& t) { return t.minute % 2 == 0; }

int MinuteOfDay(const TimeOfDay& t) { return (t.hour * 60 + t.minute) % kMinutesPerDay; }

}  // namespace

void Transmitter::SendText(const std::string& text) {
  for (char c : text) TransmitChar(static_cast<uint8_t>(c));
}

void Transmitter::SendCq() {
  SetTx(true);
  SendText(settings_->CqText);
  SetTx(false);
  SendCwId();
}

void Transmitter::SendBeacon() {
  SetTx(true);
  state_.BeaconArmed = false;
  SendText(settings_->BeaconText);
  SetTx(false);
  SendCwId();
}

void Transmitter::SetAutoCq(bool on) {
  if (on == state_.AutoCqOn) return;
  state_.AutoCqOn = on;
  events_->AutoCqChanged(on);
}

void Transmitter::SetBeacon(bool on) {
  if (on == state_.BeaconOn) return;
  state_.BeaconOn = on;
  events_->BeaconChanged(on);
}

// The two modes share the mode line: the one going is reported off before the one
// coming is reported on, so the erasing never falls on the new word.
void Transmitter::StartAutoCq() {
  SetBeacon(false);
  SetAutoCq(true);
  SendCq();
}

void Transmitter::StartBeacon() {
  SetAutoCq(false);
  SetBeacon(true);
  SendBeacon();
}

void Transmitter::EndAutomaticModes() {
  SetAutoCq(false);
  SetBeacon(false);
}

void Transmitter::CheckAutoCq() {
  if (!state_.AutoCqOn) return;
  TimeOfDay now;
  if (!ReadTime(&now)) return;
  if (now.second != 0 || !EvenMinute(now)) return;
  // Queuing a CQ takes far less than a second, so without this every pass in
  // second 0 would queue another.
  if (MinuteOfDay(now) == state_.LastAutoCqMinute) return;
  state_.LastAutoCqMinute = MinuteOfDay(now);
  SendCq();
}

void Transmitter::CheckBeacon() {
  if (!state_.BeaconOn) return;
  TimeOfDay now;
  if (!ReadTime(&now)) return;
  if (now.second != 0) return;
  if (EvenMinute(now)) {
    if (state_.BeaconArmed) SendBeacon();
  } else {
    state_.BeaconArmed = true;
  }
}

}  // namespace kavel
