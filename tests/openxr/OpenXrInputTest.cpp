// The OpenXR backend's input through the Khronos loader, the core validation layer and the test
// runtime, on a GLX context of the test's own X server: the Touch bindings of every button, axis
// and pose, the virtual buttons and trigger thresholds, the active controller, focus lost and a
// new session after a loss.
#include <openxr/openxr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <memory>
#include <string>
#include <vector>

#include "host/core/Log.h"
#include "host/xr/OpenXrInput.h"
#include "host/xr/OpenXrSession.h"
#include "openxr/XrHarness.h"

namespace eva::test {
namespace {

using B = RuntimeButton;
using C = RuntimeController;

class OpenXrInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EVA_REQUIRE_XR_MACHINE();
    log.SetStream(nullptr);
    log.SetCapture(true);
  }
  void TearDown() override {
    input.reset();
    xr.reset();
    if (files) {
      EXPECT_EQ(files->ValidationMessages(), "") << "the validation layer wrote";
    }
    if (capturing) {
      // The layer's own errors (a handle it cannot track) go to the standard streams.
      const std::string out = ::testing::internal::GetCapturedStdout();
      const std::string err = ::testing::internal::GetCapturedStderr();
      std::fputs(out.c_str(), stdout);
      std::fputs(err.c_str(), stderr);
      EXPECT_EQ((out + err).find("VALIDATION"), std::string::npos) << out << err;
    }
  }

  void Open(const std::string& script) {
    if (!capturing) {
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      capturing = true;
    }
    files.reset();  // its destructor clears the environment the new one sets
    files = std::make_unique<XrTestFiles>(script);
    std::string problem;
    xr = OpenXrSession::Create(log, problem);
    ASSERT_NE(xr, nullptr) << problem;
    input = OpenXrInput::Create(log, xr->InstanceHandle(), problem);
    ASSERT_NE(input, nullptr) << problem;
    ASSERT_TRUE(xr->Start(XrGlxBinding()));
    Attach();
  }

  void Attach() {
    attached = xr->SessionHandle();
    ASSERT_TRUE(input->Attach(attached)) << (log.Lines().empty() ? "" : log.Lines().back().text);
    XrReferenceSpaceCreateInfo info{};
    info.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO;
    info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
    info.poseInReferenceSpace.orientation.w = 1.0f;
    XrSpace space = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateReferenceSpace(Session(), &info, &space), XR_SUCCESS);
    stage = reinterpret_cast<std::uint64_t>(space);
  }

  XrSession Session() const { return reinterpret_cast<XrSession>(xr->SessionHandle()); }

  // One frame as the backend runs it: events, then wait and begin, the input read at the
  // predicted time, an empty end.
  void Frame() {
    xr->Poll();
    // A lost session is gone after one poll and created again in the next (its handle may be
    // the old one's value).
    if (xr->SessionHandle() == 0) attached = 0;
    if (xr->SessionHandle() != 0 && attached == 0) Attach();
    if (!xr->Running()) {
      input->Sync(xr->SessionHandle(), 0, 0, false);
      return;
    }
    XrFrameState state{};
    state.type = XR_TYPE_FRAME_STATE;
    ASSERT_TRUE(XR_SUCCEEDED(xrWaitFrame(Session(), nullptr, &state)));
    ASSERT_TRUE(XR_SUCCEEDED(xrBeginFrame(Session(), nullptr)));
    input->Sync(xr->SessionHandle(), stage, state.predictedDisplayTime, xr->Focused());
    XrFrameEndInfo end{};
    end.type = XR_TYPE_FRAME_END_INFO;
    end.displayTime = state.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    ASSERT_TRUE(XR_SUCCEEDED(xrEndFrame(Session(), &end)));
  }

  // Held, went down, went up in this frame.
  std::string Edges(B b, C c) const {
    const ControllerState& s = input->Controller(c);
    return std::string(s.Get(b) ? "H" : "-") + (s.GetDown(b) ? "D" : "-") +
           (s.GetUp(b) ? "U" : "-");
  }

  EngineLog log;
  std::unique_ptr<XrTestFiles> files;
  std::unique_ptr<OpenXrSession> xr;
  std::unique_ptr<OpenXrInput> input;
  std::uint64_t attached = 0, stage = 0;
  bool capturing = false;
};

void ExpectPose(const Pose& got, const Pose& want) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got.position[i], want.position[i], 1e-5f) << i;
  // q and -q are the same rotation.
  const float dot = std::abs(glm::dot(got.rotation, want.rotation));
  EXPECT_NEAR(dot, 1.0f, 1e-5f);
}

