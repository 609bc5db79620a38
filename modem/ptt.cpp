// Push-to-talk through a serial control line.
#include "modem/ptt.h"

#include "rig/rig_control.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/quote.h"

namespace kavel {

namespace {

// Carries carrier changes to one owned sink, which either switches a modem-control bit by ioctl or
// passes a request to a rig link. Open parses the option, opens the line and hands it to Attach;
// Follow then decides when Key drives the sink. With no sink attached, Follow and Close leave the
// transmitter alone.
class SerialControlLine : public PttSink {
 public:
  SerialControlLine(int fd, int bit) : fd_(fd), bit_(bit) {}
  ~SerialControlLine() override {
    // Comes before the close because the ioctl needs the descriptor still open.
    Set(false);
    ::close(fd_);
  }
  int Set(bool raised) override {
    int bits = bit_;
    return ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 0 : errno;
  }

 private:
  int fd_;
  int bit_;
};

}  // namespace

std::unique_ptr<PttSink> OpenSerialControlLine(const std::string& device, bool use_rts,
                                               std::string* error) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error =
        "cannot open push-to-talk port " + QuoteForMessage(device) + ": " + std::strerror(errno);
    return nullptr;
  }
  // The kernel has just raised both lines; an interface may key on either, so both
  // come down before anything else, whichever one keys this radio.
  int both = TIOCM_RTS | TIOCM_DTR;
  ioctl(fd, TIOCMBIC, &both);
  // The object owns fd from here, so the failure return below also closes it.
  auto line = std::make_unique<SerialControlLine>(fd, use_rts ? TIOCM_RTS : TIOCM_DTR);
  if (const int e = line->Set(false); e != 0) {
    *error = "push-to-talk port " + QuoteForMessage(device) + " has no " +
             (use_rts ? "RTS" : "DTR") + " line: " + std::strerror(e);
    return nullptr;
  }
  return line;
}

PushToTalk::~PushToTalk() { Close(); }

bool PushToTalk::Open(const std::string& option, std::string* error) {
  std::string device;
  bool use_rts = true;
  if (!ParsePttOption(option, &device, &use_rts, error)) return false;
  std::unique_ptr<PttSink> line = OpenSerialControlLine(device, use_rts, error);
  if (!line) return false;
  Attach(std::move(line));
  return true;
}

namespace {

class CatPtt : public PttSink {
 public:
  explicit CatPtt(RigLink* link) : link_(link) {}
  int Set(bool keyed) override {
    link_->RequestPtt(keyed);
    return 0;
  }

 private:
  // Not owned: the link must outlive the sink, which calls it again when PushToTalk closes.
  RigLink* link_;
};

}  // namespace

std::unique_ptr<PttSink> MakeCatPtt(RigLink* link) { return std::make_unique<CatPtt>(link); }

void PushToTalk::Attach(std::unique_ptr<PttSink> line) {
  Close();
  line_ = std::move(line);
  keyed_ = false;
  holding_ = false;
  if (line_->Set(false) != 0) ++failures_;
}

void PushToTalk::Key(bool on) {
  if (line_->Set(on) != 0) {
    ++failures_;
    // A release that failed is tried again on the next call.
    if (!on) return;
  }
  // Set even when keying failed, so Follow does not retry on each call and the release is still
  // sent.
  keyed_ = on;
}

void PushToTalk::Follow(bool carrier_on, size_t queued, size_t elapsed) {
  if (!line_) return;
  if (carrier_on) {
    holding_ = false;
    if (!keyed_) Key(true);
    return;
  }
  if (!keyed_) return;
  if (!holding_) {
    holding_ = true;
    hold_left_ = HoldFor(queued);
  } else {
    // Clamped because the count is unsigned: with 1200 left, an elapsed of 1000 leaves 200, and a
    // further 256 takes only those 200.
    hold_left_ -= std::min(hold_left_, elapsed);
  }
  if (hold_left_ == 0) {
    Key(false);
    // After a failed release keyed_ is still true, so the hold stays on with nothing left and the
    // next carrier-off call tries again.
    holding_ = keyed_;
  }
}

void PushToTalk::Close() {
  holding_ = false;
  if (!line_) return;
  if (line_->Set(false) != 0) ++failures_;
  keyed_ = false;
  line_.reset();
}

}  // namespace kavel
