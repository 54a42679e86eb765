// The OpenXR session's state machine through the Khronos loader and the test runtime, on an EGL
// context of SDL's offscreen driver: begin on ready, end on stopping, quit on exiting, a new
// session after a loss, and no runtime at all.
#include <epoxy/egl.h>

#define XR_USE_PLATFORM_EGL
#define XR_USE_GRAPHICS_API_OPENGL
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/Log.h"
#include "host/xr/OpenXrSession.h"

namespace eva {
namespace {

namespace fs = std::filesystem;

// Runs a real session against the test runtime. A test calls Script to choose the events, then
// Open, then alternates Frame, which advances the runtime's script, with Poll, which lets the
// session react; the captured log shows the states passed through.
class OpenXrSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XR_RUNTIME_JSON", EVA_XR_TEST_RUNTIME_JSON, 1);
    // Environment changes outlive a test, so a script left by an earlier test in the same process
    // is removed here.
    unsetenv("XR_TEST_RUNTIME_SCRIPT");
    unsetenv("XR_ENABLE_API_LAYERS");
    ASSERT_TRUE(GlContext()) << SDL_GetError();
    // The EGL calls below return the calling thread's current display and context, so GlContext
    // has to succeed first.
    binding.type = XR_TYPE_GRAPHICS_BINDING_EGL_MNDX;
    binding.getProcAddress = eglGetProcAddress;
    binding.display = eglGetCurrentDisplay();
    binding.context = eglGetCurrentContext();
    log.SetStream(nullptr);
    log.SetCapture(true);
  }
  // Ends the session while the log and the binding it was given still exist.
  void TearDown() override { xr.reset(); }

  // One GL context for the process, never closed: the GL driver stays loaded, as in the game.
  static bool GlContext() {
    // The static runs the setup once, at the first call; a failure is remembered too, so later
    // tests fail the same check without a retry.
    static const bool ok = [] {
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
      SDL_Window* window =
          SDL_CreateWindow("xr", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
      return window && SDL_GL_CreateContext(window) != nullptr;
    }();
    return ok;
  }

  // Call it before Open: the path reaches the runtime through the environment.
  void Script(const std::string& json) {
    // One file per test: ctest runs the tests of this program as parallel processes.
    const fs::path path =
        fs::path(::testing::TempDir()) /
        (std::string("openxr-session-") +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream(path) << json;
    setenv("XR_TEST_RUNTIME_SCRIPT", path.c_str(), 1);
  }

  void Open() {
    std::string problem;
    xr = OpenXrSession::Create(log, problem, {"XR_MNDX_egl_enable"});
    ASSERT_NE(xr, nullptr) << problem;
    // The binding is a fixture member declared before xr, so the pointer stays valid for as long
    // as the session lives.
    ASSERT_TRUE(xr->Start(&binding));
  }

  // One empty frame of the running session (what the frame loop will do).
  void Frame() {
    // Read anew for each frame, because a loss sets the handle to 0 and a later Poll creates
    // another session.
    XrSession s = reinterpret_cast<XrSession>(xr->SessionHandle());
    XrFrameState state{XR_TYPE_FRAME_STATE, nullptr, 0, 0, XR_FALSE};
    // OpenXR requires wait, begin, end in this order, and the end call needs the display time
    // predicted by the wait.
    ASSERT_TRUE(XR_SUCCEEDED(xrWaitFrame(s, nullptr, &state)));
    ASSERT_TRUE(XR_SUCCEEDED(xrBeginFrame(s, nullptr)));
    // Zero layers with a null list is a valid frame that shows nothing.
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO,           nullptr, state.predictedDisplayTime,
                       XR_ENVIRONMENT_BLEND_MODE_OPAQUE, 0,       nullptr};
    ASSERT_TRUE(XR_SUCCEEDED(xrEndFrame(s, &end)));
  }

  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const auto& l : log.Lines()) out.push_back(l.text);
    return out;
  }

  XrGraphicsBindingEGLMNDX binding{};
  EngineLog log;
  std::unique_ptr<OpenXrSession> xr;
};

TEST_F(OpenXrSessionTest, BeginsWhenReadyAndQuitsWhenTheRuntimeEndsTheSession) {
  Script(R"({"events": [{"frame": 2, "session": "focus-lost"}, {"frame": 3, "session": "exit"}]})");
  Open();
  // This one Poll brings the session up to focused before any frame is submitted.
  xr->Poll();
  EXPECT_TRUE(xr->Running());
  EXPECT_TRUE(xr->Focused());
  Frame();
  Frame();
  // Two frames are done, so the focus-lost event of frame 2 is waiting; the exit of frame 3 is
  // not.
  xr->Poll();
  EXPECT_EQ(xr->StateName(), "visible");
  EXPECT_FALSE(xr->Focused());
  Frame();
  xr->Poll();
  EXPECT_TRUE(xr->QuitRequested());
  EXPECT_FALSE(xr->Running());
  // The first five lines come from opening, the sixth from losing focus, and the last four from
  // the single Poll after the exit event.
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"openxr: session idle", "openxr: session ready",
                                      "openxr: session synchronized", "openxr: session visible",
                                      "openxr: session focused", "openxr: session visible",
                                      "openxr: session synchronized", "openxr: session stopping",
                                      "openxr: session idle", "openxr: session exiting"}));
}

TEST_F(OpenXrSessionTest, ALostSessionIsCreatedAgainAndBegins) {
  Script(R"({"events": [{"frame": 2, "session": "loss-pending"}]})");
  Open();
  xr->Poll();
  Frame();
  Frame();
  xr->Poll();
  // The first Poll only drops the lost session; the next one creates and begins its successor, so
  // no Frame may run in between.
  EXPECT_EQ(xr->SessionHandle(), 0u);
  EXPECT_FALSE(xr->Running());
  xr->Poll();
  EXPECT_TRUE(xr->Running());
  EXPECT_TRUE(xr->Focused());
  EXPECT_FALSE(xr->QuitRequested());
  const auto lines = Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "openxr: session loss pending"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "openxr: session created again after the loss"),
            lines.end());
}

TEST_F(OpenXrSessionTest, WithoutARuntimeThereIsNoSessionAndAReason) {
  // Replaces the manifest path chosen in SetUp, which sets it back for the next test.
  setenv("XR_RUNTIME_JSON", (fs::path(::testing::TempDir()) / "no-runtime.json").c_str(), 1);
  setenv("XR_LOADER_DEBUG", "none", 1);
  std::string problem;
  EXPECT_EQ(OpenXrSession::Create(log, problem), nullptr);
  EXPECT_EQ(problem, "no OpenXR runtime: the loader cannot use XR_RUNTIME_JSON=" +
                         (fs::path(::testing::TempDir()) / "no-runtime.json").string());
}

}  // namespace
}  // namespace eva
