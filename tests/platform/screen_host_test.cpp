// The screen hosts: keys from the script and the window merged without splitting an
// extended key, a real SDL2 window (on SDL's dummy video driver, so no display is
// needed) that gives the terminal its screen, turns its close button into a stop request and
// presents only changed frames, and a clear refusal when no window can be opened.
#include "platform/sdl/screen_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/framebuffer.h"
#include "platform/scripted_keyboard.h"
#include "platform/sdl/sdl_window.h"
#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> ReadAll(Keyboard* k) {
  std::vector<uint8_t> codes;
  while (k->KeyPressed()) codes.push_back(k->ReadKey());
  return codes;
}

TEST(MergedKeyboardTest, ScriptFirstAndExtendedKeysStayWhole) {
  testing::FakeKeyboard script;
  std::deque<uint8_t> window;
  int pumps = 0;
  MergedKeyboard keys(&script, &window, [&] { ++pumps; });
  EXPECT_FALSE(keys.KeyPressed());
  EXPECT_GT(pumps, 0) << "an empty window queue is refilled from the window";

  script.Type('a');
  window = {'b', 0, 68};
  EXPECT_EQ(keys.ReadKey(), 'a');
  EXPECT_EQ(keys.ReadKey(), 'b');
  EXPECT_EQ(keys.ReadKey(), 0);
  script.Extended(59);  // the script becomes ready between the window's 0 and its code
  EXPECT_EQ(keys.ReadKey(), 68) << "the code after a 0 comes from the same source";
  EXPECT_EQ(ReadAll(&keys), (std::vector<uint8_t>{0, 59}));
  EXPECT_EQ(keys.ReadKey(), 0) << "nothing waiting";
}

class WindowTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  // SDL's dummy driver needs no display; without one in reach SDL also leaves the
  // desktop bus alone, whose library keeps a buffer to the end of the process.
  void SetUp() override {
    for (Saved& s : saved_) {
      const char* v = std::getenv(s.name);
      s.had = v != nullptr;
      s.value = v ? v : "";
      unsetenv(s.name);
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  }
  void TearDown() override {
    for (const Saved& s : saved_) {
      if (s.had) {
        setenv(s.name, s.value.c_str(), 1);
      } else {
        unsetenv(s.name);
      }
    }
  }

 private:
  struct Saved {
    const char* name;
    bool had = false;
    std::string value;
  };
  Saved saved_[3] = {
      {"DISPLAY", false, ""}, {"WAYLAND_DISPLAY", false, ""}, {"SDL_VIDEODRIVER", false, ""}};
};

TEST_F(WindowTest, WholeScaleIsTheLargestFactorThatFits) {
  struct Case {
    int w, h, scale;
  };
  constexpr Case kCases[] = {{1920, 1050, 2}, {1600, 1200, 2}, {1280, 960, 2}, {1024, 768, 1},
                             {600, 400, 1},   {3840, 2100, 4}, {1920, 1440, 3}};
  for (const Case& c : kCases) EXPECT_EQ(WholeScale(c.w, c.h), c.scale) << c.w << "x" << c.h;
}

TEST_F(WindowTest, PresentsOnlyChangedFramesAtMostSixtyASecond) {
  Framebuffer fb;
  testing::FakeSteadyClock clock;
  SdlWindow window(&clock);
  std::string error;
  ASSERT_TRUE(window.Open("Kavel", &error)) << error;
  window.Present(fb);
  EXPECT_EQ(window.Frames(), 1u);
  clock.Advance(20ms);
  window.Present(fb);
  EXPECT_EQ(window.Frames(), 1u) << "unchanged";
  fb.SetColor(15);
  fb.Line(0, 0, 10, 0);
  clock.Advance(20ms);
  window.Present(fb);
  window.Present(fb);
  EXPECT_EQ(window.Frames(), 2u) << "once for one change";
  fb.Line(0, 1, 10, 1);
  clock.Advance(20ms);
  window.Present(fb);
  EXPECT_EQ(window.Frames(), 3u);
  // A change within a 60th of a second of the last frame waits for the next pass
  // after it.
  fb.Line(0, 2, 10, 2);
  clock.Advance(16ms);
  window.Present(fb);
  EXPECT_EQ(window.Frames(), 3u) << "too soon after the last frame";
  clock.Advance(1ms);
  window.Present(fb);
  EXPECT_EQ(window.Frames(), 4u) << "shown once due";
}

