// Agents on the navigation mesh: walking to destinations that move, around walls, off the mesh,
// what disabling and moving the object do, turning, stopping.

#include <cmath>

#include "navigation/NavTest.h"

namespace eva::test {
namespace {

float YawOf(const SceneObject& o) {
  const Vec3 f = o.Forward();
  return glm::degrees(std::atan2(f.x, f.z));
}

TEST_F(NavTest, ChaserReachesATargetThatMovesBehindTheWall) {
  LoadFixture("navigation/wall.json");
  SceneObject& target = Obj("target");
  SceneObject& walker = Obj("walker");
  std::vector<Vec3> path;
  // The target walks along the far side of the wall, then stops.
  for (int f = 0; f < 72 * 3; ++f) {
    target.SetPosition(Vec3(-3.0f + 6.0f * static_cast<float>(f) / (72 * 3), 0.0f, 5.0f));
    StepFrames(1);
    path.push_back(walker.Position());
  }
  Seconds(6);
  EXPECT_LT(Flat(walker.Position(), target.Position()), 0.3f);
  EXPECT_NEAR(walker.Position().y, 0.0f, 0.15f);
  // It went around an end of the wall (|x| > 6), never through it.
  bool around = false;
  for (const Vec3& p : path) {
    around = around || std::fabs(p.x) > 6.0f;
    EXPECT_FALSE(std::fabs(p.z) < 0.2f && std::fabs(p.x) < 6.0f) << p.x << ", " << p.z;
  }
  EXPECT_TRUE(around);
  // Destinations renewed every frame were met by moving the path's end, with a full plan at
  // most once a second (plus the first).
  const auto& s = nav->GetStats();
  EXPECT_GT(s.adjusts, 72 * 3 / 2);
  EXPECT_LE(s.fullPlans, 1 + 9 + 1);
}

// The counters show when a renewed destination is planned from scratch.
TEST_F(NavTest, SmallTargetMovesAdjustThePathAndJumpsOrWallsPlanAnew) {
  LoadFixture("navigation/wall.json");
  NavMeshAgent& agent = Agent("walker");
  agent.GetObject().Find<Chaser>()->SetEnabled(false);
  const auto& s = nav->GetStats();
  agent.SetDestination(Vec3(3, 0, -5));
  StepFrames(2);
  const long long plans = s.fullPlans;
  ASSERT_EQ(plans, 1);
  // 36 frames (half a second) of 2 cm moves: no plan at all.
  for (int f = 1; f <= 36; ++f) {
    agent.SetDestination(Vec3(3.0f + 0.02f * static_cast<float>(f), 0, -5));
    StepFrames(1);
  }
  EXPECT_EQ(s.fullPlans, plans);
  EXPECT_EQ(s.adjusts, 36);
  // A jump farther than kAdjustDistance plans anew.
  agent.SetDestination(Vec3(3.7f, 0, -0.9f));
  EXPECT_EQ(s.fullPlans, plans + 1);
  StepFrames(1);
  // So does a move of 1.8 m to the other side of the wall: it cannot slide along the mesh.
  agent.SetDestination(Vec3(3.7f, 0, 0.9f));
  EXPECT_EQ(s.fullPlans, plans + 2);
  StepFrames(1);
  // Small moves go on for kReplanInterval at most before the next full plan.
  agent.SetDestination(Vec3(-8, 0, 8));
  const long long before = s.fullPlans;
  for (int f = 1; f <= 72 * 2 - 1; ++f) {
    StepFrames(1);
    agent.SetDestination(Vec3(-8.0f + 0.01f * static_cast<float>(f), 0, 8));
  }
  EXPECT_EQ(s.fullPlans - before, 1);  // after 1 s; the next is due at 2 s
  Seconds(8);
  EXPECT_LT(Flat(agent.GetObject().Position(), Vec3(-8.0f + 0.01f * 143, 0, 8)), 0.3f);
}

// Destinations the path's end cannot slide onto exactly (off the mesh, unreachable) must not
// make a plan in every frame either.
TEST_F(NavTest, DestinationsOffTheMeshMovingALittleDoNotPlanEveryFrame) {
  LoadFixture("navigation/wall.json");
  NavMeshAgent& agent = Agent("walker");
  agent.GetObject().Find<Chaser>()->SetEnabled(false);
  struct Case {
    const char* what;
    Vec3 from, step;
  };
  const Case cases[] = {
      {"hugging the wall, inside the agent's radius of it", Vec3(-4, 0, -0.3f), Vec3(0.01f, 0, 0)},
      {"on top of the block, out of reach", Vec3(6.2f, 1.5f, 6.2f), Vec3(0.01f, 0, 0.01f)},
      {"high above the floor", Vec3(-6, 5, -6), Vec3(0.01f, 0, 0)},
  };
  for (const Case& c : cases) {
    agent.SetDestination(c.from);
    StepFrames(1);
    const long long plans = nav->GetStats().fullPlans;
    for (int f = 1; f <= 36; ++f) {
      agent.SetDestination(c.from + c.step * static_cast<float>(f));
      StepFrames(1);
    }
    // At most one more: the interval's.
    EXPECT_LE(nav->GetStats().fullPlans - plans, 1) << c.what;
  }
}

TEST_F(NavTest, DisablingStopsTheAgentWhereItIsAndEnablingGoesOn) {
  LoadFixture("navigation/open_field.json");
  NavMeshAgent& agent = Agent("walker");
  SceneObject& o = agent.GetObject();
  agent.SetDestination(Vec3(5, 0, 0));
  Seconds(1);
  const Vec3 halted = o.Position();
  ASSERT_GT(halted.x, -4.0f);
  agent.SetEnabled(false);
  const long long plans = nav->GetStats().fullPlans;
  agent.SetDestination(Vec3(5, 0, 3));  // kept, not planned
  Seconds(1);
  EXPECT_EQ(o.Position(), halted);
  EXPECT_EQ(agent.Velocity(), Vec3(0.0f));
  EXPECT_EQ(nav->GetStats().fullPlans, plans);
  // Moved while disabled: it starts from where the object stands.
  o.SetPosition(Vec3(0, 0, -6));
  agent.SetEnabled(true);
  StepFrames(1);
  EXPECT_LT(Flat(o.Position(), Vec3(0, 0, -6)), 0.1f);
  Seconds(5);
  EXPECT_LT(Flat(o.Position(), Vec3(5, 0, 3)), 0.2f);
}

// A hit reaction switches the agent off from a trigger event, inside a physics step, while the
// agent walks: it halts where it is, and its chase goes on asking for destinations harmlessly.
TEST_F(NavTest, AnAgentSwitchedOffByATriggerEventHalts) {
  Load(R"({"objects": [
    {"name": "Floor", "position": [0, -0.5, 0],
     "components": [{"kind": "BoxCollider", "fields": {"size": [40, 1, 40]}}]},
    {"name": "Player", "id": "player", "position": [0, 1, 6],
     "components": [{"kind": "BoxCollider", "fields": {"size": [1, 2, 1]}}]},
    {"name": "Enemy", "id": "enemy", "position": [0, 0, -6], "components": [
      {"kind": "NavMeshAgent"},
      {"kind": "Chaser", "fields": {"target": "player"}},
      {"kind": "SphereCollider", "fields": {"isTrigger": true, "radius": 1, "center": [0, 1, 0]}},
      {"kind": "Rigidbody", "fields": {"isKinematic": true}},
      {"kind": "DisableAgentOnEnter"}]}]})");
  Seconds(6);
  const auto& reaction = Get<DisableAgentOnEnter>("enemy");
  ASSERT_EQ(reaction.enters, 1);
  NavMeshAgent& agent = Agent("enemy");
  EXPECT_FALSE(agent.Enabled());
  const Vec3 halted = Obj("enemy").Position();
  // It halted where its trigger (radius 1) first touched the player's box: the event comes in
  // the next physics step, and at 72 frames per second a frame may pass without one, so up to
  // two frames of travel later.
  const float toBox = std::hypot(std::max(std::fabs(halted.x) - 0.5f, 0.0f),
                                 std::max(std::fabs(halted.z - 6.0f) - 0.5f, 0.0f));
  EXPECT_LE(toBox, 1.0f);
  EXPECT_GE(toBox, 1.0f - 2.0f * agent.speed / 72.0f);
  Seconds(1);
  EXPECT_EQ(Obj("enemy").Position(), halted);
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(NavTest, ADestinationOffTheMeshGoesToTheNearestReachablePoint) {
  LoadFixture("navigation/open_field.json");
  NavMeshAgent& agent = Agent("walker");
  SceneObject& o = agent.GetObject();
  struct Case {
    const char* what;
    Vec3 destination;
    Vec3 expected;
  };
  // The floor is 40 m square and its mesh ends 0.5 m (the agent's radius) inside the edge. Near
  // the boundary the crowd's avoidance keeps an agent up to its radius away from it.
  const Case cases[] = {
      {"beside the floor", Vec3(0, 0, -60), Vec3(0, 0, -19.5f)},
      {"far above it", Vec3(-5, 30, 5), Vec3(-5, 0, 5)},
      {"on an island with no way up", Vec3(30, 2.5f, 0), Vec3(19.5f, 0, 0)},
  };
  for (const Case& c : cases) {
    agent.SetDestination(c.destination);
    Seconds(12);
    EXPECT_LT(Flat(o.Position(), c.expected), agent.radius + 0.05f)
        << c.what << ": at " << o.Position().x << ", " << o.Position().z;
  }
  EXPECT_EQ(engine.Log().WarningCount(), 0u);
}

TEST_F(NavTest, AnAgentOffTheMeshWarnsOnceAndWaitsToBeMovedOntoIt) {
  Load(R"({"objects": [
    {"name": "Floor", "position": [0, -0.5, 0],
     "components": [{"kind": "BoxCollider", "fields": {"size": [10, 1, 10]}}]},
    {"name": "Floater", "id": "floater", "position": [0, 8, 0], "components": [{"kind": "NavMeshAgent"}]}]})");
  NavMeshAgent& agent = Agent("floater");
  agent.SetDestination(Vec3(3, 0, 3));
  Seconds(1);
  EXPECT_EQ(Warnings("NavMeshAgent on \"/Floater\""), 1u);
  EXPECT_FALSE(agent.IsOnNavMesh());
  EXPECT_EQ(agent.GetObject().Position(), Vec3(0, 8, 0));
  agent.GetObject().SetPosition(Vec3(-3, 0.5f, -3));
  Seconds(4);
  EXPECT_TRUE(agent.IsOnNavMesh());
  EXPECT_LT(Flat(agent.GetObject().Position(), Vec3(3, 0, 3)), 0.2f);
  EXPECT_EQ(engine.Log().WarningCount(), 1u);
}

