// VROculusThrowTeleporter and TeleportThrower end to end: the simulated Rift's buttons and tracked
// hands, the rig's capsule, the teleporter's rigid body and contacts on real Bullet.
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "host/physics/Colliders.h"
#include "host/physics/PhysicsService.h"
#include "host/physics/Rigidbody.h"
#include "locomotion/RigFixture.h"
#include "locomotion/VROculusThrowTeleporter.h"

namespace eva::test {
namespace {

// The template: a 0.1-radius ball of 2 kg, without gravity unless asked.
std::string Porter(const std::string& thrower = "", bool gravity = false) {
  return fmt::format(
      R"({{"name": "Porter", "id": "porter", "components": [
        {{"kind": "Rigidbody", "fields": {{"mass": 2, "useGravity": {}}}}},
        {{"kind": "SphereCollider", "fields": {{"radius": 0.1}}}},
        {{"kind": "TeleportThrower", "fields": {{{}}}}}]}})",
      gravity ? "true" : "false", thrower);
}

std::string Module(const std::string& fields = "") {
  return R"(, {"kind": "VROculusThrowTeleporter", "fields": {"TeleportThrower": "porter")" +
         (fields.empty() ? "" : ", " + fields) + "}}";
}

constexpr const char* kTrigger = "RightTouch/PrimaryIndexTrigger";

void HandAt(Rig& r, TrackedNode node, Vec3 p) {
  r.input().SetPose(TrackedNodeName(node), Pose{p, Quat(1, 0, 0, 0)});
}

VROculusThrowTeleporter& Module(Rig& r) {
  return r.game.Get<VROculusThrowTeleporter>("rig");
}

TEST(TeleportThrower, WorldVelocityDividesByTheBoundLessOne) {
  Rig r = ModuleRig("", Module(), "", 5.0f, Porter());
  r.Hold(kTrigger);
  r.game.StepFrames(1);
  TeleportThrower& t = *Module(r).rightPorter;
  struct Case {
    int maxCount;
    std::vector<Vec3> positions;
    Vec3 expected;
  };
  const Case cases[] = {
      {10, {}, Vec3(0.0f)},
      {10, {{1, 2, 3}}, Vec3(0.0f)},
      {10, {{0, 0, 0}, {0.9f, 0, 0}}, {0.1f, 0, 0}},
      {10,
       {{0, 0, 0},
        {1, 0, 0},
        {3, 0, 0},
        {2, 0, 0},
        {4, 0, 0},
        {5, 0, 0},
        {6, 0, 0},
        {7, 0, 0},
        {9, 0, 0}},
       {1, 0, 0}},
      // MAX_COUNT entries (set by hand: the recording keeps one fewer): nine steps over nine.
      {10,
       {{0, 0, 0},
        {1, 0, 0},
        {2, 0, 0},
        {3, 0, 0},
        {4, 0, 0},
        {5, 0, 0},
        {6, 0, 0},
        {7, 0, 0},
        {8, 0, 0},
        {9, 0, 0}},
       {1, 0, 0}},
      {2, {{0, 0, 0}, {0.5f, 0, 0}}, {0.5f, 0, 0}},
      {1, {{0, 0, 0}, {0.5f, 0, 0}}, {0.5f, 0, 0}},  // below 2 counts as 2
  };
  for (const Case& c : cases) {
    t.MAX_COUNT = c.maxCount;
    t.positions = c.positions;
    EXPECT_LT(glm::distance(t.GetWorldVelocity(), c.expected), 1e-6f) << c.positions.size();
  }
}