TEST_F(WindowTest, WindowShowsTheFramebufferScaledAfterPartialFrames) {
  Framebuffer fb;
  testing::FakeSteadyClock clock;
  SdlWindow window(&clock);
  std::string error;
  ASSERT_TRUE(window.Open("Kavel", &error)) << error;
  fb.SetBkColor(1);
  fb.SetColor(14);
  fb.Circle(72, 440, 30);
  window.Present(fb);
  // Later frames change a few rows only: a received character, a line, a scroll.
  for (const char* text : {"CQ", "de", "PA3XYZ"}) {
    clock.Advance(20ms);
    for (const char* c = text; *c != '\0'; ++c) fb.WriteChar(static_cast<uint8_t>(*c));
    fb.WriteChar(13);
    fb.WriteChar(10);
    fb.SetColor(12);
    fb.OutTextXY(350, 445, text);
    window.Present(fb);
  }
  clock.Advance(20ms);
  fb.ScrollUp();
  window.Present(fb);

  SDL_Surface* surface = SDL_GetWindowSurface(window.Handle());
  ASSERT_NE(surface, nullptr);
  const int scale = WholeScale(surface->w, surface->h);
  const int left = (surface->w - kScreenWidth * scale) / 2;
  const int top = (surface->h - kScreenHeight * scale) / 2;
  ASSERT_EQ(surface->format->BytesPerPixel, 4);
  int wrong = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const uint32_t rgb = kPalette[fb.ShownColourAt(x, y)];
      const uint32_t want = SDL_MapRGB(surface->format, rgb >> 16, (rgb >> 8) & 255, rgb & 255);
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
          const auto* row = static_cast<const uint8_t*>(surface->pixels) +
                            (top + y * scale + dy) * surface->pitch;
          const uint32_t got = reinterpret_cast<const uint32_t*>(row)[left + x * scale + dx];
          if (got != want) ++wrong;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A side panel like the band view: a band of rows that scrolls and rows drawn
// elsewhere, noted in its change log as it draws them.
class ScrollingPanel : public SidePanel {
 public:
  static constexpr int kWidth = 320;
  static constexpr PanelRows kBand{16, 256};

  ScrollingPanel() : pixels_(static_cast<size_t>(kWidth) * kScreenHeight, 0) {}
  int width() const override { return kWidth; }
  bool Update() override { return log_.Pending(); }
  const uint32_t* pixels() const override { return pixels_.data(); }
  void TakeChange(PanelChange* change) override { log_.Take(change); }

  // A new line at the top of the band, the rest moved down.
  void Scroll(int rows) {
    for (int y = kBand.end - 1; y >= kBand.first; --y) {
      for (int x = 0; x < kWidth; ++x)
        At(x, y) = y - rows >= kBand.first ? At(x, y - rows) : Colour(x, y);
    }
    log_.Scrolled(kBand, rows);
  }
  void Draw(int first, int end) {
    for (int y = first; y < end; ++y) {
      for (int x = 0; x < kWidth; ++x) At(x, y) = Colour(x, y);
    }
    log_.Drew(first, end);
  }

 private:
  uint32_t& At(int x, int y) { return pixels_[static_cast<size_t>(y) * kWidth + x]; }
  uint32_t Colour(int x, int y) {
    return (0x10101u * static_cast<uint32_t>(x + 3 * y) + ++drawn_ * 0x51) & 0xFFFFFF;
  }

  std::vector<uint32_t> pixels_;
  PanelChangeLog log_{kScreenHeight};
  uint32_t drawn_ = 0;
};

// Pixels of the window's surface that do not show the side panel scaled.
int SidePixelsWrong(SdlWindow* window, const ScrollingPanel& panel) {
  SDL_Surface* surface = SDL_GetWindowSurface(window->Handle());
  const int width = kScreenWidth + panel.width();
  const int scale = WholeScale(surface->w, surface->h, width);
  const int left = (surface->w - width * scale) / 2 + kScreenWidth * scale;
  const int top = (surface->h - kScreenHeight * scale) / 2;
  int wrong = 0;
  for (int y = 0; y < kScreenHeight * scale; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(
        static_cast<const uint8_t*>(surface->pixels) + (top + y) * surface->pitch);
    for (int x = 0; x < panel.width() * scale; ++x) {
      const uint32_t rgb = panel.pixels()[(y / scale) * panel.width() + x / scale];
      if (row[left + x] != SDL_MapRGB(surface->format, rgb >> 16, (rgb >> 8) & 255, rgb & 255))
        ++wrong;
    }
  }
  return wrong;
}

TEST_F(WindowTest, SidePanelShownFromItsScrollsAndRowsAtEveryScale) {
  Framebuffer fb;
  testing::FakeSteadyClock clock;
  SdlWindow window(&clock);
  ScrollingPanel panel;
  std::string error;
  ASSERT_TRUE(window.Open("Kavel", &error, panel.width())) << error;
  ASSERT_EQ(SDL_GetWindowSurface(window.Handle())->format->BytesPerPixel, 4);
  panel.Draw(0, kScreenHeight);
  window.Present(fb, &panel);
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    SDL_SetWindowSize(window.Handle(), (kScreenWidth + panel.width()) * scale,
                      kScreenHeight * scale);
    std::deque<uint8_t> keys;
    window.PumpEvents(&keys);
    // One line a frame, several lines and rows between frames, a scroll as tall as
    // the band, rows below the band alone.
    const int kLines[] = {1, 1, 3, 0, 2, 300, 1};
    for (int lines : kLines) {
      clock.Advance(20ms);
      if (lines > 0)
        panel.Scroll(std::min(lines, ScrollingPanel::kBand.end - ScrollingPanel::kBand.first));
      panel.Draw(300 + lines, 310 + lines);
      if (lines == 3) panel.Draw(40, 42);  // inside the band, after its scroll
      const uint64_t frames = window.Frames();
      window.Present(fb, &panel);
      EXPECT_EQ(window.Frames(), frames + 1);
      ASSERT_EQ(SidePixelsWrong(&window, panel), 0) << "after " << lines << " lines";
    }
  }
}

