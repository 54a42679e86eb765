// VROculusRubberBand end to end: the simulated Rift's grips and tracked hands, the rig's capsule
// on real Bullet, the arc lines.
#include <string>

#include <gtest/gtest.h>

#include "host/render/Renderers.h"
#include "locomotion/RigFixture.h"
#include "locomotion/VROculusRubberBand.h"

namespace eva::test {
namespace {

std::string Band(const std::string& fields = "") {
  return R"(, {"kind": "VROculusRubberBand", "fields": {"DragPointL": "dl", "DragPointR": "dr",
      "RubberBandLineL": "ll", "RubberBandLineR": "lr")" +
         (fields.empty() ? "" : ", " + fields) + "}}";
}

constexpr const char* kHookups = R"(, {"name": "AnchorL", "id": "dl"},
    {"name": "AnchorR", "id": "dr"},
    {"name": "LineL", "id": "ll", "components": [{"kind": "LineRenderer"}, {"kind": "LineArcSystem"}]},
    {"name": "LineR", "id": "lr", "components": [{"kind": "LineRenderer"}, {"kind": "LineArcSystem"}]})";

constexpr const char* kGrip = "RightTouch/PrimaryHandTrigger";
constexpr const char* kLeftGrip = "LeftTouch/PrimaryHandTrigger";

void HandAt(Rig& r, TrackedNode node, Vec3 p) {
  r.input().SetPose(TrackedNodeName(node), Pose{p, Quat(1, 0, 0, 0)});
}

Rig BandRig(const std::string& rigFields = "", const std::string& fields = "", float y = 5.0f) {
  return ModuleRig(rigFields, Band(fields), kHookups, y);
}

// With moveSpeed 5 and maxRadius 0.2: no move on the press frame (the anchor is at the hand),
// 1.25 units per second at a pull of 0.05, 2.5 at 0.1 and beyond. The anchor travels with the
// body; the blue line runs from the anchor to the hand; letting go hides both.
TEST(RubberBand, ThePullMovesTheBodyUpToTheLimit) {
  Rig r = BandRig();
  EXPECT_TRUE(r.rig().mainMovementOverRide);
  SceneObject& anchor = r.game.Obj("dr");
  EXPECT_FALSE(anchor.ActiveInScene());
  EXPECT_EQ(anchor.Parent(), &r.body());
  EXPECT_EQ(r.game.Obj("lr").Parent(), &r.body());
  r.Hold(kGrip);
  EXPECT_EQ(r.Frame(), Vec3(0.0f));
  EXPECT_TRUE(anchor.ActiveInScene());
  EXPECT_LT(glm::distance(anchor.Position(), Vec3(0, 5, 0)), 1e-6f);
  struct Pull {
    float z, speed;
  };
  for (const Pull p : {Pull{0.05f, 1.25f}, Pull{0.1f, 2.5f}, Pull{0.3f, 2.5f}}) {
    SCOPED_TRACE(p.z);
    HandAt(r, TrackedNode::RightHand, {0, 0, p.z});
    r.Frame();  // the pose reaches the hand
    const Vec3 d = r.Frame();
    EXPECT_NEAR(d.z, p.speed * kDt, 1e-5f);
    EXPECT_NEAR(d.x, 0.0f, 1e-6f);
  }
  const LineRenderer& line = r.game.Get<LineRenderer>("lr");
  EXPECT_TRUE(line.Enabled());
  EXPECT_LT(glm::distance(line.positions.front(), anchor.Position()), 1e-5f);
  EXPECT_LT(glm::distance(line.positions.back(), r.rig().rightController->Position()), 1e-5f);
  r.Hold(kGrip, false);
  EXPECT_GT(r.Frame().z, 0.0f);  // the release frame's move is made
  EXPECT_FALSE(anchor.ActiveInScene());
  EXPECT_FALSE(line.Enabled());
  EXPECT_FALSE(r.game.Get<VROculusRubberBand>("rig").rbRightOn);
  EXPECT_EQ(r.Frame(), Vec3(0.0f));
}

