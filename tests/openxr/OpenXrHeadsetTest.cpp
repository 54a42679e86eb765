// The OpenXR headset backend through the Khronos loader, the core validation layer and the test
// runtime, on the GLX context of the game's SDL window on the test's own Xvfb (XrHarness.h): the
// game's services as `eva play --headset openxr` installs them. Every test fails on any message
// of the validation layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/render/RenderService.h"
#include "host/xr/OpenXrHeadset.h"
#include "host/xr/OpenXrSession.h"
#include "openxr/XrHarness.h"
#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

struct Rgb {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;  // rows top to bottom, 3 bytes a pixel
  const unsigned char* At(int x, int y) const {
    return &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)) *
                   3];
  }
};

Rgb ReadPpm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  Rgb out;
  int most = 0;
  in >> magic >> out.width >> out.height >> most;
  in.get();
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
  in.read(reinterpret_cast<char*>(out.pixels.data()),
          static_cast<std::streamsize>(out.pixels.size()));
  return out;
}

// The mean column of the pixels where `match` holds, or -1 when there are none.
template <typename F>
double MeanColumn(const Rgb& image, F match) {
  double sum = 0.0;
  std::size_t n = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (match(image.At(x, y))) {
        sum += x + 0.5;
        ++n;
      }
  return n == 0 ? -1.0 : sum / static_cast<double>(n);
}

// The horizontal angle (radians, right positive) of a pixel column of a view.
double ColumnAngle(const View& v, double column) {
  const double ndc = column / v.width * 2.0 - 1.0;
  return std::atan((ndc + v.projection[2][0]) / v.projection[0][0]);
}

// A headset scene: the rig at the origin (the stage's floor), the camera on the centre eye, a red
// cube 1 m ahead of the head (a little below its height) and a green one 300 m ahead (a little
// above, so that neither hides the other), both unlit on a black background.
std::string StereoScene(const std::string& headComponents = "") {
  return R"({"objects": [
    {"name": "Player", "id": "player", "components": [{"kind": "CameraRig", "fields":
       {"centerEyeAnchor": "head", "leftHandAnchor": "lefthand", "rightHandAnchor": "righthand"}}],
     "children": [
       {"name": "Head", "id": "head", "components": [{"kind": "Camera", "fields":
          {"backgroundColor": [0, 0, 0, 1], "nearClipPlane": 0.05, "farClipPlane": 1000}})" +
         headComponents + R"(]},
       {"name": "LeftHand", "id": "lefthand"}, {"name": "RightHand", "id": "righthand"}]},
    {"name": "Near", "position": [0, 1.5, 1], "scale": [0.1, 0.1, 0.1], "components": [
      {"kind": "MeshFilter", "fields": {"mesh": "cube"}},
      {"kind": "MeshRenderer", "fields": {"materials": [{"shader": "Unlit/Color", "color": [1, 0, 0, 1]}]}}]},
    {"name": "Far", "position": [0, 31.6, 300], "scale": [30, 30, 1], "components": [
      {"kind": "MeshFilter", "fields": {"mesh": "cube"}},
      {"kind": "MeshRenderer", "fields": {"materials": [{"shader": "Unlit/Color", "color": [0, 1, 0, 1]}]}}]}
  ]})";
}

class OpenXrHeadsetTest : public HostTest {
 protected:
  void SetUp() override {
    EVA_REQUIRE_XR_MACHINE();
    ready = true;
    setenv("XR_RUNTIME_JSON", EVA_XR_TEST_RUNTIME_JSON, 1);
    setenv("XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation", 1);
    setenv("XR_CORE_VALIDATION_EXPORT_TYPE", "text", 1);
    setenv("XR_CORE_VALIDATION_FILE_NAME", (Dir() / "validation.txt").c_str(), 1);
    setenv("XR_TEST_RUNTIME_RECORD", (Dir() / "record.txt").c_str(), 1);
    unsetenv("XR_TEST_RUNTIME_EXTENSIONS");
    unsetenv("XR_TEST_RUNTIME_NO_STAGE");
    unsetenv("XR_TEST_RUNTIME_SCRIPT");
  }
  void TearDown() override {
    if (!ready) return;
    std::ifstream in(Dir() / "validation.txt");
    const std::string messages((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(messages, "") << "the core validation layer reported messages";
  }

  void Script(const std::string& json) {
    std::ofstream(Dir() / "script.json") << json;
    setenv("XR_TEST_RUNTIME_SCRIPT", (Dir() / "script.json").c_str(), 1);
  }
  // The game's services with the OpenXR headset, on a window the size of one eye at `scale`.
  void Start(float scale = 0.25f) {
    GameOptions o;
    o.headset = "openxr";
    o.render = "window";
    o.width = o.height = static_cast<int>(1024 * scale);
    UseServices(o);
    headset = dynamic_cast<OpenXrHeadset*>(engine.FindService<HeadsetRuntime>());
    ASSERT_NE(headset, nullptr) << LogText();
    headset->SetEyeTextureScale(scale);
    render = engine.FindService<RenderService>();
  }
  std::vector<std::string> Record() {
    std::ifstream in(Dir() / "record.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::size_t Recorded(const std::string& line) {
    const auto r = Record();
    return static_cast<std::size_t>(std::count(r.begin(), r.end(), line));
  }
  fs::path Capture(int eye) { return Dir() / ("eye-" + std::to_string(eye) + ".ppm"); }
  std::string CaptureAt(int frame) {
    return R"({"frame": )" + std::to_string(frame) + R"(, "capture": ")" +
           (Dir() / "eye").string() + R"("})";
  }