TEST_F(NavTest, TheObjectTurnsTowardItsMotionAtTheAngularSpeed) {
  LoadFixture("navigation/open_field.json");
  NavMeshAgent& agent = Agent("walker");
  SceneObject& o = agent.GetObject();
  agent.angularSpeed = 90.0f;
  agent.SetDestination(Vec3(-5, 0, -15));  // behind it: a half turn
  float last = YawOf(o);
  ASSERT_NEAR(last, 0.0f, 1e-3f);
  for (int f = 0; f < 72; ++f) {
    StepFrames(1);
    const float yaw = YawOf(o);
    EXPECT_LE(std::fabs(std::remainder(yaw - last, 360.0f)), 90.0f / 72.0f + 1e-3f);
    last = yaw;
  }
  Seconds(2);
  const Vec3 v = agent.Velocity();
  ASSERT_GT(glm::length(v), 1.0f);
  EXPECT_GT(glm::dot(o.Forward(), glm::normalize(v)), 0.99f);
}

// Spawners copy agents from templates and games destroy them: copies are placed where they are
// made (more than the crowd first had room for), destroyed ones leave, the rest walk on.
TEST_F(NavTest, AgentsMadeAndDestroyedAtRunTime) {
  Load(R"({"objects": [
    {"name": "Floor", "position": [0, -0.5, 0],
     "components": [{"kind": "BoxCollider", "fields": {"size": [40, 1, 40]}}]},
    {"name": "Goal", "id": "goal", "position": [0, 0, 15]}],
    "templates": [{"name": "Enemy", "id": "enemy", "components": [
      {"kind": "NavMeshAgent", "fields": {"target": "goal", "radius": 0.3}}]}]})");
  StepFrames(1);
  std::vector<ObjectRef> copies;
  for (int i = 0; i < 40; ++i)
    copies.push_back(world().Instantiate(
        Obj("enemy"), Vec3(-15.0f + 0.75f * static_cast<float>(i), 0, -15), Quat()));
  StepFrames(1);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(copies[static_cast<std::size_t>(i)]->Require<NavMeshAgent>().IsOnNavMesh()) << i;
    EXPECT_LT(Flat(copies[static_cast<std::size_t>(i)]->Position(),
                   Vec3(-15.0f + 0.75f * static_cast<float>(i), 0, -15)),
              0.2f);
  }
  for (int i = 0; i < 40; i += 2) world().Destroy(*copies[static_cast<std::size_t>(i)]);
  Seconds(2);
  for (int i = 1; i < 40; i += 2) {
    const SceneObject& o = *copies[static_cast<std::size_t>(i)];
    EXPECT_GT(o.Position().z, -12.0f) << i;
    EXPECT_GT(o.Require<NavMeshAgent>().Velocity().z, 1.0f) << i;
  }
  EXPECT_EQ(Errors(), 0u);
}