TEST_F(OpenXrInputTest, TouchControllersThroughTheirBindings) {
  Open(R"({"events": [
    {"frame": 1, "pose": "head", "position": [0, 1.6, 0]},
    {"frame": 1, "pose": "right-hand", "position": [0.2, 1.2, -0.5], "rotation": [0, 90, 0]},
    {"frame": 2, "button": "One", "controller": "RightTouch", "action": "down"},
    {"frame": 2, "axis": "PrimaryIndexTrigger", "controller": "LeftTouch", "value": 0.7},
    {"frame": 2, "stick": "PrimaryThumbstick", "controller": "RightTouch", "value": [1, 0]},
    {"frame": 3, "axis": "PrimaryIndexTrigger", "controller": "LeftTouch", "value": 0.45},
    {"frame": 3, "button": "Two", "controller": "LeftTouch", "action": "tap"},
    {"frame": 3, "axis": "PrimaryHandTrigger", "controller": "RightTouch", "value": 0.25},
    {"frame": 4, "button": "One", "controller": "RightTouch", "action": "up"},
    {"frame": 4, "axis": "PrimaryIndexTrigger", "controller": "LeftTouch", "value": 0.3},
    {"frame": 4, "stick": "PrimaryThumbstick", "controller": "RightTouch", "value": [0.45, 0]},
    {"frame": 4, "button": "PrimaryThumbstick", "controller": "LeftTouch", "action": "down"},
    {"frame": 5, "stick": "PrimaryThumbstick", "controller": "RightTouch", "value": [0.3, -0.6]}
  ]})");
  struct Row {
    const char* rightOne;
    const char* leftTrigger;
    const char* leftTwo;
    const char* rightRight;
    const char* rightDown;
    const char* leftStickClick;
    C active;
  };
  // Frame by frame: the left Two goes down with the right hand trigger leaving its rest (the
  // right hand stays active), the stick click alone makes the left hand active, the right's Down
  // gives it back. The trigger is held from 0.55 and let go under 0.35, the stick's Right from
  // 0.5 and let go under 0.4; the tap of a script lasts the one frame it was synced in.
  const std::vector<Row> want{
      {"---", "---", "---", "---", "---", "---", C::RightTouch},
      {"HD-", "HD-", "---", "HD-", "---", "---", C::RightTouch},
      {"H--", "H--", "HD-", "H--", "---", "---", C::RightTouch},
      {"--U", "--U", "--U", "H--", "---", "HD-", C::LeftTouch},
      {"---", "---", "---", "--U", "HD-", "H--", C::RightTouch},
  };
  for (std::size_t f = 0; f < want.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f + 1));
    Frame();
    EXPECT_EQ(Edges(B::One, C::RightTouch), want[f].rightOne);
    EXPECT_EQ(Edges(B::PrimaryIndexTrigger, C::LeftTouch), want[f].leftTrigger);
    EXPECT_EQ(Edges(B::Two, C::LeftTouch), want[f].leftTwo);
    EXPECT_EQ(Edges(B::Right, C::RightTouch), want[f].rightRight);
    EXPECT_EQ(Edges(B::Down, C::RightTouch), want[f].rightDown);
    EXPECT_EQ(Edges(B::PrimaryThumbstick, C::LeftTouch), want[f].leftStickClick);
    EXPECT_EQ(input->ActiveController(), want[f].active);
    if (f == 2) {
      EXPECT_FLOAT_EQ(input->Controller(C::LeftTouch).Get(RuntimeAxis1D::PrimaryIndexTrigger),
                      0.45f);
      EXPECT_FLOAT_EQ(input->Controller(C::RightTouch).Get(RuntimeAxis1D::PrimaryHandTrigger),
                      0.25f);
      EXPECT_EQ(input->Controller(C::RightTouch).Get(RuntimeAxis2D::PrimaryThumbstick),
                Vec2(1.0f, 0.0f));
      // The same button of the other hand and of the roles no profile binds stays at rest.
      EXPECT_EQ(Edges(B::One, C::LeftTouch), "---");
      EXPECT_EQ(input->Controller(C::RightGo).held, 0u);
      EXPECT_EQ(input->Controller(C::Gamepad).held, 0u);
    }
  }
  // Poses in the engine's axes: OpenXR's -Z forward is the engine's +Z; a turn to the left stays
  // a turn to the left.
  ExpectPose(input->HandPose(TrackedNode::Head), Pose{Vec3(0.0f, 1.6f, 0.0f), Quat(1, 0, 0, 0)});
  ExpectPose(input->HandPose(TrackedNode::RightHand),
             Pose{Vec3(0.2f, 1.2f, 0.5f), QuatFromEuler(Vec3(0.0f, -90.0f, 0.0f))});
  EXPECT_EQ(input->TypeFromProfile(), HeadsetType::OculusRift);
  EXPECT_EQ(input->ProfileOf(0), OpenXrInput::Profile::Touch);
  EXPECT_EQ(input->ProfileOf(2), OpenXrInput::Profile::None);
  const auto& lines = log.Lines();
  std::vector<std::string> texts;
  for (const auto& l : lines) texts.push_back(l.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "openxr: left hand: Touch controller"),
            texts.end());
}

