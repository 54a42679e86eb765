// VROculusTeleport end to end: the simulated Rift's buttons and tracked hands, the rig's capsule
// on real Bullet, the tween layer, the arc line.
#include <cmath>
#include <string>
#include <vector>

#include "host/core/Registry.h"
#include "host/physics/CharacterController.h"
#include "host/physics/Colliders.h"
#include "host/render/Renderers.h"
#include "locomotion/LineArcSystem.h"
#include "locomotion/LocomotionTest.h"
#include "locomotion/Rig.h"
#include "locomotion/VRFadeScript.h"
#include "locomotion/VROculusTeleport.h"

namespace eva::test {
namespace {

class Teleport : public LocomotionTest {
 protected:
  // The rig's room (tests/fixtures/locomotion/teleport_rig.json) with the teleport's fields set
  // before the first frame, then the rig's start-up (it takes the anchors after a frame).
  template <class F>
  void Start(F&& configure) {
    LoadFixture("locomotion/teleport_rig.json");
    configure(tele());
    StepFrames(2);
  }
  VROculusTeleport& tele() { return Get<VROculusTeleport>("rig"); }
  VRMovementOculus& rig() { return Get<VRMovementOculus>("rig"); }
  LineRenderer& strip() { return Get<LineRenderer>("line"); }
  Color LineColor() { return strip().SharedMaterial().color; }
  Vec3 Body() { return Obj("player").Position(); }
  bool MarkerOn() { return Obj("marker").ActiveInScene(); }
};

TEST(TeleportStartUp, MissingReferencesDisableItWithOneLine) {
  struct Case {
    const char* fields;
    const char* line;  // the one line expected, or "" for none
    bool enabled;
  };
  const Case cases[] = {
      {R"({})", "teleportBlinkLine was not assigned disabling", false},
      {R"({"teleportPoint": "marker"})", "teleportBlinkLine was not assigned disabling", false},
      {R"({"teleportLine": "line"})", "teleportPoint was not assigned disabling", false},
      {R"({"teleportLine": "line", "teleportPoint": "marker"})", "", true},
      {R"({"canTeleport": false})", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    HostContext game;
    game.Load(std::string(R"({"objects": [
      {"name": "Line", "id": "line", "components": [{"kind": "LineRenderer"}, {"kind": "LineArcSystem"}]},
      {"name": "Marker", "id": "marker"},
      {"name": "Rig", "id": "rig", "components": [
        {"kind": "VRMovementOculus", "fields": {"AutoAssignTheRest": false}},
        {"kind": "VROculusTeleport", "fields": )") +
              c.fields + "}]}]}");
    game.StepFrames(3);
    const VROculusTeleport& t = game.Get<VROculusTeleport>("rig");
    EXPECT_EQ(t.Enabled(), c.enabled);
    for (const char* text : {"teleportBlinkLine was not assigned disabling",
                             "teleportPoint was not assigned disabling"})
      EXPECT_EQ(game.Count(text), std::string(c.line) == text ? 1u : 0u) << text;
    EXPECT_EQ(game.ErrorsContaining("VROculusTeleport"), 0u) << game.LogText();
  }
}

TEST_F(Teleport, StraightRayNeedsATargetFartherThanTheMinimumDistance) {
  Start([](VROculusTeleport& t) {
    t.useArcTeleporter = false;
    t.fadeTeleport = false;
  });
  // The right hand at the body's centre, aiming 10 degrees down at the floor.
  PoseHand("right-hand", Vec3(0.0f), Vec3(10, 0, 0));
  StepFrames(1);
  const SceneObject& hand = *rig().rightController;
  RaycastHit hit;
  ASSERT_TRUE(physics->Raycast(hand.Position(), hand.Forward(), 500.0f, hit));
  const float d = glm::distance(hit.point, Body());
  ASSERT_GT(d, 4.0f);

  // Exactly at the minimum: rejected, and the line is hidden, not drawn red.
  tele().TeleMinDstance = d;
  Hold("RightTouch/One");
  StepFrames(1);
  EXPECT_TRUE(tele().inTeleport);
  EXPECT_FALSE(MarkerOn());
  EXPECT_FALSE(strip().Enabled());

  // A hair less: a target. The line runs from the hand to the marker in the valid colour with
  // the line's own alpha; the marker chases the point 0.2 short of the hit along the ray.
  tele().TeleMinDstance = std::nextafter(d, 0.0f);
  StepFrames(1);
  EXPECT_TRUE(MarkerOn());
  EXPECT_TRUE(strip().Enabled());
  EXPECT_EQ(LineColor(), (Color{0, 1, 0, 0.5f}));
  EXPECT_EQ(strip().positions.front(), hand.Position());
  StepFrames(30);  // each frame's 0.05 s move covers half the rest: settled to a micrometre
  const Vec3 aim = hand.Position() + hand.Forward() * (hit.distance - 0.2f);
  EXPECT_LT(glm::distance(Obj("marker").Position(), aim), 1e-5f);

  // Release: placed on the marker raised by the capsule's height, at once; the line and the
  // marker go off.
  const Vec3 marker = Obj("marker").Position();
  Hold("RightTouch/One", false);
  StepFrames(1);
  EXPECT_FALSE(tele().inTeleport);
  EXPECT_LT(glm::distance(Body(), marker + Vec3(0, 1.8f, 0)), 1e-5f);
  EXPECT_FALSE(MarkerOn());
  EXPECT_FALSE(strip().Enabled());
  // BumpMe, one frame later, nudges the capsule through its move.
  const Vec3 landed = Body();
  StepFrames(1);
  EXPECT_NEAR(Body().x - landed.x, 0.01f, 1e-4f);
  EXPECT_NEAR(Body().z - landed.z, 0.01f, 1e-4f);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(Teleport, StraightRayAtAWallLandsShortOfItInTheAirAndFalls) {
  Start([this](VROculusTeleport& t) {
    t.useArcTeleporter = false;
    t.fadeTeleport = false;
    rig().MovementMode = eMovementMode::Grounded;
  });
  PoseHand("right-hand", Vec3(0, 0.5f, 0), Vec3(0));  // level, towards the wall
  StepFrames(10);                                     // the capsule settles on the floor first
  ASSERT_TRUE(Get<CharacterController>("player").IsGrounded());
  const Vec3 hand = rig().rightController->Position();
  Hold("RightTouch/One");
  StepFrames(30);
  // The wall's face is at z = 9.75: the marker hangs 0.2 short of it, in the air.
  EXPECT_TRUE(MarkerOn());
  EXPECT_LT(glm::distance(Obj("marker").Position(), Vec3(hand.x, hand.y, 9.55f)), 1e-4f);
  Hold("RightTouch/One", false);
  StepFrames(1);
  EXPECT_NEAR(Body().y, hand.y + 1.8f, 1e-4f);
  // The capsule (radius 0.3) was put into the wall; the bump's move pushes it out, and the
  // rig's gravity brings it down to the floor.
  StepFrames(72 * 3);
  CharacterController& capsule = Get<CharacterController>("player");
  EXPECT_TRUE(capsule.IsGrounded());
  EXPECT_LE(Body().z, 9.75f - 0.3f + 1e-3f);
  EXPECT_LT(Body().y, 1.1f);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(Teleport, AnArcThatNeverHitsIsRedWithItsFullThousandAndOnePoints) {
  Start([this](VROculusTeleport&) { Obj("player").SetPosition(Vec3(19.5f, 1, 0)); });
  PoseHand("right-hand", Vec3(0), Vec3(0, 90, 0));  // out over the floor's edge
  Hold("RightTouch/One");
  StepFrames(1);
  EXPECT_EQ(tele().ArcPoints().size(), 1001u);
  EXPECT_EQ(strip().positions, tele().ArcPoints());
  EXPECT_TRUE(strip().Enabled());
  EXPECT_EQ(LineColor(), (Color{1, 0, 0, 1})) << "the colour keeps its own alpha";
  EXPECT_FALSE(MarkerOn());
  Hold("RightTouch/One", false);
  StepFrames(2);
  EXPECT_EQ(Body(), Vec3(19.5f, 1, 0)) << "nothing to land on: no teleport";
  EXPECT_FALSE(strip().Enabled());
}

TEST_F(Teleport, AnArcOverTheWrongTagIsGreenButLandsNowhere) {
  Start([](VROculusTeleport& t) {
    t.TeleportMode = TeleportType::Tag;
    t.theTag = "TelePad";
    t.fadeTeleport = false;
  });
  // Both hands level at 1.5 m: towards +z the arc lands on the untagged floor.
  PoseHand("right-hand", Vec3(0, 0.5f, 0), Vec3(0));
  PoseHand("left-hand", Vec3(0, 0.5f, 0), Vec3(0));
  Hold("RightTouch/One");
  StepFrames(1);
  const std::vector<Vec3>& arc = tele().ArcPoints();
  ASSERT_GT(arc.size(), 2u);
  EXPECT_NEAR(arc.back().y, 0.0f, 1e-3f);  // Bullet's ray test of a box: within half a mm
  EXPECT_EQ(LineColor(), (Color{0, 1, 0, 1})) << "green: the arc hit something";
  EXPECT_FALSE(MarkerOn()) << "but it is not a pad";
  Hold("RightTouch/One", false);
  StepFrames(1);
  EXPECT_EQ(Body(), Vec3(0, 1, 0));

  // Turned towards the pad: the marker sits on it, facing along its normal (up).
  PoseHand("right-hand", Vec3(0, 0.5f, 0), Vec3(0, 90, 0));
  PoseHand("left-hand", Vec3(0, 0.5f, 0), Vec3(0, 90, 0));
  Hold("RightTouch/One");
  StepFrames(1);
  ASSERT_TRUE(MarkerOn());
  const Vec3 onPad = Obj("marker").Position();
  EXPECT_NEAR(onPad.y, 0.1f, 1e-4f);
  EXPECT_GT(onPad.x, 5.0f);
  EXPECT_EQ(onPad, tele().ArcPoints().back()) << "the arc sets the marker directly";
  // The left hand presses while the right still holds: the aim follows the left hand, and its
  // release ends the aim for both.
  Hold("LeftTouch/One");
  StepFrames(1);
  EXPECT_EQ(tele().storedTransformTeleport, rig().leftController);
  Hold("LeftTouch/One", false);
  StepFrames(1);
  EXPECT_FALSE(tele().inTeleport);
  EXPECT_NEAR(glm::distance(Body(), onPad + Vec3(0, 1.8f, 0)), 0.0f, 1e-5f);
  const Vec3 landed = Body() + Vec3(0.01f);
  StepFrames(3);
  Hold("RightTouch/One", false);  // the right hand lets go later: nothing more happens
  StepFrames(3);
  EXPECT_LT(glm::distance(Body(), landed), 1e-3f);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(Teleport, AJumpUnderTheFadeIsAtOnceAndWithoutAFadeItStillHappens) {
  Start([](VROculusTeleport&) {});  // fadeTeleport, the default
  SceneObject& head = *rig().headRig;
  VRFadeScript* fade = head.Find<VRFadeScript>();
  if (fade == nullptr) fade = &world().AddComponent<VRFadeScript>(head);
  rig().myFade = Ref<VRFadeScript>(*fade);
  StepFrames(72 * 3);  // the fade's own opening fade-in is over
  ASSERT_FALSE(fade->isFading);
  PoseHand("right-hand", Vec3(0, 0.5f, 0), Vec3(0));
  for (bool withFade : {true, false}) {
    SCOPED_TRACE(withFade ? "with the fade" : "without a fade");
    if (!withFade) rig().myFade.Reset();
    const Vec3 before = Body();
    Hold("RightTouch/One");
    StepFrames(1);
    const Vec3 target = Obj("marker").Position() + Vec3(0, 1.8f, 0);
    Hold("RightTouch/One", false);
    StepFrames(1);
    EXPECT_EQ(Body(), target) << "at once";
    EXPECT_NE(Body(), before);
    EXPECT_EQ(fade->isFading, withFade);
    StepFrames(72);
  }
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(Teleport, AGlideTakesTeleportTimeAndTheBumpComesOneFrameAfterIt) {
  Start([](VROculusTeleport& t) {
    t.fadeTeleport = false;
    t.teleportTime = 0.5f;
  });
  PoseHand("right-hand", Vec3(0, 0.5f, 0), Vec3(0));
  Hold("RightTouch/One");
  StepFrames(1);
  const Vec3 target = Obj("marker").Position() + Vec3(0, 1.8f, 0);
  Hold("RightTouch/One", false);
  StepFrames(1);  // the release frame: the glide starts and takes its first step
  std::vector<Vec3> path{Body()};
  for (int i = 0; i < 40; ++i) {
    StepFrames(1);
    path.push_back(Body());
  }
  // path[k] is the body k frames after the release frame, in which the glide began: it lands
  // on the target exactly 36 frames (0.5 s at 72 fps) after it.
  int end = -1;
  for (int k = 0; k < static_cast<int>(path.size()); ++k)
    if (path[k] == target) {
      end = k;
      break;
    }
  ASSERT_GE(end, 0) << "never reached the target";
  EXPECT_EQ(end, 36);
  for (int k = 1; k < end; ++k) EXPECT_GT(path[k].z, path[k - 1].z) << k;
  // BumpMe, a delayed call of teleportTime plus a frame, comes in the very next frame, and only
  // then.
  EXPECT_NEAR(path[end + 1].x - target.x, 0.01f, 1e-4f);
  EXPECT_NEAR(path[end + 1].z - target.z, 0.01f, 1e-4f);
  EXPECT_LT(glm::distance(path.back(), path[end + 1]), 1e-5f);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(Teleport, AGlideIntoAVolumeThatSwitchesTheRigOffEndsWithItsBumpAllTheSame) {
  // A volume across the way that switches the rig's own object off when the body enters it:
  // from inside the physics step, in the middle of the glide.
  Start([this](VROculusTeleport& t) {
    t.fadeTeleport = false;
    t.teleportTime = 0.5f;
    SceneObject& gate = world().CreateObject("Gate", nullptr, false);
    gate.SetPosition(Vec3(0, 1, 2));
    BoxCollider& volume = world().AddComponent<BoxCollider>(gate);
    volume.isTrigger = true;
    volume.size = Vec3(10, 3, 0.5f);
    Component& off = world().AddComponent(gate, *engine.GetRegistry().Find("DeactiveOnTagPlayer"));
    FieldOf<ObjectRef>(off, "objectToActivate") = Obj("rig");
    gate.SetActive(true);
  });
  PoseHand("right-hand", Vec3(0, 0.5f, 0), Vec3(0));
  Hold("RightTouch/One");
  StepFrames(1);
  const Vec3 target = Obj("marker").Position() + Vec3(0, 1.8f, 0);
  Hold("RightTouch/One", false);
  StepFrames(72);
  EXPECT_FALSE(Obj("rig").ActiveSelf()) << "the body crossed the gate";
  // The glide is the tween layer's and goes on to the end; the bump is a delayed call, which
  // goes on while its object is inactive.
  EXPECT_NEAR(Body().x - target.x, 0.01f, 1e-4f);
  EXPECT_NEAR(Body().z - target.z, 0.01f, 1e-4f);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(Teleport, ADestroyedMarkerEndsEachAimWithOneErrorAndTheGameGoesOn) {
  Start([](VROculusTeleport&) {});
  PoseHand("right-hand", Vec3(0, 0.5f, 0), Vec3(0));
  Hold("RightTouch/One");
  StepFrames(1);
  world().Destroy(Obj("marker"));
  StepFrames(5);
  Hold("RightTouch/One", false);
  StepFrames(2);
  EXPECT_GE(ErrorsContaining("teleportPoint"), 1u);
  EXPECT_EQ(Body(), Vec3(0, 1, 0));
}

}  // namespace
}  // namespace eva::test