// Spawned at the hand, held (its child, kinematic, ignoring the capsule), its history bounded by
// MAX_COUNT − 1; thrown on release by two equal impulses of GetWorldVelocity() ÷ the step: a
// 2 kg body ends at exactly that velocity. The next press puts the body on it, raised by
// GetHeight(), at once; BumpMe nudges it 0.01 down a frame later.
TEST(ThrowTeleporter, SpawnHoldThrowAndTeleport) {
  Rig r = ModuleRig("", Module(), "", 5.0f, Porter());
  VROculusThrowTeleporter& m = Module(r);
  EXPECT_FALSE(r.rig().mainMovementOverRide);
  HandAt(r, TrackedNode::RightHand, {0.3f, 0, 0});
  r.game.StepFrames(1);
  r.Hold(kTrigger);
  r.game.StepFrames(1);
  ASSERT_TRUE(m.rightPorter);
  EXPECT_FALSE(m.leftPorter);
  TeleportThrower& t = *m.rightPorter;
  SceneObject& porter = t.GetObject();
  EXPECT_EQ(porter.Parent(), r.rig().rightController.TryGet());
  EXPECT_LT(glm::distance(porter.Position(), Vec3(0.3f, 5, 0)), 1e-6f);
  EXPECT_TRUE(t.isSelected);
  Rigidbody& body = *porter.Find<Rigidbody>();
  EXPECT_TRUE(body.IsKinematic());
  PhysicsService& physics = r.game.engine.RequireService<PhysicsService>();
  EXPECT_TRUE(physics.IsIgnoringCollision(*porter.Find<Collider>(), r.capsule()));
  for (int i = 1; i <= 40; ++i) {
    HandAt(r, TrackedNode::RightHand, {0.3f, 0, 0.01f * static_cast<float>(i)});
    r.game.StepFrames(1);
    EXPECT_LE(t.positions.size(), 9u);
  }
  ASSERT_EQ(t.positions.size(), 9u);
  r.Hold(kTrigger, false);
  r.game.StepFrames(1);
  // The history as the release left it (the release frame's step still recorded).
  const Vec3 v = (t.positions.back() - t.positions.front()) / 9.0f;
  EXPECT_GT(v.z, 0.0f);
  EXPECT_EQ(porter.Parent(), nullptr);
  EXPECT_FALSE(t.isSelected);
  EXPECT_FALSE(body.IsKinematic());
  r.game.StepFrames(3);
  const Vec3 thrown = v / r.game.engine.GetTime().FixedStep();  // two impulses of m v / step
  EXPECT_LT(glm::distance(body.Velocity(), thrown), 1e-4f * glm::length(thrown));
  const std::size_t recorded = t.positions.size();
  r.game.StepFrames(10);
  EXPECT_EQ(t.positions.size(), recorded);  // recording stopped

  const Vec3 at = porter.Position();
  r.Hold(kTrigger);
  r.game.StepFrames(1);
  const Vec3 target = at + Vec3(0, 2, 0);
  // It flew on during the press frame's step: the teleport read it before.
  EXPECT_LT(glm::distance(r.body().Position(), target), glm::length(thrown) * 0.021f);
  const Vec3 landed = r.body().Position();
  r.game.StepFrames(1);
  EXPECT_NEAR(r.body().Position().y, landed.y - 0.01f, 1e-4f);
  EXPECT_FALSE(m.rightPorter);
  EXPECT_EQ(r.game.Errors(), 0u) << r.game.LogText();
}

// addedThrowForce: 0 throws like 1, 2 twice as hard; stayKinematic hangs where let go; a tap
// (down and up in one frame) drops the copy before its start-up, which no longer picks it up
// again: it falls.
TEST(ThrowTeleporter, ForceFactorsKinematicAndATap) {
  const auto throwWith = [](const std::string& fields) {
    Rig r = ModuleRig("", Module(), "", 5.0f, Porter(fields));
    r.Hold(kTrigger);
    r.game.StepFrames(1);
    for (int i = 1; i <= 20; ++i) {
      HandAt(r, TrackedNode::RightHand, {0, 0, 0.02f * static_cast<float>(i)});
      r.game.StepFrames(1);
    }
    TeleportThrower& t = *Module(r).rightPorter;
    const Vec3 v = t.GetWorldVelocity();
    r.Hold(kTrigger, false);
    r.game.StepFrames(4);
    return std::pair{v, t.GetObject().Find<Rigidbody>()->Velocity()};
  };
  const auto [v1, one] = throwWith("");
  const auto [v0, zero] = throwWith(R"("addedThrowForce": 0)");
  const auto [v2, two] = throwWith(R"("addedThrowForce": 2)");
  EXPECT_EQ(v0, v1);
  EXPECT_EQ(zero, one);
  EXPECT_LT(glm::distance(two, 2.0f * one), 1e-4f * glm::length(two));
  const auto [vk, still] = throwWith(R"("stayKinematic": true)");
  EXPECT_EQ(still, Vec3(0.0f));

  Rig r = ModuleRig("", Module(), "", 5.0f, Porter("", true));
  r.input().TapControllerButton(kTrigger);
  r.game.StepFrames(1);
  TeleportThrower& t = *Module(r).rightPorter;
  r.game.StepFrames(20);
  EXPECT_FALSE(t.isSelected);
  EXPECT_FALSE(t.GetObject().Find<Rigidbody>()->IsKinematic());
  EXPECT_LT(t.GetObject().Position().y, 4.9f);
}

