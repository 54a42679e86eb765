// VROculusBlink end to end: the simulated Rift's buttons and hands, the rig's capsule on real
// Bullet, the tween layer and the delayed BumpMe.
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "locomotion/RigFixture.h"
#include "locomotion/VROculusBlink.h"

namespace eva::test {
namespace {

std::string Blink(const std::string& fields) {
  return R"(, {"kind": "VROculusBlink", "fields": {"BlinkButton": "One")" +
         (fields.empty() ? "" : ", " + fields) + "}}";
}

// A wall across the way ahead (+Z), its near face at z = `face`.
std::string Wall(float face) {
  return fmt::format(R"(, {{"name": "Wall", "position": [0, 5, {}],
      "components": [{{"kind": "BoxCollider", "fields": {{"size": [20, 20, 1]}}}}]}})",
                     face + 0.5f);
}

constexpr const char* kMarker = R"(, {"name": "Marker", "id": "marker"})";

// Instant: nothing within the distance, a wall nearer than it, a wall nearer than twice the
// radius, a hop climbing with the hand. The capsule is 2 high (GetHeight) with radius 0.5; the
// hand rests at the body's centre (0, 5, 0). BumpMe nudges 0.01 up a frame after the glide.
TEST(Blink, InstantHopsAlongTheHandAndStopsShortOfTheFirstObstacle) {
  struct Case {
    const char* name;
    std::string objects;
    Vec3 euler;
    Vec3 landing;
  };
  const float s = std::sqrt(0.5f);
  const Case cases[] = {
      {"open air", "", {0, 0, 0}, {0, 5, 10}},
      {"wall at 4.5", Wall(4.5f), {0, 0, 0}, {0, 5, 3.5f}},
      {"wall at 0.6: stays at the hand", Wall(0.6f), {0, 0, 0}, {0, 5, 0}},
      {"climbing at 45 degrees", "", {-45, 0, 0}, {0, 5 + 10 * s, 10 * s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r = ModuleRig("", Blink(""), c.objects);
    r.Pose(TrackedNode::RightHand, c.euler);
    r.game.StepFrames(1);
    r.input().TapControllerButton("RightTouch/One");
    r.game.StepFrames(1);
    EXPECT_TRUE(r.game.Get<VROculusBlink>("rig").Enabled());
    // The glide takes 0.4 s (29 frames); BumpMe follows a frame later.
    r.game.StepFrames(29);
    const Vec3 landed = c.landing + Vec3(0, 2, 0);
    EXPECT_LT(glm::distance(r.body().Position(), landed), 1e-4f);
    r.game.StepFrames(2);
    EXPECT_LT(glm::distance(r.body().Position(), landed + Vec3(0, 0.01f, 0)), 1e-4f);
    EXPECT_EQ(r.game.Errors(), 0u) << r.game.LogText();
  }
}

TEST(Blink, NoButtonNoRigAndSwitchedOff) {
  {
    Rig r = ModuleRig("", R"(, {"kind": "VROculusBlink"})");  // BlinkButton none
    r.input().TapControllerButton("RightTouch/One");
    r.game.StepFrames(40);
    EXPECT_EQ(r.body().Position(), Vec3(0, 5, 0));
  }
  {
    Rig r = ModuleRig("", Blink(R"("canBlink": false)"));
    r.input().TapControllerButton("RightTouch/One");
    r.game.StepFrames(40);
    EXPECT_EQ(r.body().Position(), Vec3(0, 5, 0));
  }
  HostContext game;
  game.Load(R"({"objects": [{"name": "Alone", "id": "a", "components": [
    {"kind": "VROculusBlink"}]}]})");
  game.StepFrames(2);
  EXPECT_EQ(game.Count("VROculusBlink is not on VRMove object disabling"), 1u);
  EXPECT_FALSE(game.Get<VROculusBlink>("a").Enabled());
}

// HoldRelease: the marker shows the landing point while held (at once when the aim begins, then
// chasing it), the release glides the body to the marker.
TEST(Blink, HoldReleaseShowsTheMarkerAndHopsToItOnRelease) {
  Rig r = ModuleRig("", Blink(R"("BlinkMode": "HoldRelease", "blinkPoint": "marker")"),
                    std::string(kMarker) + Wall(4.5f));
  SceneObject& marker = r.game.Obj("marker");
  r.Hold("RightTouch/One");
  r.game.StepFrames(1);
  EXPECT_TRUE(marker.ActiveInScene());
  EXPECT_LT(glm::distance(marker.Position(), Vec3(0, 5, 3.5f)), 1e-5f);
  // Turning the hand 90 degrees right: the marker chases the new aim, ten metres along +X, over
  // 0.05 s from the frame after.
  r.Pose(TrackedNode::RightHand, {0, 90, 0});
  r.game.StepFrames(2);
  const Vec3 chased = marker.Position();
  EXPECT_GT(chased.x, 0.0f);
  EXPECT_LT(chased.x, 10.0f);
  // Released in the next frame: the body goes where the marker's chase has got to.
  r.Hold("RightTouch/One", false);
  r.game.StepFrames(1);
  const Vec3 target = chased + Vec3(0, 2, 0);
  EXPECT_FALSE(marker.ActiveInScene());
  EXPECT_FALSE(r.game.Get<VROculusBlink>("rig").inBlink);
  r.game.StepFrames(29);
  EXPECT_LT(glm::distance(r.body().Position(), target), 1e-4f);
}