// Scene data's target: followed while it exists; once destroyed, the last place it was sent to.
TEST_F(NavTest, AnAuthoredTargetIsFollowedUntilItIsDestroyed) {
  LoadFixture("navigation/open_field.json");
  NavMeshAgent& agent = Agent("walker");
  SceneObject& target = Obj("target");
  agent.target = ObjectRef(&target);
  for (int f = 0; f < 72; ++f) {
    target.Translate(Vec3(0, 0, 4.0f / 72.0f));
    StepFrames(1);
  }
  EXPECT_EQ(agent.Destination(), target.Position());
  const Vec3 last = target.Position();
  world().Destroy(target);
  StepFrames(1);
  Seconds(6);
  EXPECT_LT(Flat(agent.GetObject().Position(), last), 0.2f);
  EXPECT_EQ(agent.Destination(), last);
  EXPECT_EQ(Errors(), 0u);
}

TEST(NavStopping, StoppingDistanceAndBraking) {
  struct Case {
    float stoppingDistance;
    bool autoBraking;
  };
  for (const Case c : {Case{0.0f, true}, Case{2.0f, true}, Case{2.0f, false}, Case{0.0f, false}}) {
    SCOPED_TRACE(testing::Message()
                 << "stop " << c.stoppingDistance << " braking " << c.autoBraking);
    HostContext ctx;
    ctx.UseServices();
    ctx.LoadFixture("navigation/open_field.json");
    NavMeshAgent& agent = ctx.Get<NavMeshAgent>("walker");
    agent.stoppingDistance = c.stoppingDistance;
    agent.autoBraking = c.autoBraking;
    agent.SetDestination(Vec3(5, 0, 0));
    // Speed 0.3 m short of the stopping point: braking has begun with auto-braking only.
    float speedNear = 0.0f;
    for (int f = 0; f < 72 * 6; ++f) {
      ctx.StepFrames(1);
      const float left = 5.0f - agent.GetObject().Position().x - c.stoppingDistance;
      if (speedNear == 0.0f && left < 0.3f) speedNear = glm::length(agent.Velocity());
    }
    // Without braking it runs on for the distance it takes to stop: v^2 / 2a.
    const float runOn = c.autoBraking || c.stoppingDistance == 0.0f
                            ? 0.0f
                            : agent.speed * agent.speed / (2.0f * agent.acceleration);
    const float gap = 5.0f - agent.GetObject().Position().x;
    EXPECT_NEAR(gap, c.stoppingDistance - runOn, 0.1f);
    EXPECT_LT(glm::length(agent.Velocity()), 0.05f);
    if (c.autoBraking)
      EXPECT_LT(speedNear, 0.8f * agent.speed);
    else
      EXPECT_GT(speedNear, 0.95f * agent.speed);
    // Halted, it no longer touches its object's pose.
    const std::uint64_t stamp = agent.GetObject().PoseStamp();
    ctx.StepFrames(10);
    EXPECT_EQ(agent.GetObject().PoseStamp(), stamp);
  }
}

