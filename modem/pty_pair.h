// A pseudo-terminal pair for the modem's link: the modem keeps the master end, and
// the terminal (or any program that talks to a serial modem) opens the slave path
// like a port. Both ends start raw, so no line discipline echoes samples back as
// control bytes before the far side has set its own mode. The modem also keeps one
// slave descriptor open, so the master never sees a hang-up while the terminal is
// between closing and reopening the port.
#pragma once

#include <string>

namespace kavel {

class PtyPair {
 public:
  PtyPair() = default;
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  ~PtyPair();

  // Creates the pair; false with a one-line reason.
  bool Open(std::string* error);
  // Closes both ends; safe when not open.
  void Close();

  // The master descriptor, non-blocking; -1 when closed.
  int master() const { return master_; }
  // The slave end the modem holds itself (never read from).
  int held_slave() const { return slave_; }
  // The path the far side opens, e.g. /dev/pts/7.
  const std::string& slave_path() const { return slave_path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

}  // namespace kavel
