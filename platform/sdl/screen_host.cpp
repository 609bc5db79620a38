// Screen hosts (headless only, until the window lands).
#include "platform/sdl/screen_host.h"

#include "platform/framebuffer.h"

namespace kavel {

namespace {

class HeadlessHost : public TerminalHost {
 public:
  explicit HeadlessHost(Keyboard* keyboard) : keyboard_(keyboard) {}
  bool OpenGraphics(std::string*) override {
    PlatformServices& p = Platform();
    p.graphics = &screen_;
    p.text = &screen_;
    p.keyboard = keyboard_;
    return true;
  }
  void CloseGraphics() override {}

 private:
  Framebuffer screen_;
  Keyboard* keyboard_;
};

}  // namespace

std::unique_ptr<TerminalHost> MakeScreenHost(const Options&, Keyboard* scripted) {
  return std::make_unique<HeadlessHost>(scripted);
}

}  // namespace kavel