// Two agents walk head-on along one line. Among equals both step aside; the more important one
// (a lower priority number) keeps its course while the other makes way; with avoidance None an
// agent steers around nothing.
TEST(NavAvoidance, PriorityAndTypeDecideWhoStepsAside) {
  struct Case {
    const char* what;
    int priorityA, priorityB;
    ObstacleAvoidanceType typeA, typeB;
    bool aStraight, bStraight;
  };
  using T = ObstacleAvoidanceType;
  const Case cases[] = {
      {"equals both step aside", 50, 50, T::Medium, T::Medium, false, false},
      {"the more important keeps its course", 10, 60, T::Medium, T::Medium, true, false},
      {"priorities past the ends count as 0 and 99", -5, 400, T::Good, T::Low, true, false},
      {"an agent with avoidance None steers around nothing", 50, 50, T::None, T::High, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostContext ctx;
    ctx.UseServices();
    ctx.Load(R"({"objects": [
      {"name": "Floor", "position": [0, -0.5, 0],
       "components": [{"kind": "BoxCollider", "fields": {"size": [40, 1, 40]}}]},
      {"name": "A", "id": "a", "position": [-8, 0, 0], "components": [{"kind": "NavMeshAgent"}]},
      {"name": "B", "id": "b", "position": [8, 0, 0], "components": [{"kind": "NavMeshAgent"}]}]})");
    NavMeshAgent& a = ctx.Get<NavMeshAgent>("a");
    NavMeshAgent& b = ctx.Get<NavMeshAgent>("b");
    a.avoidancePriority = c.priorityA;
    b.avoidancePriority = c.priorityB;
    a.obstacleAvoidanceType = c.typeA;
    b.obstacleAvoidanceType = c.typeB;
    a.SettingsChanged();
    b.SettingsChanged();
    a.SetDestination(Vec3(8, 0, 0));
    b.SetDestination(Vec3(-8, 0, 0));
    float aSide = 0.0f, bSide = 0.0f;
    for (int f = 0; f < 72 * 8; ++f) {
      ctx.StepFrames(1);
      aSide = std::max(aSide, std::fabs(a.GetObject().Position().z));
      bSide = std::max(bSide, std::fabs(b.GetObject().Position().z));
    }
    // Stepping aside is at least a radius off the line; keeping the course is a fifth of one
    // (the crowd still pushes apart agents that touch, the same for both).
    const auto kept = [&](float side, bool straight) {
      return straight ? side < 0.2f * a.radius : side > a.radius;
    };
    EXPECT_TRUE(kept(aSide, c.aStraight)) << aSide;
    EXPECT_TRUE(kept(bSide, c.bStraight)) << bSide;
    // Both got past each other.
    EXPECT_LT(Flat(a.GetObject().Position(), Vec3(8, 0, 0)), 0.3f);
    EXPECT_LT(Flat(b.GetObject().Position(), Vec3(-8, 0, 0)), 0.3f);
  }
}

}  // namespace
}  // namespace eva::test