// Both bands on: two moves in one frame. Inverted: away from the hand. Grounded: a vertical pull
// moves nothing. maxRadius 0: full speed at any pull. showLines false: nothing drawn.
TEST(RubberBand, BothHandsInvertedGroundedAndNoRadius) {
  {
    Rig r = BandRig("", R"("showLines": false)");
    r.Hold(kGrip);
    r.Hold(kLeftGrip);
    r.Frame();
    HandAt(r, TrackedNode::RightHand, {0, 0, 0.1f});
    HandAt(r, TrackedNode::LeftHand, {0.1f, 0, 0});
    r.Frame();
    const Vec3 d = r.Frame();
    EXPECT_NEAR(d.x, 2.5f * kDt, 1e-5f);
    EXPECT_NEAR(d.z, 2.5f * kDt, 1e-5f);
    EXPECT_FALSE(r.game.Get<LineRenderer>("lr").Enabled());
    EXPECT_FALSE(r.game.Get<LineRenderer>("ll").Enabled());
  }
  struct Case {
    const char* rigFields;
    const char* fields;
    Vec3 hand;
    Vec3 expected;
  };
  const Case cases[] = {
      {"", R"("invertDirection": true)", {0, 0, 0.1f}, {0, 0, -2.5f * kDt}},
      {"", "", {0, 0.1f, 0}, {0, 2.5f * kDt, 0}},
      {R"("MovementMode": "Flight")", R"("maxRadius": 0)", {0, 0, 0.001f}, {0, 0, 2.5f * kDt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    Rig r = BandRig(c.rigFields, c.fields);
    r.Hold(kGrip);
    r.Frame();
    HandAt(r, TrackedNode::RightHand, c.hand);
    r.Frame();
    const Vec3 d = r.Frame();
    EXPECT_LT(glm::distance(d, c.expected), 1e-5f) << d.x << " " << d.y << " " << d.z;
  }
  {
    Rig r = BandRig(R"("MovementMode": "Grounded")", "", 1.08f);
    r.game.StepFrames(10);
    r.Hold(kGrip);
    r.Frame();
    HandAt(r, TrackedNode::RightHand, {0, 0.1f, 0});
    r.Frame();
    EXPECT_LT(glm::length(r.Frame()), 1e-5f);
  }
}

// Gravity runs every frame, also while canMove is false; an anchor destroyed while its band is
// on ends the band; missing hookups: two error lines, disabled, the rig keeps its own movement.
TEST(RubberBand, GravityAnchorDestroyedAndMissingHookups) {
  {
    Rig r = BandRig(R"("MovementMode": "NoneWithGravity")");
    r.rig().canMove = false;
    EXPECT_NEAR(r.Frame().y, -50.0f * kDt * 5.0f * kDt, 1e-5f);
  }
  {
    Rig r = BandRig();
    r.Hold(kGrip);
    r.Frame();
    HandAt(r, TrackedNode::RightHand, {0, 0, 0.1f});
    r.Frame();
    r.game.world().Destroy(r.game.Obj("dr"));  // gone at the end of the next frame
    r.Frame();
    r.Frame();
    EXPECT_FALSE(r.game.Get<VROculusRubberBand>("rig").rbRightOn);
    EXPECT_FALSE(r.game.Get<LineRenderer>("lr").Enabled());
    EXPECT_EQ(r.Frame(), Vec3(0.0f));
    EXPECT_EQ(r.game.Errors(), 0u) << r.game.LogText();
  }
  Rig r = ModuleRig("", R"(, {"kind": "VROculusRubberBand", "fields": {"DragPointL": "dl"}})",
                    kHookups);
  EXPECT_EQ(r.game.Count("Required Hookups for Rubber Band Assigned - Please Assign!"), 1u);
  EXPECT_EQ(r.game.Count("Rubber Band has been Disabled!"), 1u);
  EXPECT_FALSE(r.game.Get<VROculusRubberBand>("rig").Enabled());
  EXPECT_FALSE(r.rig().mainMovementOverRide);
  r.Hold(kGrip);
  r.Frame();
  EXPECT_GT(r.Frame().z, 0.0f);  // the rig walks on its own
}

}  // namespace
}  // namespace eva::test