// Per hand: the left hand's teleporter is its own. Cancel destroys it; destroyed by something
// else while held, the next press spawns a new one rather than teleporting.
TEST(ThrowTeleporter, HandsCancelAndDestroyedElsewhere) {
  Rig r = ModuleRig("", Module(), "", 5.0f, Porter());
  VROculusThrowTeleporter& m = Module(r);
  r.Hold("LeftTouch/PrimaryIndexTrigger");
  r.game.StepFrames(1);
  ASSERT_TRUE(m.leftPorter);
  EXPECT_FALSE(m.rightPorter);
  r.Hold(kTrigger);
  r.game.StepFrames(1);
  ASSERT_TRUE(m.rightPorter);
  EXPECT_NE(&*m.leftPorter, &*m.rightPorter);
  r.input().TapControllerButton("LeftTouch/One");
  r.game.StepFrames(2);
  EXPECT_FALSE(m.leftPorter);
  EXPECT_TRUE(m.rightPorter);
  r.game.world().Destroy(m.rightPorter->GetObject());
  r.game.StepFrames(1);
  EXPECT_FALSE(m.rightPorter);
  r.Hold(kTrigger, false);
  r.game.StepFrames(1);
  r.Hold(kTrigger);
  r.game.StepFrames(1);
  EXPECT_TRUE(m.rightPorter);
  EXPECT_EQ(r.body().Position(), Vec3(0, 5, 0));
  EXPECT_EQ(r.game.Errors(), 0u) << r.game.LogText();
}

// Contacts: dropped onto a moving kinematic platform it sticks (a holder under the platform) and
// rides along; the teleport goes to where it is at the press; a stuck teleporter cancelled takes
// its holder with it. TeleportOnContact teleports the rig at the first contact.
TEST(ThrowTeleporter, StickingToAMovingBodyAndTeleportOnContact) {
  const std::string platform = R"(, {"name": "Platform", "id": "platform", "position": [0, 3, 0],
      "components": [{"kind": "BoxCollider", "fields": {"size": [4, 0.2, 4]}},
                     {"kind": "Rigidbody", "fields": {"isKinematic": true}}]})";
  {
    Rig r = ModuleRig("", Module(), platform, 5.0f, Porter(R"("sticksToObjects": true)", true));
    VROculusThrowTeleporter& m = Module(r);
    HandAt(r, TrackedNode::RightHand, {1, 0, 0});
    r.game.StepFrames(1);
    r.input().TapControllerButton(kTrigger);
    r.game.StepFrames(60);
    ASSERT_TRUE(m.rightPorter);
    TeleportThrower& t = *m.rightPorter;
    ASSERT_TRUE(t.hasHelper);
    SceneObject& holder = *t.GetObject().Parent();
    EXPECT_EQ(holder.Name(), "TeleportHelper");
    EXPECT_EQ(holder.Parent(), &r.game.Obj("platform"));
    EXPECT_TRUE(t.GetObject().Find<Rigidbody>()->IsKinematic());
    const Vec3 stuck = t.GetObject().Position();
    // On the platform's top (3.1, radius 0.1), within a step's fall at about 6 m/s.
    EXPECT_NEAR(stuck.y, 3.2f, 0.12f);
    r.game.Obj("platform").SetPosition(Vec3(5, 3, 0));
    r.game.StepFrames(2);
    EXPECT_LT(glm::distance(t.GetObject().Position(), stuck + Vec3(5, 0, 0)), 1e-5f);
    r.input().TapControllerButton("RightTouch/One");  // cancel: the holder goes too
    r.game.StepFrames(2);
    EXPECT_FALSE(m.rightPorter);
    EXPECT_EQ(r.game.world().FindByPath("/Platform/TeleportHelper"), nullptr);
    EXPECT_TRUE(r.game.Obj("platform").Children().empty());
  }
  {
    Rig r = ModuleRig(R"("moveSpeed": 5)", Module(R"("fadeTeleport": false)"), platform, 5.0f,
                      Porter(R"("TeleportOnContact": true)", true));
    VROculusThrowTeleporter& m = Module(r);
    HandAt(r, TrackedNode::RightHand, {1, 0, 0});
    r.game.StepFrames(1);
    r.input().TapControllerButton(kTrigger);
    r.game.StepFrames(60);
    EXPECT_FALSE(m.rightPorter);
    EXPECT_NEAR(r.body().Position().y, 3.2f + 2.0f - 0.01f, 0.12f);
    EXPECT_NEAR(r.body().Position().x, 1.0f, 1e-3f);
  }
}

