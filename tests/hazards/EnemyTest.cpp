// Chasing enemies on real navigation meshes and Bullet: the player's capsule walking around a
// wall, a "seguir" target deactivated and then destroyed from inside a hook, which object the
// tag look-up takes, and levels where the chase cannot happen.

#include <cmath>

#include "hazards/Enemy.h"
#include "host/motion/CapsuleMotion.h"
#include "navigation/NavTest.h"

namespace eva::test {
namespace {

using EnemyChase = NavTest;

TEST_F(EnemyChase, AnEnemyReachesThePlayerWhoWalksAroundTheWall) {
  LoadFixture("hazards/chase.json");
  SceneObject& player = Obj("player");
  SceneObject& enemy = Obj("enemy");
  NavMeshAgent& agent = Agent("enemy");
  CapsuleMotion& walk = Get<CapsuleMotion>("player");
  // Behind the wall to its right end, then around it to the enemy's side, then stand.
  const struct {
    Vec3 velocity;
    double seconds;
  } legs[] = {{Vec3(3, 0, 0), 3.0}, {Vec3(0, 0, -3), 3.0}, {Vec3(0), 4.0}};
  std::vector<Vec3> path;
  for (const auto& leg : legs) {
    walk.velocity = leg.velocity;
    for (int f = 0; f < static_cast<int>(leg.seconds * kFps); ++f) {
      StepFrames(1);
      // The player comes first in scene order: the enemy sent its agent to where the capsule
      // stands after its move in this frame.
      ASSERT_EQ(agent.Destination(), player.Position()) << "frame " << Frame();
      path.push_back(enemy.Position());
    }
  }
  ASSERT_GT(player.Position().x, 7.0f);
  ASSERT_LT(player.Position().z, -3.0f);
  // It halts at its stopping distance from the capsule, on the floor.
  EXPECT_NEAR(Flat(enemy.Position(), player.Position()), 1.0f, 0.1f);
  EXPECT_NEAR(enemy.Position().y, 0.0f, 0.15f);
  bool around = false;
  for (const Vec3& p : path) {
    around = around || p.x > 6.0f;
    EXPECT_FALSE(std::fabs(p.z) < 0.2f + 0.5f && std::fabs(p.x) < 6.0f) << p.x << ", " << p.z;
  }
  EXPECT_TRUE(around) << "around the wall's right end";
  // Destinations renewed in every frame moved the path's end; full plans came with the bounded
  // interval (the player moved on all the time), not every frame.
  const auto& s = nav->GetStats();
  EXPECT_GT(s.adjusts, 72 * 6 / 2);
  EXPECT_GE(s.fullPlans, 3);
  EXPECT_LE(s.fullPlans, 1 + 10 + 2);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(EnemyChase, ATreeFollowsItsTargetDeactivatedAndWalksToTheLastPointOnceItIsDestroyed) {
  Load(R"({"objects": [
    {"name": "Floor", "position": [0, -0.5, 0],
     "components": [{"kind": "BoxCollider", "fields": {"size": [20, 1, 20]}}]},
    {"name": "Killer", "id": "killer", "components": [{"kind": "Recorder"}]},
    {"name": "Tree", "id": "tree", "position": [-6, 0, -6],
     "components": [{"kind": "NavMeshAgent", "fields": {"speed": 2}}, {"kind": "EnemyTree"}]},
    {"name": "Seed", "id": "seed", "tag": "seguir", "position": [0, 0, 0]},
    {"name": "Other", "id": "other", "tag": "seguir", "position": [6, 0, -6], "active": false}]})");
  SceneObject& seed = Obj("seed");
  SceneObject& tree = Obj("tree");
  NavMeshAgent& agent = Agent("tree");
  StepFrames(1);
  EXPECT_EQ(agent.Destination(), Vec3(0, 0, 0));
  // Only deactivated, the target is still chased where it stands.
  seed.SetActive(false);
  seed.SetPosition(Vec3(4, 0, 4));
  StepFrames(1);
  EXPECT_EQ(agent.Destination(), Vec3(4, 0, 4));
  // A hook before the tree's destroys the target while it moves: in that frame the tree still
  // sends the agent to it (the object goes at the end of the frame), after it nothing more.
  Vec3 last(0.0f);
  int frames = 0;
  const ObjectRef seedRef(seed);
  Get<Recorder>("killer").onFrame = [&](Recorder& r) {
    SceneObject* s = seedRef.TryGet();
    if (s == nullptr) return;
    s->SetPosition(Vec3(4.0f - 0.05f * static_cast<float>(++frames), 0, 4));
    if (frames == 36) {
      last = s->Position();
      r.GetWorld().Destroy(*s);
    }
  };
  StepFrames(37);
  ASSERT_FALSE(Exists("seed"));
  EXPECT_EQ(agent.Destination(), last);
  // A new "seguir" object is not looked up: the tag was looked up once, at start-up.
  Obj("other").SetActive(true);
  Seconds(8);
  EXPECT_EQ(agent.Destination(), last);
  EXPECT_LT(Flat(tree.Position(), last), 0.05f);
  EXPECT_LT(glm::length(agent.Velocity()), 0.01f);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(EnemyChase, TheTagLookUpTakesTheFirstActiveObjectInSceneOrderAndKeepsIt) {
  Load(R"({"objects": [
    {"name": "Floor", "position": [0, -0.5, 0],
     "components": [{"kind": "BoxCollider", "fields": {"size": [20, 1, 20]}}]},
    {"name": "Asleep", "id": "asleep", "tag": "Player", "position": [5, 0, 5], "active": false},
    {"name": "Group", "children": [
      {"name": "First", "id": "first", "tag": "Player", "position": [-5, 0, 5]}]},
    {"name": "Second", "id": "second", "tag": "Player", "position": [5, 0, -5]},
    {"name": "Enemy", "id": "enemy",
     "components": [{"kind": "NavMeshAgent"}, {"kind": "Enemy"}]}]})");
  StepFrames(1);
  const Enemy& enemy = Get<Enemy>("enemy");
  EXPECT_EQ(enemy.target, ObjectRef(Obj("first")));
  EXPECT_EQ(Agent("enemy").Destination(), Vec3(-5, 0, 5));
  // Neither an earlier object waking up nor the enemy's own re-activation looks again.
  Obj("asleep").SetActive(true);
  Obj("enemy").SetActive(false);
  StepFrames(1);
  Obj("enemy").SetActive(true);
  Obj("first").SetPosition(Vec3(-4, 0, 4));
  StepFrames(1);
  EXPECT_EQ(enemy.target, ObjectRef(Obj("first")));
  EXPECT_EQ(Agent("enemy").Destination(), Vec3(-4, 0, 4));
}