TEST_F(WindowTest, HostInstallsTheScreenTakesKeysAndStopsOnClose) {
  ScreenOptions options;
  ScriptedKeyboard script;
  std::string error;
  ASSERT_TRUE(script.Load("x", &error));
  {
    std::unique_ptr<ScreenHost> host = MakeScreenHost(options, &script, &idle, &stop);
    Idle* window_idle = host->idle();
    EXPECT_NE(window_idle, &idle) << "the window's idle wait is in place before any thread runs";
    ASSERT_TRUE(host->OpenGraphics(&error)) << error;
    ASSERT_NE(host->graphics(), nullptr);
    ASSERT_NE(host->keyboard(), nullptr);
    ASSERT_NE(host->keyboard(), &keyboard);
    host->graphics()->SetColor(15);
    host->graphics()->OutTextXY(0, 0, "A");
    host->idle()->Present();

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_F10;
    key.key.keysym.scancode = SDL_SCANCODE_F10;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    host->idle()->Wait(1);
    EXPECT_EQ(ReadAll(host->keyboard()), (std::vector<uint8_t>{'x', 0, 68}));

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    EXPECT_FALSE(stop.load());
    host->idle()->Wait(1);
    EXPECT_TRUE(stop.load());
    // The window sleeps in SDL's event wait, and a sample arriving on the reader's
    // thread ends that sleep at once.
    stop = false;
    std::thread reader([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      host->idle()->Wake();
    });
    const auto start = std::chrono::steady_clock::now();
    host->idle()->Wait(5000);
    const auto slept = std::chrono::steady_clock::now() - start;
    reader.join();
    EXPECT_LT(slept, std::chrono::seconds(2)) << "woken, not timed out";
    host->CloseGraphics();
    host->CloseGraphics();  // safe twice
  }
}

TEST_F(WindowTest, SameScreenshotWindowedAndHeadless) {
  const std::string dir = ::testing::TempDir();
  std::vector<uint8_t> shots[2];
  for (bool headless : {true, false}) {
    ScreenOptions options;
    options.headless = headless;
    options.screenshot = dir + (headless ? "kavel-headless.png" : "kavel-window.png");
    ScriptedKeyboard script;
    std::unique_ptr<ScreenHost> host = MakeScreenHost(options, &script, &idle, &stop);
    std::string error;
    ASSERT_TRUE(host->OpenGraphics(&error)) << error;
    host->graphics()->SetBkColor(1);
    host->graphics()->SetColor(14);
    host->graphics()->Circle(100, 100, 30);
    host->text()->WriteChar('K');
    host->CloseGraphics();
    std::ifstream in(options.screenshot, std::ios::binary);
    shots[headless].assign(std::istreambuf_iterator<char>(in), {});
    std::remove(options.screenshot.c_str());
  }
  ASSERT_FALSE(shots[0].empty());
  EXPECT_EQ(shots[0], shots[1]);
}

// The run has ended by then: a screenshot that cannot be written is said, not fatal.
TEST_F(WindowTest, AScreenshotThatCannotBeWrittenIsSaidOnce) {
  RecordedDiagnostics said;
  ScreenOptions options;
  options.headless = true;
  options.screenshot = "/no-such-dir/kavel.png";
  options.diagnostics = &said;
  ScriptedKeyboard script;
  std::unique_ptr<ScreenHost> host = MakeScreenHost(options, &script, &idle, &stop);
  std::string error;
  ASSERT_TRUE(host->OpenGraphics(&error)) << error;
  host->CloseGraphics();
  host->CloseGraphics();
  const std::vector<std::string> lines = said.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/no-such-dir/kavel.png"), std::string::npos) << lines[0];
}

TEST_F(WindowTest, NoWindowIsARefusalThatNamesHeadless) {
  // A driver that does not exist, and no display server at all (the fixture hides
  // any): SDL would fall back to an invisible window, which must not pass for one.
  for (const char* driver : {"no-such-driver", ""}) {
    SCOPED_TRACE(driver);
    if (*driver) {
      setenv("SDL_VIDEODRIVER", driver, 1);
    } else {
      unsetenv("SDL_VIDEODRIVER");
    }
    ScreenOptions options;
    ScriptedKeyboard script;
    std::unique_ptr<ScreenHost> host = MakeScreenHost(options, &script, &idle, &stop);
    std::string error;
    EXPECT_FALSE(host->OpenGraphics(&error));
    EXPECT_NE(error.find("--headless"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    host->CloseGraphics();
  }
}

}  // namespace
}  // namespace kavel