// A tap aims and releases in one frame: the hop goes to where the hand points, not to the
// marker's authored place (under the floor here). A release with no aim under way, or by the
// hand that does not aim, hops nowhere. Without a marker the hop goes to the release frame's
// landing point.
TEST(Blink, HoldReleaseTapsSecondHandsAndNoMarker) {
  const std::string fields = R"("BlinkMode": "HoldRelease", "blinkPoint": "marker")";
  const std::string marker = R"(, {"name": "Marker", "id": "marker", "position": [0, -3, 0]})";
  {
    Rig r = ModuleRig("", Blink(fields), marker);
    r.input().TapControllerButton("RightTouch/One");
    r.game.StepFrames(31);
    EXPECT_LT(glm::distance(r.body().Position(), Vec3(0, 7.01f, 10)), 1e-4f);
  }
  {
    // The right hand aims; the left hand taps meanwhile: its release hops nowhere and leaves the
    // aim to the right hand, whose release hops along it (+Z, not the left hand's -X).
    Rig r = ModuleRig("", Blink(fields), marker);
    r.Pose(TrackedNode::LeftHand, {0, -90, 0});
    r.Hold("RightTouch/One");
    r.game.StepFrames(1);
    VROculusBlink& blink = r.game.Get<VROculusBlink>("rig");
    r.input().TapControllerButton("LeftTouch/One");
    r.game.StepFrames(1);
    ASSERT_TRUE(blink.inBlink);
    EXPECT_EQ(blink.storedTransformBlink, r.rig().rightController);
    r.game.StepFrames(5);
    EXPECT_EQ(r.body().Position(), Vec3(0, 5, 0));
    r.Hold("RightTouch/One", false);
    r.game.StepFrames(1);
    EXPECT_FALSE(blink.inBlink);
    r.game.StepFrames(31);
    EXPECT_LT(glm::distance(r.body().Position(), Vec3(0, 7.01f, 10)), 1e-4f);
  }
  {
    // The button was already down when the module started: its release hops nowhere.
    Rig r = ModuleRig("", Blink(fields), marker);
    r.game.Get<VROculusBlink>("rig").canBlink = false;
    r.Hold("RightTouch/One");
    r.game.StepFrames(1);
    r.game.Get<VROculusBlink>("rig").canBlink = true;
    r.game.StepFrames(1);
    r.Hold("RightTouch/One", false);
    r.game.StepFrames(40);
    EXPECT_EQ(r.body().Position(), Vec3(0, 5, 0));
  }
  {
    Rig r = ModuleRig("", Blink(R"("BlinkMode": "HoldRelease")"));
    r.Hold("RightTouch/One");
    r.game.StepFrames(3);
    r.Hold("RightTouch/One", false);
    r.game.StepFrames(31);
    EXPECT_LT(glm::distance(r.body().Position(), Vec3(0, 7.01f, 10)), 1e-4f);
    EXPECT_EQ(r.game.Errors(), 0u) << r.game.LogText();
  }
}

// Hooks that pull the ground from under the module: the marker destroyed while aiming, the rig's
// object switched off mid-glide (the glide and BumpMe go on to their end).
TEST(Blink, MarkerDestroyedWhileAimingAndRigSwitchedOffMidGlide) {
  {
    Rig r = ModuleRig("", Blink(R"("BlinkMode": "HoldRelease", "blinkPoint": "marker")"), kMarker);
    r.Hold("RightTouch/One");
    r.game.StepFrames(2);
    r.game.world().Destroy(r.game.Obj("marker"));
    r.game.StepFrames(2);
    r.Hold("RightTouch/One", false);
    r.game.StepFrames(31);
    EXPECT_LT(glm::distance(r.body().Position(), Vec3(0, 7.01f, 10)), 1e-4f);
    EXPECT_EQ(r.game.Errors(), 0u) << r.game.LogText();
  }
  {
    Rig r = ModuleRig("", Blink(""));
    r.input().TapControllerButton("RightTouch/One");
    r.game.StepFrames(10);
    r.game.Obj("rig").SetActive(false);
    r.game.StepFrames(25);
    EXPECT_LT(glm::distance(r.body().Position(), Vec3(0, 7.01f, 10)), 1e-4f);
    EXPECT_EQ(r.game.Errors(), 0u) << r.game.LogText();
  }
}

}  // namespace
}  // namespace eva::test
