// Which rig to control: what --rig, --rig-port and --rig-speed name, as hamlib takes it.
#pragma once

#include <string>

namespace kavel {

struct RigChoice {
  int model = 0;     // hamlib's model number; 0: no rig
  std::string port;  // a serial device, or HOST:PORT of rigctld; empty: the model's own
  int speed = 0;     // serial bit/s; 0: the model's own
};

// hamlib's model for a rig behind rigctld, and the address rigctld listens on.
inline constexpr int kRigctldModel = 2;
inline constexpr const char* kRigctldAddress = "localhost:4532";

}  // namespace kavel
