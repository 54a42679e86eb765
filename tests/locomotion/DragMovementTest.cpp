// VROculusDragMovement end to end: the simulated Rift's grips and tracked hands, the rig's
// capsule on real Bullet, the rig's gravity step.
#include <string>

#include <gtest/gtest.h>

#include "locomotion/RigFixture.h"
#include "locomotion/VROculusDragMovement.h"
#include "locomotion/VROculusThrusters.h"

namespace eva::test {
namespace {

std::string Drag(const std::string& fields = "") {
  return R"(, {"kind": "VROculusDragMovement", "fields": {)" + fields + "}}";
}

constexpr const char* kGrip = "RightTouch/PrimaryHandTrigger";
constexpr const char* kVisual = R"(, {"name": "Grab", "id": "grab"})";

void HandAt(Rig& r, TrackedNode node, Vec3 p) {
  r.input().SetPose(TrackedNodeName(node), Pose{p, Quat(1, 0, 0, 0)});
}

// A pull of 0.01 in one frame at 72 fps moves the body 0.01 × 100 / 72 the other way
// (invertControls: the same way); the hand going back in the next frame brings it back. The
// grab marker is placed at the hand when the drag begins and is on exactly while it lasts.
TEST(DragMovement, TheBodyMovesAgainstTheHandScaledUp) {
  for (const bool invert : {false, true}) {
    SCOPED_TRACE(invert);
    Rig r = ModuleRig("",
                      Drag(invert ? R"("DragVisual": "grab", "invertControls": true)"
                                  : R"("DragVisual": "grab")"),
                      kVisual);
    EXPECT_TRUE(r.rig().mainMovementOverRide);
    SceneObject& grab = r.game.Obj("grab");
    EXPECT_FALSE(grab.ActiveInScene());
    HandAt(r, TrackedNode::RightHand, {0.2f, 0, 0.3f});
    r.Hold(kGrip);
    EXPECT_EQ(r.Frame(), Vec3(0.0f));  // the frame the drag starts: no delta
    EXPECT_TRUE(grab.ActiveInScene());
    EXPECT_LT(glm::distance(grab.Position(), Vec3(0.2f, 5, 0.3f)), 1e-6f);
    const float sign = invert ? 1.0f : -1.0f;
    HandAt(r, TrackedNode::RightHand, {0.21f, 0, 0.3f});
    EXPECT_NEAR(r.Frame().x, sign * 0.01f * 100.0f * kDt, 1e-5f);
    HandAt(r, TrackedNode::RightHand, {0.2f, 0, 0.3f});
    EXPECT_NEAR(r.Frame().x, -sign * 0.01f * 100.0f * kDt, 1e-5f);
    EXPECT_LT(glm::distance(r.body().Position(), Vec3(0, 5, 0)), 1e-5f);
    // Held still relative to the body: nothing, though the body has moved.
    EXPECT_EQ(r.Frame(), Vec3(0.0f));
    // The marker stays where the drag began.
    EXPECT_LT(glm::distance(grab.Position(), Vec3(0.2f, 5, 0.3f)), 1e-6f);
    r.Hold(kGrip, false);
    r.Frame();
    EXPECT_FALSE(grab.ActiveInScene());
    EXPECT_FALSE(r.game.Get<VROculusDragMovement>("rig").isOn);
  }
}

// Falling with the grip held and the hand still: the body falls at the rig's constant rate, it
// is not pushed back up by its own fall; in Grounded a vertical pull does not move it, in Flight
// it does. canMove false: no drag, the gravity step still runs.
TEST(DragMovement, GravityAndVerticalPulls) {
  const float fall = 50.0f * kDt * 5.0f * kDt;
  {
    Rig r = ModuleRig(R"("MovementMode": "NoneWithGravity")", Drag());
    r.Hold(kGrip);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(r.Frame().y, -fall, 1e-5f) << i;
    r.rig().canMove = false;
    HandAt(r, TrackedNode::RightHand, {0.5f, 0, 0});
    const Vec3 d = r.Frame();
    EXPECT_NEAR(d.y, -fall, 1e-5f);
    EXPECT_EQ(d.x, 0.0f);
  }
  for (const char* mode : {"Grounded", "Flight"}) {
    SCOPED_TRACE(mode);
    Rig r = ModuleRig(std::string(R"("MovementMode": ")") + mode + "\"", Drag(), "", 1.08f);
    r.game.StepFrames(10);  // settled on the floor
    r.Hold(kGrip);
    r.Frame();
    HandAt(r, TrackedNode::RightHand, {0, -0.01f, 0});
    const Vec3 d = r.Frame();
    if (std::string(mode) == "Grounded")
      EXPECT_NEAR(d.y, 0.0f, 1e-6f);
    else
      EXPECT_NEAR(d.y, 0.01f * 100.0f * kDt, 1e-5f);
  }
}

// A turn of the body while dragging is not a pull; after it, a pull along the hand's own +Z
// (now the world's +X) moves the body along the world's -X.
TEST(DragMovement, ATurnOfTheBodyIsNotAPull) {
  Rig r = ModuleRig("", Drag());
  HandAt(r, TrackedNode::RightHand, {0.2f, 0, 0.3f});
  r.Hold(kGrip);
  r.Frame();
  r.body().SetRotation(QuatFromEuler({0, 90, 0}));
  EXPECT_LT(glm::length(r.Frame()), 1e-6f);
  HandAt(r, TrackedNode::RightHand, {0.2f, 0, 0.31f});
  const Vec3 d = r.Frame();
  EXPECT_NEAR(d.x, -0.01f * 100.0f * kDt, 1e-5f);
  EXPECT_NEAR(d.z, 0.0f, 1e-5f);
}

// Two modules that take over movement on one rig: each makes its own move and the moves add up
// (the grip both drags and thrusts here).
TEST(DragMovement, SharesTheRigWithThrusters) {
  Rig r = ModuleRig("", Drag() + R"(, {"kind": "VROculusThrusters", "fields": {"speedAdd": 0}})");
  VROculusThrusters& thrusters = r.game.Get<VROculusThrusters>("rig");
  thrusters.moveDirection = Vec3(0.72f, 0, 0);
  r.Hold(kGrip);
  EXPECT_NEAR(r.Frame().x, 0.01f, 1e-5f);  // the drift alone: no pull in the first frame
  HandAt(r, TrackedNode::RightHand, {0, 0, 0.01f});
  const Vec3 d = r.Frame();
  EXPECT_NEAR(d.x, 0.01f, 1e-5f);
  EXPECT_NEAR(d.z, -0.01f * 100.0f * kDt, 1e-5f);
}

// Two hands: the latest press drags; the other hand's release does not end it; both letting go
// in one frame does. The marker destroyed mid-drag: the drag goes on without it.
TEST(DragMovement, HandsTakeOverAndTheMarkerMayGo) {
  Rig r = ModuleRig("", Drag(R"("DragVisual": "grab")"), kVisual);
  VROculusDragMovement& drag = r.game.Get<VROculusDragMovement>("rig");
  r.Hold(kGrip);
  r.Frame();
  r.Hold("LeftTouch/PrimaryHandTrigger");
  r.Frame();
  EXPECT_EQ(drag.storedTransform, r.rig().leftController);
  r.Hold(kGrip, false);
  r.Frame();
  EXPECT_TRUE(drag.isOn);
  HandAt(r, TrackedNode::LeftHand, {0, 0, 0.01f});
  EXPECT_NEAR(r.Frame().z, -0.01f * 100.0f * kDt, 1e-5f);
  r.game.world().Destroy(r.game.Obj("grab"));
  r.Frame();
  r.Hold(kGrip);
  r.Frame();
  r.Hold("LeftTouch/PrimaryHandTrigger", false);
  r.Frame();
  r.Hold("LeftTouch/PrimaryHandTrigger");
  r.Frame();
  EXPECT_EQ(drag.storedTransform, r.rig().leftController);
  r.Hold(kGrip, false);
  r.Hold("LeftTouch/PrimaryHandTrigger", false);
  r.Frame();
  EXPECT_FALSE(drag.isOn);
  HandAt(r, TrackedNode::LeftHand, {0, 0, 0.5f});
  EXPECT_EQ(r.Frame(), Vec3(0.0f));
  EXPECT_EQ(r.game.Errors(), 0u) << r.game.LogText();
}

}  // namespace
}  // namespace eva::test