  bool ready = false;
  OpenXrHeadset* headset = nullptr;
  RenderService* render = nullptr;
};

TEST_F(OpenXrHeadsetTest, ASessionStartsPlaysASceneAndItsExitQuitsTheGame) {
  Script(R"({"events": [{"frame": 30, "session": "exit"}]})");
  Start();
  Load(StereoScene());
  StepFrames(29);
  EXPECT_EQ(headset->Session().StateName(), "focused");
  EXPECT_FALSE(engine.QuitRequested());
  // Both eyes drawn each frame, into the runtime's sRGB swapchains, at the predicted time.
  EXPECT_EQ(render->LastFrame().views.size(), 2u);
  EXPECT_EQ(headset->ColorFormat(), 0x8C43);  // GL_SRGB8_ALPHA8, the runtime's first
  EXPECT_GT(headset->PredictedDisplayTime(), 0);
  StepFrames(2);
  EXPECT_TRUE(engine.QuitRequested());
  EXPECT_EQ(Count("headset: the OpenXR session is exiting; the game quits"), 1u);
  EXPECT_EQ(Recorded("state XR_SESSION_STATE_EXITING"), 1u);
  EXPECT_EQ(Recorded("xrEndFrame"), 30u);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(OpenXrHeadsetTest, TheEyesDifferByTheParallaxOfTheirDistanceAndMatchTheRenderersViews) {
  Script(R"({"events": [)" + CaptureAt(4) + "]}");
  Start();
  Load(StereoScene());
  StepFrames(4);
  ASSERT_TRUE(fs::exists(Capture(1))) << LogText();
  const FrameList frame = render->LastFrame();
  ASSERT_EQ(frame.views.size(), 2u);
  EXPECT_EQ(frame.views[1].drawsOf, 0);  // one culling and batching pass for both eyes
  const auto red = [](const unsigned char* p) { return p[0] > 200 && p[1] < 50; };
  const auto green = [](const unsigned char* p) { return p[1] > 200 && p[0] < 50; };
  double nearAngle[2], farAngle[2], pixel = 0.0;
  for (int e = 0; e < 2; ++e) {
    const Rgb image = ReadPpm(Capture(e));
    const View& v = frame.views[static_cast<std::size_t>(e)].view;
    ASSERT_EQ(image.width, v.width);
    nearAngle[e] = ColumnAngle(v, MeanColumn(image, red));
    farAngle[e] = ColumnAngle(v, MeanColumn(image, green));
    pixel = std::max(pixel, ColumnAngle(v, v.width / 2.0 + 1.0) - ColumnAngle(v, v.width / 2.0));

    // The same view drawn by the renderer into the window matches the eye's image exactly.
    FrameList alone = frame;
    ViewDraws draws = DrawListsOf(frame, frame.views[static_cast<std::size_t>(e)]);
    draws.view = v;
    draws.view.target = 0;
    draws.drawsOf = -1;
    alone.views = {draws};
    alone.width = v.width;
    alone.height = v.height;
    render->Backend().Submit(alone, render->Assets(), true);
    Image window;
    ASSERT_TRUE(render->Backend().ReadPixels(window));
    ASSERT_EQ(window.width, image.width);
    std::size_t differ = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        for (int c = 0; c < 3; ++c)
          differ += image.At(x, y)[c] !=
                    window.rgba[(static_cast<std::size_t>(image.height - 1 - y) * image.width +
                                 static_cast<std::size_t>(x)) *
                                    4 +
                                static_cast<std::size_t>(c)];
    EXPECT_EQ(differ, 0u) << "eye " << e;
  }
  // Seen from eyes 0.064 m apart, the near cube's centre is 2 atan(0.032 / 1) apart; the far one
  // is not apart by as much as a pixel. A mean column is within half a pixel of the centre.
  const double expected = 2.0 * std::atan(0.032 / 1.0);
  EXPECT_NEAR(nearAngle[0] - nearAngle[1], expected, pixel);
  EXPECT_NEAR(farAngle[0] - farAngle[1], 0.0, pixel);
}

TEST_F(OpenXrHeadsetTest, TheScreenFadeCoversBothEyes) {
  Script(R"({"events": [)" + CaptureAt(3) + "]}");
  Start();
  Load(StereoScene(R"(, {"kind": "VRFadeScript", "fields": {"fadeTime": 1000}})"));
  StepFrames(3);
  for (int e = 0; e < 2; ++e) {
    ASSERT_TRUE(fs::exists(Capture(e))) << LogText();
    const Rgb image = ReadPpm(Capture(e));
    // The fade's colour is 0.01 (3 of 255): with alpha a frame short of 1, the red cube shows
    // through by at most a few levels.
    const unsigned char most = *std::max_element(image.pixels.begin(), image.pixels.end());
    EXPECT_LE(most, 4) << "eye " << e;
  }
}

TEST_F(OpenXrHeadsetTest, FocusLostReadsTheControllersAsNothingHeld) {
  Script(R"({"events": [{"frame": 3, "button": "One", "controller": "RightTouch", "action": "down"},
                        {"frame": 5, "session": "focus-lost"}, {"frame": 8, "session": "focus"}]})");
  Start();
  Load(StereoScene());
  StepFrames(4);
  EXPECT_TRUE(headset->Get(RuntimeButton::One, RuntimeController::RightTouch));
  StepFrames(2);
  EXPECT_EQ(headset->Session().StateName(), "visible");
  EXPECT_FALSE(headset->Get(RuntimeButton::One, RuntimeController::RightTouch));
  EXPECT_EQ(render->LastFrame().views.size(), 2u);  // visible: the eyes are still drawn
  StepFrames(3);
  EXPECT_EQ(headset->Session().StateName(), "focused");
  EXPECT_TRUE(headset->Get(RuntimeButton::One, RuntimeController::RightTouch));
}

