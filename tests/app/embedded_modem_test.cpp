// The embedded modem: it offers a device the terminal's port opens, samples flow
// at once with their requests, bad choices are refused with a reason, and stopping
// takes the device away.
#include "app/embedded_modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/contract.h"
#include "platform/posix/termios_port.h"

namespace kavel {
namespace {

TEST(EmbeddedModem, OffersAPortThatCarriesSamplesUntilStopped) {
  Options options;
  options.modem = "loop";
  options.speed = 4;
  EmbeddedModem modem;
  std::string device;
  std::string error;
  ASSERT_TRUE(modem.Start(options, &device, &error)) << error;
  ASSERT_FALSE(device.empty());

  TermiosPort port;
  ASSERT_EQ(port.Open(device, kModemBaud, &error), 0) << error;
  std::vector<uint8_t> samples;
  for (int tries = 0; tries < 100 && samples.size() < 64; ++tries) {
    uint8_t buffer[64];
    size_t got = 0;
    ASSERT_EQ(port.Read(buffer, sizeof buffer, 100, &got), 0);
    samples.insert(samples.end(), buffer, buffer + got);
  }
  ASSERT_GE(samples.size(), 64u);
  int requests = 0;
  for (uint8_t s : samples) requests += (s & kRequestBit) != 0 ? 1 : 0;
  EXPECT_GE(requests, 3);
  port.Close();

  modem.Stop();
  EXPECT_NE(port.Open(device, kModemBaud, &error), 0) << "the pty is gone";
  modem.Stop();  // twice is harmless
}

TEST(EmbeddedModem, RefusesWhatItCannotRun) {
  struct Case {
    const char* modem;
    const char* reason;
  };
  constexpr Case kCases[] = {
      {"wav:/no/such/recording.wav", "/no/such/recording.wav"},
      {"serial", "serial port"},
      {"radio", "unknown audio"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.modem);
    Options options;
    options.modem = c.modem;
    EmbeddedModem modem;
    std::string device = "stale";
    std::string error;
    EXPECT_FALSE(modem.Start(options, &device, &error));
    EXPECT_TRUE(device.empty());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace kavel