// The runtime's hardware decides the profile, the profile the roles and the headset type.
TEST_F(OpenXrInputTest, TheProfileInUseDecidesTheRolesAndTheHeadsetType) {
  struct Case {
    const char* controllers;
    OpenXrInput::Profile profile;
    HeadsetType type;
    C hand;           // the right hand's role
    C other;          // the left hand's role
    const char* log;  // the line naming the right hand's profile
  };
  const Case cases[] = {
      {"touch", OpenXrInput::Profile::Touch, HeadsetType::OculusRift, C::RightTouch, C::LeftTouch,
       "openxr: right hand: Touch controller"},
      {"simple", OpenXrInput::Profile::Simple, HeadsetType::OculusRift, C::RightTouch, C::LeftTouch,
       "openxr: right hand: simple controller"},
      {"go", OpenXrInput::Profile::Go, HeadsetType::OculusGo, C::RightGo, C::None,
       "openxr: right hand: Go controller"},
  };
  // The trigger clicked (the Go's and the simple controller's trigger is a button), the pad
  // pushed up and clicked, the back button (a Go's Two).
  const std::string script = R"({"events": [
    {"frame": 2, "button": "PrimaryIndexTrigger", "controller": "RightTouch", "action": "down"},
    {"frame": 2, "stick": "PrimaryTouchpad", "controller": "RightTouch", "value": [0, 0.8]},
    {"frame": 2, "button": "PrimaryTouchpad", "controller": "RightTouch", "action": "down"},
    {"frame": 2, "button": "Two", "controller": "RightTouch", "action": "down"}
  ]})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controllers);
    setenv("XR_TEST_RUNTIME_CONTROLLERS", c.controllers, 1);
    input.reset();
    xr.reset();
    Open(script);
    Frame();
    EXPECT_EQ(input->ProfileOf(1), c.profile);
    EXPECT_EQ(input->ProfileOf(0), c.other == C::None ? OpenXrInput::Profile::None : c.profile);
    EXPECT_EQ(input->TypeFromProfile(), c.type);
    EXPECT_EQ(input->ActiveController(), c.hand);
    Frame();
    const ControllerState& s = input->Controller(c.hand);
    EXPECT_TRUE(s.GetDown(B::PrimaryIndexTrigger));
    EXPECT_FLOAT_EQ(s.Get(RuntimeAxis1D::PrimaryIndexTrigger), 1.0f);
    EXPECT_EQ(s.Get(B::Two), c.profile != OpenXrInput::Profile::Simple);  // b, back; no menu
    // The simple controller's select is its trigger and its One.
    if (c.profile == OpenXrInput::Profile::Simple) {
      EXPECT_TRUE(s.GetDown(B::One));
    }
    if (c.profile == OpenXrInput::Profile::Go) {
      EXPECT_EQ(s.Get(RuntimeAxis2D::PrimaryTouchpad), Vec2(0.0f, 0.8f));
      EXPECT_TRUE(s.GetDown(B::Up));
      EXPECT_TRUE(s.GetDown(B::PrimaryTouchpad));
      EXPECT_TRUE(s.GetDown(B::One));  // the pad's click is also the Go's One
      EXPECT_EQ(input->Controller(C::LeftGo).held, 0u);
      EXPECT_EQ(input->Controller(C::RightTouch).held, 0u);
    }
    std::vector<std::string> texts;
    for (const auto& l : log.Lines()) texts.push_back(l.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.log), texts.end());
  }
  unsetenv("XR_TEST_RUNTIME_CONTROLLERS");
}

