// TargetFollow's damped slide along world X, and TreeScript's two clips.

#include <cmath>

#include "hazards/TargetFollow.h"
#include "host/motion/Animation.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// Both objects start at x = 0, and the follower's own Y and Z of 2 and 3 differ from the leader's,
// so copying either coordinate would show.
class Follow : public HostTest {
 protected:
  void SetUp() override {
    Load(R"({"objects": [
      {"name": "Leader", "id": "leader", "position": [0, 0, 0]},
      {"name": "Follower", "id": "follower", "position": [0, 2, 3],
       "components": [{"kind": "TargetFollow", "fields": {"targetToFollow": "leader"}}]}]})");
    PhysicsSteps(1);
  }
};

// The gap left by a critically damped follower after t seconds, from rest.
float Gap(float jump, float t) {
  // A smoothing time of 0.15 s gives w = 13.3 per second. At t = 0.15, w * t is 2 and the gap is 3
  // * exp(-2), about 0.41 of the jump.
  const float w = 2.0f / 0.15f;
  return jump * (1.0f + w * t) * std::exp(-w * t);
}

TEST_F(Follow, AJumpAlongXIsClosedDampedWithoutPassingTheGoalAndYAndZAreIgnored) {
  SceneObject& leader = Obj("leader");
  SceneObject& follower = Obj("follower");
  // The second pass starts where the first ended, so it is a jump of about -20. The 100 steps
  // between them are 2 s, long enough for the follower to be practically at rest again, as Gap()
  // assumes.
  for (const float goal : {10.0f, -10.0f}) {
    SCOPED_TRACE(goal);
    const float from = follower.Position().x;
    const float jump = goal - from;
    leader.SetPosition(Vec3(goal, 0, 0));
    for (int step = 1; step <= 100; ++step) {
      const float before = follower.Position().x;
      PhysicsSteps(1);
      const float x = follower.Position().x;
      // The step's fit of exp() keeps it within 1 % of the jump of the exact curve.
      ASSERT_NEAR(goal - x, Gap(jump, 0.02f * static_cast<float>(step)), 0.01f * std::fabs(jump))
          << "step " << step;
      ASSERT_GE((x - before) * jump, 0.0f) << "it only ever closes in";
      // Multiplying by the signed jump lets one check serve both directions: with goal -10 and
      // jump -20, x = -9 gives -20 and passes, while x = -11 gives +20 and fails.
      ASSERT_LE((x - goal) * jump, 0.0f) << "it never passes the goal";
      if (step == 7 || step == 8) {
        // 0.15 s falls between these two steps: about 6 units of 10 covered.
        EXPECT_NEAR((x - from) / jump, 0.59f, 0.04f) << "step " << step;
      }
      // At 0.6 s w * t is 8, which leaves 9 * exp(-8), about 0.3 % of the jump.
      if (step == 30) {
        EXPECT_GT((x - from) / jump, 0.99f);
      }
    }
    EXPECT_EQ(follower.Position().y, 2.0f);
    EXPECT_EQ(follower.Position().z, 3.0f);
  }
  // Jumps along Y and Z move it not at all.
  const Vec3 rest = follower.Position();
  // The leader's X stays the same, so the goal does too. The exact comparison below includes X and
  // therefore needs the slide to have settled.
  leader.SetPosition(leader.Position() + Vec3(0, 7, -7));
  PhysicsSteps(25);
  EXPECT_EQ(follower.Position(), rest);
}

TEST_F(Follow, ALeaderDestroyedFromAHookLeavesTheFollowerWhereItIsWithTheEnginesLine) {
  Obj("leader").SetPosition(Vec3(10, 0, 0));
  // After 0.1 s only about 38 % of the way is covered, so a follower that kept sliding would
  // visibly move on.
  PhysicsSteps(5);
  world().Destroy(Obj("leader"));
  // Destruction takes effect at the end of a frame, so the resting position is read only after
  // one.
  StepFrames(1);
  const Vec3 halted = Obj("follower").Position();
  PhysicsSteps(50);
  EXPECT_EQ(Obj("follower").Position(), halted);
  EXPECT_EQ(ErrorsContaining("TargetFollow on \"/Follower\", physics-step: targetToFollow"), 1u)
      << LogText();
}