// Levels where the chase cannot happen: a clear line at most (the agent's own warning, the
// engine's folded error line), the enemy stays where it is, and the game goes on.
TEST(EnemyChaseFailures, LevelsWithoutAChaseWarnAndTheGameGoesOn) {
  struct Case {
    const char* what;
    const char* objects;  // besides the enemy
    const char* enemy;
    const char* warning;  // "": none
    const char* error;    // "": none
  };
  const char* floor =
      R"({"name": "Floor", "position": [0, -0.5, 0],
          "components": [{"kind": "BoxCollider", "fields": {"size": [10, 1, 10]}}]},)";
  const char* player = R"({"name": "Player", "tag": "Player", "position": [3, 1, 3]},)";
  const Case cases[] = {
      {"no walkable surface", R"({"name": "Ball", "position": [0, 3, 0],
          "components": [{"kind": "SphereCollider"}, {"kind": "Rigidbody"}]},)",
       R"({"name": "Enemy", "components": [{"kind": "NavMeshAgent"}, {"kind": "Enemy"}]})",
       "no navigation mesh in scene", ""},
      {"a degenerate mesh", R"({"name": "Flat", "scale": [0, 0, 0],
          "components": [{"kind": "BoxCollider"}]},)",
       R"({"name": "Enemy", "components": [{"kind": "NavMeshAgent"}, {"kind": "Enemy"}]})",
       "a degenerate mesh", ""},
      {"the enemy placed off the mesh", floor,
       R"({"name": "Enemy", "position": [0, 6, 0],
           "components": [{"kind": "NavMeshAgent"}, {"kind": "Enemy"}]})",
       "\"/Enemy\"", ""},
      {"no object tagged Player", floor,
       R"({"name": "Enemy", "components": [{"kind": "NavMeshAgent"}, {"kind": "Enemy"}]})", "", ""},
      {"no agent on the enemy", floor, R"({"name": "Enemy", "components": [{"kind": "Enemy"}]})",
       "", "Enemy on \"/Enemy\", frame: navComponent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostContext ctx;
    ctx.UseServices();
    const bool withPlayer = std::string_view(c.what) != "no object tagged Player";
    ctx.Load(std::string(R"({"objects": [)") + c.objects + (withPlayer ? player : "") + c.enemy +
             R"(, {"name": "Spinner", "components": [{"kind": "Rotar"}]}]})");
    SceneObject& enemy = *ctx.Find("/Enemy");
    const Vec3 start = enemy.Position();
    ctx.StepFrames(2 * 72);
    // Standing where it was put (an agent on the mesh is set onto its surface).
    EXPECT_EQ(enemy.Position().x, start.x);
    EXPECT_EQ(enemy.Position().z, start.z);
    // The game went on: the spinner turned 40 degrees.
    EXPECT_NEAR(ctx.Find("/Spinner")->EulerAngles().y, 40.0f, 0.01f);
    const EngineLog& log = ctx.engine.Log();
    EXPECT_EQ(log.WarningCount(), *c.warning ? 1u : 0u) << ctx.LogText();
    if (*c.warning) {
      EXPECT_EQ(log.CountContaining(LogLevel::Warning, c.warning), 1u);
    }
    if (*c.error) {
      // One per frame hook, all but the first folded into the count.
      EXPECT_EQ(ctx.Errors(), 2u * 72) << ctx.LogText();
      EXPECT_EQ(ctx.ErrorsContaining(c.error), 1u) << ctx.LogText();
    } else {
      EXPECT_EQ(ctx.Errors(), 0u) << ctx.LogText();
    }
  }
}

}  // namespace
}  // namespace eva::test