// The module's object destroyed while its teleporter flies: the contact still destroys the
// teleporter and teleports nothing; a module switched off mid-hold leaves its teleporter in the
// hand, and switched on again lets go of it.
TEST(ThrowTeleporter, TheModuleGoneOrOffMidAction) {
  const std::string floor = R"(, {"name": "Pad", "position": [0, 3, 0],
      "components": [{"kind": "BoxCollider", "fields": {"size": [4, 0.2, 4]}}]})";
  {
    Rig r = ModuleRig("", Module(), floor, 5.0f, Porter(R"("TeleportOnContact": true)", true));
    HandAt(r, TrackedNode::RightHand, {1, 0, 0});
    r.game.StepFrames(1);
    r.input().TapControllerButton(kTrigger);
    r.game.StepFrames(1);
    r.game.world().Destroy(r.game.Obj("rig"));
    r.game.StepFrames(60);
    // Only the template is left under that name: the copy went at its contact.
    EXPECT_EQ(r.game.world().FindByPath("/Porter"), r.game.world().FindById("porter"));
    EXPECT_EQ(r.body().Position(), Vec3(0, 5, 0));
    EXPECT_EQ(r.game.Errors(), 0u) << r.game.LogText();
  }
  Rig r = ModuleRig("", Module(), "", 5.0f, Porter());
  VROculusThrowTeleporter& m = Module(r);
  r.Hold(kTrigger);
  r.game.StepFrames(1);
  m.SetEnabled(false);
  r.Hold(kTrigger, false);
  r.game.StepFrames(3);
  ASSERT_TRUE(m.rightPorter);
  EXPECT_TRUE(m.rightPorter->isSelected);
  m.SetEnabled(true);
  r.Hold(kTrigger);
  r.game.StepFrames(1);  // the press on a hand that holds one: the teleport onto it
  EXPECT_FALSE(m.rightPorter);
  EXPECT_EQ(r.game.Errors(), 0u) << r.game.LogText();
}

// The tag decides what counts; with no tag, anything but the parent. A teleporter inside two
// trigger volumes, one of them its parent: only the other one sticks it.
TEST(ThrowTeleporter, LookTagAndTheParent) {
  struct Case {
    const char* thrower;
    const char* otherTag;
    bool insideParentOnly;
    bool sticks;
  };
  const Case cases[] = {
      {R"("sticksToObjects": true)", "Untagged", true, false},
      {R"("sticksToObjects": true)", "Untagged", false, true},
      {R"("sticksToObjects": true, "LookTag": "Goal")", "Untagged", false, false},
      {R"("sticksToObjects": true, "LookTag": "Goal")", "Goal", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.thrower, c.otherTag, c.insideParentOnly));
    HostContext game;
    game.UseServices(GameOptions{});
    game.Load(fmt::format(
        R"({{"objects": [
      {{"name": "Parent", "position": [0, 0, 0], "components": [
        {{"kind": "BoxCollider", "fields": {{"isTrigger": true, "size": [1, 1, 1]}}}}],
       "children": [{{"name": "T", "id": "t", "components": [
          {{"kind": "Rigidbody", "fields": {{"useGravity": false}}}},
          {{"kind": "SphereCollider", "fields": {{"radius": 0.1}}}},
          {{"kind": "TeleportThrower", "fields": {{{}}}}}]}}]}},
      {{"name": "Other", "tag": "{}", "position": [{}, 0, 0], "components": [
        {{"kind": "BoxCollider", "fields": {{"isTrigger": true, "size": [1, 1, 1]}}}}]}}]}})",
        c.thrower, c.otherTag, c.insideParentOnly ? 10 : 0));
    game.StepFrames(5);
    EXPECT_EQ(game.Get<TeleportThrower>("t").hasHelper, c.sticks);
  }
}

TEST(ThrowTeleporter, LinesOfTheStartUps) {
  HostContext game;
  game.Load(R"({"objects": [
    {"name": "Alone", "id": "a", "components": [{"kind": "VROculusThrowTeleporter"}]},
    {"name": "T", "components": [{"kind": "TeleportThrower",
      "fields": {"sticksToObjects": true, "TeleportOnContact": true}}]}]})");
  game.StepFrames(2);
  EXPECT_EQ(game.Count("VRAltMove is not on VRMove object disabling"), 1u);
  EXPECT_FALSE(game.Get<VROculusThrowTeleporter>("a").Enabled());
  EXPECT_EQ(game.Count("Sticky and Teleport on contact will not function correctly"), 1u);
}

}  // namespace
}  // namespace eva::test