// A gamepad beside the hands: its buttons, triggers and sticks are the Gamepad's, its d-pad the
// Remote's touch pad (and so its virtual direction buttons).
TEST_F(OpenXrInputTest, AGamepadIsTheGamepadAndItsDpadTheRemote) {
  setenv("XR_TEST_RUNTIME_CONTROLLERS", "touch+gamepad", 1);
  Open(R"({"events": [
    {"frame": 2, "button": "One", "controller": "Gamepad", "action": "down"},
    {"frame": 2, "button": "PrimaryShoulder", "controller": "Gamepad", "action": "down"},
    {"frame": 2, "axis": "PrimaryIndexTrigger", "controller": "Gamepad", "value": 0.8},
    {"frame": 2, "axis": "PrimaryHandTrigger", "controller": "Gamepad", "value": 0.6},
    {"frame": 2, "stick": "PrimaryThumbstick", "controller": "Gamepad", "value": [0, -1]},
    {"frame": 2, "stick": "SecondaryThumbstick", "controller": "Gamepad", "value": [0, 0.7]},
    {"frame": 3, "button": "Up", "controller": "Remote", "action": "down"},
    {"frame": 3, "button": "Left", "controller": "Remote", "action": "down"}
  ]})");
  unsetenv("XR_TEST_RUNTIME_CONTROLLERS");
  Frame();
  EXPECT_EQ(input->ProfileOf(2), OpenXrInput::Profile::Gamepad);
  EXPECT_EQ(input->ActiveController(), C::RightTouch);
  Frame();
  const ControllerState& pad = input->Controller(C::Gamepad);
  EXPECT_EQ(Edges(B::One, C::Gamepad), "HD-");
  EXPECT_EQ(Edges(B::PrimaryShoulder, C::Gamepad), "HD-");
  EXPECT_FLOAT_EQ(pad.Get(RuntimeAxis1D::PrimaryIndexTrigger), 0.8f);  // the right trigger
  EXPECT_FLOAT_EQ(pad.Get(RuntimeAxis1D::PrimaryHandTrigger), 0.6f);   // the left trigger
  EXPECT_EQ(Edges(B::PrimaryIndexTrigger, C::Gamepad), "HD-");
  EXPECT_EQ(Edges(B::Down, C::Gamepad), "HD-");
  EXPECT_EQ(Edges(B::SecondaryThumbstickUp, C::Gamepad), "HD-");
  EXPECT_EQ(input->Controller(C::Remote).held, 0u);
  EXPECT_EQ(input->Controller(C::RightTouch).held, 0u);
  EXPECT_EQ(input->ActiveController(), C::Gamepad);
  Frame();
  EXPECT_EQ(input->Controller(C::Remote).Get(RuntimeAxis2D::PrimaryTouchpad), Vec2(-1.0f, 1.0f));
  EXPECT_EQ(Edges(B::Up, C::Remote), "HD-");
  EXPECT_EQ(Edges(B::Left, C::Remote), "HD-");
  EXPECT_EQ(Edges(B::Up, C::Gamepad), "---");
  EXPECT_EQ(input->ActiveController(), C::Remote);
}

TEST_F(OpenXrInputTest, FocusLostReleasesEverythingUntilFocusComesBack) {
  Open(R"({"events": [
    {"frame": 2, "button": "One", "controller": "RightTouch", "action": "down"},
    {"frame": 2, "stick": "PrimaryThumbstick", "controller": "RightTouch", "value": [0, 1]},
    {"frame": 3, "session": "focus-lost"},
    {"frame": 5, "session": "focus"}
  ]})");
  std::vector<std::string> one, up;
  std::vector<Vec2> stick;
  for (int f = 1; f <= 6; ++f) {
    Frame();
    one.push_back(Edges(B::One, C::RightTouch));
    up.push_back(Edges(B::Up, C::RightTouch));
    stick.push_back(input->Controller(C::RightTouch).Get(RuntimeAxis2D::PrimaryThumbstick));
  }
  // The focus goes with the events of frame 3 (the runtime syncs nothing from then on) and comes
  // back with those of frame 5, which the session hears at the start of frame 6.
  const std::vector<std::string> want{"---", "HD-", "--U", "---", "---", "HD-"};
  EXPECT_EQ(one, want);
  EXPECT_EQ(up, want);
  EXPECT_EQ(stick[3], Vec2(0.0f));
  EXPECT_EQ(stick[5], Vec2(0.0f, 1.0f));
}

TEST_F(OpenXrInputTest, ANewSessionAfterALossIsAttachedAndReadsTheControllers) {
  Open(R"({"events": [
    {"frame": 2, "session": "loss-pending"},
    {"frame": 3, "button": "Two", "controller": "RightTouch", "action": "down"}
  ]})");
  std::vector<std::string> two;
  for (int f = 1; f <= 8; ++f) {
    Frame();
    two.push_back(Edges(B::Two, C::RightTouch));
  }
  EXPECT_NE(attached, 0u);
  // Lost after frame 2; the new session counts its frames from 1 again and meets frame 3.
  EXPECT_NE(std::find(two.begin(), two.end(), "HD-"), two.end()) << ::testing::PrintToString(two);
  EXPECT_EQ(two.back(), "H--");
}

}  // namespace
}  // namespace eva::test