// HoldWalk from the start, HoldIdle from the first trigger entry for good, restarted by each.
TEST(TreeScriptClips, WalksUntilEnteredThenIdlesRestartingOnEachEntry) {
  HostContext ctx;
  ctx.Load(R"({"objects": [
    {"name": "Tree", "id": "tree", "components": [
      {"kind": "TestCollider", "fields": {"isTrigger": true}},
      {"kind": "Animation", "fields": {"playAutomatically": false, "clips": [
        {"name": "HoldWalk", "wrapMode": "Loop",
         "keys": [{"time": 0, "rotation": [0, 0, -3]}, {"time": 1, "rotation": [0, 0, 3]}]},
        {"name": "HoldIdle",
         "keys": [{"time": 0, "rotation": [0, 0, 0]}, {"time": 1, "rotation": [0, 0, 0]}]}]}},
      {"kind": "TreeScript"}]},
    {"name": "Walker", "id": "walker", "components": [{"kind": "TestCollider"}]}]})");
  Animation& anim = ctx.Get<Animation>("tree");
  // With playAutomatically false, a playing HoldWalk must have been started by TreeScript.
  ctx.StepFrames(1);
  EXPECT_TRUE(anim.IsPlaying("HoldWalk"));
  EXPECT_FALSE(anim.IsPlaying("HoldIdle"));
  // At 72 frames per second this runs past the clip's 1 s length, where a clip that plays once
  // would have ended.
  ctx.StepFrames(72);  // a loop goes on
  EXPECT_TRUE(anim.IsPlaying("HoldWalk"));
  for (int entry = 0; entry < 2; ++entry) {
    // Half a second puts HoldIdle mid-clip before the second entry, so a clip time of 0 proves a
    // restart.
    ctx.StepFrames(36);
    ctx.Raise(Hook::TriggerEnter, "tree", ctx.Col("walker"));
    EXPECT_FALSE(anim.IsPlaying("HoldWalk"));
    EXPECT_TRUE(anim.IsPlaying("HoldIdle"));
    EXPECT_EQ(anim.ClipTime("HoldIdle"), 0.0) << "entry " << entry << ": from its beginning";
    EXPECT_EQ(anim.ClipTime("HoldWalk"), 0.0) << "stopped and rewound";
  }
  // HoldIdle plays once and ends; nothing starts walking again.
  ctx.StepFrames(2 * 72);
  EXPECT_FALSE(anim.IsPlaying());
  EXPECT_EQ(ctx.Errors(), 0u) << ctx.LogText();
}

TEST(TreeScriptClips, WithoutTheAnimationOrAClipNothingPlays) {
  // The animation text is pasted in front of the TreeScript component, so a component given there
  // must bring its own trailing comma.
  struct Case {
    const char* what;
    const char* animation;
    LogLevel level;
    const char* line;
  };
  const Case cases[] = {
      {"no Animation", "", LogLevel::Error, "TreeScript on \"/Tree\", start: "},
      {"no HoldIdle clip", R"({"kind": "Animation", "fields": {"playAutomatically": false,
         "clips": [{"name": "HoldWalk", "keys": [{"time": 0, "position": [0, 0, 0]}]}]}},)",
       LogLevel::Warning, "no clip \"HoldIdle\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostContext ctx;
    ctx.Load(std::string(R"({"objects": [{"name": "Tree", "id": "tree", "components": [
      {"kind": "TestCollider", "fields": {"isTrigger": true}},)") +
             c.animation + R"({"kind": "TreeScript"}]},
      {"name": "Walker", "id": "walker", "components": [{"kind": "TestCollider"}]}]})");
    ctx.StepFrames(1);
    ctx.Raise(Hook::TriggerEnter, "tree", ctx.Col("walker"));
    ctx.StepFrames(1);
    EXPECT_EQ(ctx.engine.Log().CountContaining(c.level, c.line), 1u) << ctx.LogText();
    // The first case has no Animation to ask, so there the log line is the whole check.
    if (Animation* anim = ctx.FindComponent<Animation>("/Tree")) {
      EXPECT_FALSE(anim->IsPlaying("HoldIdle"));
    }
  }
}

}  // namespace
}  // namespace eva::test
