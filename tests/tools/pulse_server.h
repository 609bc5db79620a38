// A PulseAudio daemon of a test's own, for the tests that meet the sound server as a
// user's machine has it: on a private socket in the test's own directory (so tests
// run side by side), with null sinks. "Radio Out" is a sink; its monitor, remapped
// as the source "Radio In", carries what is played there back as capture. The
// default sink and source belong to two other sinks. A test may kill the daemon and
// start it again on the same socket, as a user's session restarts its server.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/child_process.h"

namespace kavel {

// The daemon's program, or empty when it is not installed.
inline std::string FindPulseAudio() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/pulseaudio";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

inline bool Accepts(const std::string& socket_path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// A PulseAudio daemon in dir, on its own socket, with no system service, session
// bus or real-time scheduling. Runs as root too (it warns and carries on).
class PulseServer {
 public:
  ~PulseServer() { Stop(); }

  // False with the daemon's own words when it cannot start.
  bool Start(const std::string& dir, std::string* why) {
    const std::string program = FindPulseAudio();
    if (program.empty()) {
      *why = "pulseaudio is not installed (scripts/install-deps.sh installs it)";
      return false;
    }
    socket_ = dir + "/run/native";
    std::filesystem::create_directories(dir + "/run");
    std::filesystem::create_directories(dir + "/state");
    std::ofstream(dir + "/pulse.pa")
        << "load-module module-null-sink sink_name=other_out"
           " sink_properties=\"device.description='Other Out'\"\n"
           "load-module module-null-sink sink_name=silent"
           " sink_properties=\"device.description='Silent'\"\n"
           "load-module module-null-sink sink_name=radio_out"
           " sink_properties=\"device.description='Radio Out'\"\n"
           "load-module module-remap-source source_name=radio_in master=radio_out.monitor"
           " source_properties=\"device.description='Radio In'\"\n"
           "set-default-sink other_out\n"
           "set-default-source silent.monitor\n"
           // Last: once the socket answers, the devices are there.
           "load-module module-native-protocol-unix auth-anonymous=1 socket="
        << socket_ << "\n";
    daemon_ = Spawn(
        dir,
        {program, "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
         "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--log-target=stderr", "-F",
         dir + "/pulse.pa"},
        {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir + "/run", "PULSE_RUNTIME_PATH=" + dir + "/run",
         "PULSE_STATE_PATH=" + dir + "/state", "DBUS_SESSION_BUS_ADDRESS=disabled:", "DISPLAY="});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Accepts(socket_)) {
      int status = 0;
      if (::waitpid(daemon_.pid, &status, WNOHANG) == daemon_.pid ||
          std::chrono::steady_clock::now() > end) {
        *why = "pulseaudio did not start: " + ReadOutput(daemon_, "", 1000);
        if (daemon_.pid > 0 && ::kill(daemon_.pid, 0) == 0) Stop();
        daemon_ = Child{};
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  void Stop() {
    if (daemon_.pid <= 0) return;
    ::kill(daemon_.pid, SIGTERM);
    if (Wait(daemon_, 10000) < 0) ADD_FAILURE() << "pulseaudio had to be killed";
    daemon_ = Child{};
  }

  // Ends the daemon at once, as a crash would: no client is told goodbye.
  void Kill() {
    if (daemon_.pid <= 0) return;
    ::kill(daemon_.pid, SIGKILL);
    Wait(daemon_, 10000);
    daemon_ = Child{};
  }

  // The socket a client names in PULSE_SERVER (with "unix:" before it).
  const std::string& socket_path() const { return socket_; }

  // What a client sets to use this daemon.
  std::vector<std::string> ClientEnvironment() const {
    return {"PULSE_SERVER=unix:" + socket_, "SDL_AUDIODRIVER=pulseaudio",
            // libpulse keeps a few small allocations until the process ends, and
            // its rings are out of the thread checker's sight.
            "LSAN_OPTIONS=suppressions=" + std::string(KAVEL_SOURCE_DIR) +
                "/tests/tools/pulse_lsan.supp:print_suppressions=0",
            "TSAN_OPTIONS=halt_on_error=1:suppressions=" + std::string(KAVEL_SOURCE_DIR) +
                "/tests/tools/pulse_tsan.supp:print_suppressions=0"};
  }

 private:
  std::string socket_;
  Child daemon_;
};

}  // namespace kavel
