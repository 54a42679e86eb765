// VROculusRotate end to end: the simulated Rift's sticks, touch pads and buttons, the rig's body
// turned by the tween layer.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/render/Material.h"
#include "host/tween/Tweens.h"
#include "locomotion/LocomotionTest.h"
#include "locomotion/Rig.h"
#include "locomotion/VRFadeScript.h"
#include "locomotion/VROculusRotate.h"

namespace eva::test {
namespace {

class Rotate : public LocomotionTest {
 protected:
  void Start(eRotationMode mode, eControllerType controls = eControllerType::Both,
             RuntimeButton button = RuntimeButton::None) {
    LoadFixture("locomotion/rotate_rig.json");
    Get<VRMovementOculus>("rig").ControlsOn = controls;
    VROculusRotate& r = Get<VROculusRotate>("rig");
    r.RotationMode = mode;
    r.RotateButton = button;
    StepFrames(2);  // the rig's start-up
  }
  // One frame of input, then the turns it started run out (rotateTime is 0.2 s).
  void Once(const std::function<void(Input&)>& press, const std::function<void(Input&)>& undo) {
    press(input());
    StepFrames(1);
    undo(input());
    StepFrames(30);
  }
  float BodyYaw() { return Yaw("player"); }
};

struct TurnCase {
  const char* what;
  eRotationMode mode;
  eControllerType controls;
  RuntimeButton button;
  std::vector<std::pair<std::string, Vec2>> sticks;  // held for one frame, then centred
  std::vector<std::string> taps;                     // buttons tapped in that frame
  float turn;                                        // degrees the body ends turned by
};

class RotateTurns : public Rotate, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(RotateTurns, EndTurnedBy) {
  const TurnCase& c = GetParam();
  Start(c.mode, c.controls, c.button);
  const Vec3 origin = Obj("player").Position();
  Once(
      [&](Input& in) {
        for (const auto& [name, v] : c.sticks) in.SetStick(name, v);
        for (const std::string& b : c.taps) in.TapControllerButton(b);
      },
      [&](Input& in) {
        for (const auto& [name, v] : c.sticks) in.SetStick(name, Vec2(0.0f));
      });
  EXPECT_NEAR(AngleDiff(BodyYaw(), 0.0f), c.turn, 1e-3f);
  // Only the yaw changes, about the body's own origin.
  EXPECT_NEAR(Obj("player").EulerAngles().x, 0.0f, 1e-3f);
  EXPECT_EQ(Obj("player").Position(), origin);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

using M = eRotationMode;
using H = eControllerType;
using B = RuntimeButton;
const Vec2 kLeft(-1, 0), kRight(1, 0);

INSTANTIATE_TEST_SUITE_P(
    Schemes, RotateTurns,
    ::testing::Values(
        TurnCase{"QuickStick, left hand, left",
                 M::QuickStick,
                 H::Both,
                 B::None,
                 {{"LeftTouch/PrimaryThumbstick", kLeft}},
                 {},
                 -45},
        TurnCase{"QuickStick, right hand, right",
                 M::QuickStick,
                 H::Both,
                 B::None,
                 {{"RightTouch/PrimaryThumbstick", kRight}},
                 {},
                 45},
        // The second turn adds to the first, which has not begun yet.
        TurnCase{"QuickStick, both hands left in one frame: both turns",
                 M::QuickStick,
                 H::Both,
                 B::None,
                 {{"LeftTouch/PrimaryThumbstick", kLeft}, {"RightTouch/PrimaryThumbstick", kLeft}},
                 {},
                 -90},
        TurnCase{"QuickStick, left then right in one frame: they cancel",
                 M::QuickStick,
                 H::Both,
                 B::None,
                 {{"LeftTouch/PrimaryThumbstick", kLeft}, {"RightTouch/PrimaryThumbstick", kRight}},
                 {},
                 0},
        TurnCase{"ButtonRotateLR, both controllers in one frame: they cancel",
                 M::ButtonRotateLR,
                 H::Both,
                 B::One,
                 {},
                 {"LeftTouch/One", "RightTouch/One"},
                 0},
        TurnCase{"QuickStick under Right ignores the left hand",
                 M::QuickStick,
                 H::Right,
                 B::None,
                 {{"LeftTouch/PrimaryThumbstick", kLeft}},
                 {},
                 0},
        TurnCase{"QuickStick under Left",
                 M::QuickStick,
                 H::Left,
                 B::None,
                 {{"LeftTouch/PrimaryThumbstick", kRight}},
                 {},
                 45},
        TurnCase{"QuickStick: the stick halfway is a flick",
                 M::QuickStick,
                 H::Both,
                 B::None,
                 {{"RightTouch/PrimaryThumbstick", Vec2(0.5f, 0)}},
                 {},
                 45},
        TurnCase{"QuickStick: short of halfway is not",
                 M::QuickStick,
                 H::Both,
                 B::None,
                 {{"RightTouch/PrimaryThumbstick", Vec2(0.49f, 0)}},
                 {},
                 0},
        TurnCase{"TouchPadSwipe is QuickStick",
                 M::TouchPadSwipe,
                 H::Both,
                 B::None,
                 {{"RightTouch/PrimaryThumbstick", kRight}},
                 {},
                 45},
        TurnCase{"TouchPadClick right of centre",
                 M::TouchPadClick,
                 H::Both,
                 B::None,
                 {{"RightTouch/PrimaryTouchpad", Vec2(0.2f, 0)}},
                 {"RightTouch/PrimaryTouchpad"},
                 -45},
        TurnCase{"TouchPadClick left of centre",
                 M::TouchPadClick,
                 H::Both,
                 B::None,
                 {{"RightTouch/PrimaryTouchpad", Vec2(-0.2f, 0)}},
                 {"RightTouch/PrimaryTouchpad"},
                 45},
        TurnCase{"TouchPadClick between the thresholds",
                 M::TouchPadClick,
                 H::Both,
                 B::None,
                 {{"RightTouch/PrimaryTouchpad", Vec2(0.19f, 0)},
                  {"LeftTouch/PrimaryTouchpad", Vec2(-0.19f, 0)}},
                 {"RightTouch/PrimaryTouchpad", "LeftTouch/PrimaryTouchpad"},
                 0},
        TurnCase{"TouchPadClick on the left hand, whatever ControlsOn",
                 M::TouchPadClick,
                 H::Right,
                 B::None,
                 {{"LeftTouch/PrimaryTouchpad", Vec2(0.9f, 0)}},
                 {"LeftTouch/PrimaryTouchpad"},
                 -45},
        TurnCase{"TouchPadClick: a touch without a click",
                 M::TouchPadClick,
                 H::Both,
                 B::None,
                 {{"RightTouch/PrimaryTouchpad", Vec2(0.9f, 0)}},
                 {},
                 0},
        TurnCase{"ButtonRotateLR without a button never turns",
                 M::ButtonRotateLR,
                 H::Both,
                 B::None,
                 {},
                 {"LeftTouch/One", "RightTouch/One"},
                 0},
        TurnCase{"ButtonRotateLR, left controller",
                 M::ButtonRotateLR,
                 H::Right,
                 B::One,
                 {},
                 {"LeftTouch/One"},
                 -45},
        TurnCase{"ButtonRotateLR, right controller",
                 M::ButtonRotateLR,
                 H::Left,
                 B::One,
                 {},
                 {"RightTouch/One"},
                 45},
        TurnCase{"None does nothing",
                 M::None,
                 H::Both,
                 B::One,
                 {{"RightTouch/PrimaryThumbstick", kRight}},
                 {"RightTouch/One"},
                 0}),
    [](const ::testing::TestParamInfo<TurnCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p != '\0'; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

TEST_F(Rotate, SlowStickTurnsOnlyBeyondATenthAndKeepsItsRate) {
  Start(eRotationMode::SlowStick);
  Stick("RightTouch/PrimaryThumbstick", Vec2(0.1f, 0));  // exactly at the dead zone: nothing
  StepFrames(20);
  EXPECT_NEAR(AngleDiff(BodyYaw(), 0.0f), 0.0f, 1e-6f);
  Stick("RightTouch/PrimaryThumbstick", Vec2(-std::nextafter(0.1f, 1.0f), 0));
  StepFrames(2);  // a turn begins in the frame it is asked for and steps from the next
  EXPECT_LT(AngleDiff(BodyYaw(), 0.0f), 0.0f) << "just beyond it: a turn to the left";
  Stick("RightTouch/PrimaryThumbstick", Vec2(0));
  StepFrames(30);
  const float start = BodyYaw();
  // Both hands add up, clamped to a full deflection. Every frame with the stick pushed adds
  // 0.7 degrees to where the body is turning to, so the target runs at 0.7 degrees a frame from
  // the first frame and the body follows it at that rate, a steady lag behind.
  Stick("LeftTouch/PrimaryThumbstick", Vec2(0.8f, 0));
  Stick("RightTouch/PrimaryThumbstick", Vec2(0.8f, 0));
  SceneObject& body = Obj("player");
  Tweens& tweens = Tweens::Of(engine);
  for (int k = 1; k <= 72; ++k) {
    StepFrames(1);
    ASSERT_NEAR(AngleDiff(EulerFromQuat(tweens.RotationTarget(body)).y, start), 0.7f * k, 1e-3f)
        << "frame " << k;
  }
  // In the second second the body turns 0.7 degrees a frame: each frame the turn under way
  // takes a share e of what is left, then a turn to 0.7 degrees further replaces it, so the lag
  // settles at 0.7 / e; it does so by a factor 1 - e a frame, and after a second what remains of
  // that settling is (1 - e)^72 * 0.7 / e, about 1.7e-4 degrees.
  const float e = 1.0f - (1.0f - 5.0f / 72.0f) * (1.0f - 5.0f / 72.0f);  // 1/72 s of 0.2 s
  const float second = BodyYaw();
  float previous = second;
  for (int k = 1; k <= 72; ++k) {
    StepFrames(1);
    ASSERT_NEAR(AngleDiff(BodyYaw(), previous), 0.7f, 1e-4f) << "frame " << 72 + k;
    previous = BodyYaw();
  }
  EXPECT_NEAR(AngleDiff(BodyYaw(), second), 72 * 0.7f, 1e-3f) << "50.4 degrees a second";
  EXPECT_NEAR(AngleDiff(EulerFromQuat(tweens.RotationTarget(body)).y, BodyYaw()), 0.7f / e, 1e-3f)
      << "the lag behind the target";
  // Let go, the last turn completes: the body has turned 0.7 degrees for every frame pushed.
  Stick("LeftTouch/PrimaryThumbstick", Vec2(0));
  Stick("RightTouch/PrimaryThumbstick", Vec2(0));
  StepFrames(30);
  EXPECT_NEAR(AngleDiff(BodyYaw(), start), 144 * 0.7f, 1e-3f);
  EXPECT_FALSE(tweens.IsTweening(body, TweenProperty::Rotation));
  EXPECT_EQ(Errors(), 0u) << LogText();
}

// Two flicks of the stick, `gap` frames apart: whether the first turn is under way, just begun
// or done, the body lands 90 degrees round.
class RotateDoubleFlick : public Rotate, public ::testing::WithParamInterface<int> {};

TEST_P(RotateDoubleFlick, LandsOnTwiceTheSnapAngle) {
  const int gap = GetParam();
  Start(eRotationMode::QuickStick);
  for (int flick = 0; flick < 2; ++flick) {
    Stick("RightTouch/PrimaryThumbstick", kRight);
    StepFrames(1);
    Stick("RightTouch/PrimaryThumbstick", Vec2(0));
    StepFrames(flick == 0 ? gap - 1 : 30);
  }
  EXPECT_NEAR(AngleDiff(BodyYaw(), 90.0f), 0.0f, 1e-3f);
  // And on: four more flicks at the shortest gap land on multiples of 45 degrees.
  for (int flick = 0; flick < 4; ++flick) {
    Stick("RightTouch/PrimaryThumbstick", kRight);
    StepFrames(1);
    Stick("RightTouch/PrimaryThumbstick", Vec2(0));
    StepFrames(1);
  }
  StepFrames(30);
  EXPECT_NEAR(AngleDiff(BodyYaw(), 270.0f), 0.0f, 1e-3f);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

// 2: the shortest gap (a frame back at the centre between); 14: the first turn's last step.
INSTANTIATE_TEST_SUITE_P(Gaps, RotateDoubleFlick, ::testing::Values(2, 3, 6, 13, 14, 15, 40));

TEST_F(Rotate, ASmoothTurnUnderTheFadeStartsAFadeInEveryFrameItTurns) {
  Start(eRotationMode::SlowStick);
  Get<VROculusRotate>("rig").fadeRotate = true;
  VRMovementOculus& rig = Get<VRMovementOculus>("rig");
  SceneObject& head = *rig.headRig;
  VRFadeScript* fade = head.Find<VRFadeScript>();
  if (fade == nullptr) fade = &world().AddComponent<VRFadeScript>(head);
  rig.myFade = Ref<VRFadeScript>(*fade);
  StepFrames(72 * 3);  // the fade's own opening fade-in is over
  ASSERT_FALSE(fade->isFading);
  // Each frame of the turn starts a new fade-in over the rig's fadeTime (0.3 s), whose first
  // step is written last: the overlay stays at the first step's alpha all through the turn.
  Stick("RightTouch/PrimaryThumbstick", Vec2(1, 0));
  const float firstStep = 1.0f - static_cast<float>(kFrame) / 0.3f;
  for (int i = 0; i < 72; ++i) {
    StepFrames(1);
    ASSERT_NEAR(fade->fadeMaterial->color.a, firstStep, 1e-5f) << "frame " << i;
  }
  // Then the last one clears the view over its 0.3 s.
  Stick("RightTouch/PrimaryThumbstick", Vec2(0));
  StepFrames(10);
  EXPECT_LT(fade->fadeMaterial->color.a, 0.6f);
  StepFrames(15);
  EXPECT_FALSE(fade->isFading);
  EXPECT_EQ(fade->fadeMaterial->color.a, 0.0f);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(Rotate, PointAndTurnWithBothHandsInOneFrameFacesTheLeftHandsWay) {
  Start(eRotationMode::ButtonPointAndShoot, eControllerType::Both, RuntimeButton::One);
  // The hands at the head, the right one pointing along +x, the left along -x.
  PoseHand("right-hand", Vec3(0), Vec3(0, 90, 0));
  PoseHand("left-hand", Vec3(0), Vec3(0, 270, 0));
  StepFrames(1);
  // Both press in one frame: the right hand's turn is started first, the left hand's second
  // replaces it (absolute targets), so the body ends facing where the left hand pointed.
  Once(
      [](Input& in) {
        in.TapControllerButton("RightTouch/One");
        in.TapControllerButton("LeftTouch/One");
      },
      [](Input&) {});
  EXPECT_NEAR(AngleDiff(BodyYaw(), 270.0f), 0.0f, 1e-3f);
  // Right alone: the hands turned with the body, so the right hand (90 degrees in the body's
  // space) now points along 270 + 90 = 0 in the world.
  Once([](Input& in) { in.TapControllerButton("RightTouch/One"); }, [](Input&) {});
  EXPECT_NEAR(AngleDiff(BodyYaw(), 0.0f), 0.0f, 1e-3f);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(Rotate, PointAndTurnFromTheBodyObjectSubtractsItsOwnYaw) {
  // The rig and the module on the body object itself, turned 30 degrees: the hand points along
  // the body's forward (30 degrees), and the target is that minus the body's yaw: 0.
  Load(R"({"objects": [
    {"name": "Player", "id": "player", "position": [0, 0.98, 0], "rotation": [0, 30, 0],
     "components": [{"kind": "CharacterController", "fields": {"radius": 0.3, "height": 1.8}},
                    {"kind": "CameraRig"},
                    {"kind": "VRMovementOculus", "fields": {"yourRig": "player", "MovementMode": "None"}},
                    {"kind": "VROculusRotate", "fields": {"RotationMode": "ButtonPointAndShoot",
                                                          "RotateButton": "Two"}}]}]})");
  PoseHand("right-hand", Vec3(0), Vec3(0));
  StepFrames(2);
  Once([](Input& in) { in.TapControllerButton("RightTouch/Two"); }, [](Input&) {});
  EXPECT_NEAR(AngleDiff(BodyYaw(), 0.0f), 0.0f, 1e-3f);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(Rotate, TheBodyTurnsAboutItsOriginAndTheHeadSwingsWithIt) {
  Start(eRotationMode::QuickStick);
  input().SetPose("head", Pose{Vec3(0.3f, 0.7f, 0), Quat(1, 0, 0, 0)});  // off the capsule's axis
  StepFrames(1);
  const Vec3 body = Obj("player").Position();
  Once([](Input& in) { in.SetStick("RightTouch/PrimaryThumbstick", kRight); },
       [](Input& in) { in.SetStick("RightTouch/PrimaryThumbstick", Vec2(0)); });
  Once([](Input& in) { in.SetStick("RightTouch/PrimaryThumbstick", kRight); },
       [](Input& in) { in.SetStick("RightTouch/PrimaryThumbstick", Vec2(0)); });
  EXPECT_NEAR(AngleDiff(BodyYaw(), 90.0f), 0.0f, 1e-3f);
  EXPECT_EQ(Obj("player").Position(), body);
  // The head, 0.3 to the body's right, is now 0.3 behind it (a turn right by 90 degrees).
  const Vec3 head = Get<VRMovementOculus>("rig").headRig->Position();
  EXPECT_LT(glm::distance(head, body + Vec3(0, 0.7f, -0.3f)), 1e-5f);
}

}  // namespace
}  // namespace eva::test