TEST_F(OpenXrHeadsetTest, ALostSessionRecoversWithNewSwapchains) {
  Script(R"({"events": [{"frame": 5, "session": "loss-pending"}]})");
  Start(0.25f);
  Load(StereoScene());
  StepFrames(20);
  EXPECT_EQ(Count("openxr: session loss pending"), 1u);
  EXPECT_EQ(Count("headset: tracking and swapchains made again for the new session"), 1u);
  EXPECT_EQ(headset->Session().StateName(), "focused");
  EXPECT_EQ(Recorded("xrCreateSession"), 2u);
  // Two at start-up, two at the scale, two for the new session.
  EXPECT_EQ(Recorded("xrCreateSwapchain"), 6u);
  EXPECT_EQ(render->LastFrame().views.size(), 2u);
  EXPECT_EQ(render->LastFrame().views[0].view.width, 256);
  EXPECT_FALSE(engine.QuitRequested());
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(OpenXrHeadsetTest, DisplaySettingsAreRequestedOnceAndReported) {
  Start(0.5f);
  Load(StereoScene());
  StepFrames(1);  // the swapchains at the new scale
  headset->SetDisplayFrequency(90.0f);
  headset->SetFoveation(FoveationLevel::High);
  StepFrames(3);
  headset->SetDisplayFrequency(90.0f);  // asked again: nothing new for the runtime
  headset->SetFoveation(FoveationLevel::High);
  StepFrames(3);
  EXPECT_EQ(headset->DisplayFrequency(), 90.0f);
  EXPECT_EQ(headset->AvailableDisplayFrequencies(), (std::vector<float>{60.0f, 72.0f, 90.0f}));
  EXPECT_EQ(headset->Foveation(), FoveationLevel::High);
  EXPECT_EQ(headset->CurrentEyeTextureSize(), (EyeTextureSize{512, 512}));
  EXPECT_EQ(headset->DefaultEyeTextureSize(), (EyeTextureSize{1024, 1024}));
  EXPECT_EQ(Recorded("xrRequestDisplayRefreshRateFB"), 1u);
  EXPECT_EQ(Recorded("foveation level 3"), 2u);  // one update per eye's swapchain
  EXPECT_EQ(render->LastFrame().views[0].view.width, 512);
}

TEST_F(OpenXrHeadsetTest, WithoutTheExtensionsTheGettersKeepTheRuntimesValues) {
  setenv("XR_TEST_RUNTIME_EXTENSIONS", "XR_KHR_opengl_enable", 1);
  Start();
  Load(StereoScene());
  StepFrames(2);
  headset->SetDisplayFrequency(90.0f);
  headset->SetFoveation(FoveationLevel::High);
  StepFrames(2);
  // The runtime's own rate: one frame per predicted display period, in whole nanoseconds (72^2 Hz
  // x 1 ns = 5e-6 Hz off at most), as a float (steps of 8e-6 near 72).
  EXPECT_NEAR(headset->DisplayFrequency(), 72.0f, 5.2e-6f + 7.7e-6f);
  EXPECT_EQ(headset->AvailableDisplayFrequencies().size(), 1u);
  EXPECT_EQ(headset->Foveation(), FoveationLevel::Off);
  EXPECT_EQ(Recorded("xrRequestDisplayRefreshRateFB"), 0u);
  EXPECT_EQ(engine.Log().CountContaining(LogLevel::Info, "cannot change the refresh rate"), 1u);
  EXPECT_EQ(engine.Log().CountContaining(LogLevel::Info, "has no foveated rendering"), 1u);
}

TEST_F(OpenXrHeadsetTest, WithoutAStageTheHeadIsTrackedInTheLocalSpace) {
  setenv("XR_TEST_RUNTIME_NO_STAGE", "1", 1);
  Script(
      R"({"events": [{"frame": 1, "pose": "head", "position": [0.5, 1.2, 0], "rotation": [0, 0, 0]}]})");
  Start();
  Load(StereoScene());
  StepFrames(3);
  unsetenv("XR_TEST_RUNTIME_NO_STAGE");
  EXPECT_EQ(Count("headset: the OpenXR runtime has no stage space; tracking in local space"), 1u);
  EXPECT_EQ(headset->TrackedPose(TrackedNode::Head).position, Vec3(0.5f, 1.2f, 0.0f));
  EXPECT_EQ(render->LastFrame().views.size(), 2u);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(OpenXrHeadsetTest, WithoutARuntimeTheGamePlaysWithTheDesktopStandInAfterOneLine) {
  setenv("XR_RUNTIME_JSON", (Dir() / "no-runtime.json").c_str(), 1);
  GameOptions o;
  o.headset = "openxr";
  o.render = "window";
  o.width = o.height = 64;
  UseServices(o);
  EXPECT_EQ(dynamic_cast<OpenXrHeadset*>(engine.FindService<HeadsetRuntime>()), nullptr);
  EXPECT_EQ(engine.FindService<HeadsetRuntime>()->Type(), HeadsetType::None);
  EXPECT_EQ(Lines(LogLevel::Warning),
            (std::vector<std::string>{
                "headset: no OpenXR headset: no OpenXR runtime: the loader cannot use "
                "XR_RUNTIME_JSON=" +
                (Dir() / "no-runtime.json").string() +
                "; choose a runtime with "
                "XR_RUNTIME_JSON=<its manifest> or make one active "
                "(/etc/xdg/openxr/1/active_runtime.json); playing in the window with the desktop "
                "stand-in"}));
  Load(StereoScene());
  StepFrames(2);
  EXPECT_EQ(engine.FindService<RenderService>()->LastFrame().views.size(), 1u);
}

// The VR level through `eva run --headset openxr`, as CI plays it.
TEST(OpenXrPlay, TheVrLevelPlaysThroughTheTestRuntime) {
  EVA_REQUIRE_XR_MACHINE();
  TempDir dir;
  std::ofstream(dir / "script.json") << R"({"events": [{"frame": 100, "session": "exit"}]})";
  EvaProcess eva({"run", EVA_SOURCE_DIR "/scenes", "--start", "Eva5", "--headset", "openxr",
                  "--frames", "400", "--fail-on-error", "--log-format", "jsonl"},
                 {{"DISPLAY", XrDisplay()},
                  {"XR_RUNTIME_JSON", EVA_XR_TEST_RUNTIME_JSON},
                  {"XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation"},
                  {"XR_CORE_VALIDATION_EXPORT_TYPE", "text"},
                  {"XR_CORE_VALIDATION_FILE_NAME", (dir / "validation.txt").string()},
                  {"XR_TEST_RUNTIME_SCRIPT", (dir / "script.json").string()},
                  {"XR_TEST_RUNTIME_RECORD", (dir / "record.txt").string()}});
  const EvaResult r = eva.Finish(std::chrono::seconds(120));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.Count("headset: the OpenXR session is exiting; the game quits"), 1u) << r.err;
  std::ifstream record(dir / "record.txt");
  std::size_t frames = 0;
  for (std::string l; std::getline(record, l);) frames += l == "xrEndFrame";
  EXPECT_EQ(frames, 100u);
  EXPECT_FALSE(fs::exists(dir / "validation.txt") && fs::file_size(dir / "validation.txt") > 0);
}

}  // namespace
}  // namespace eva::test
