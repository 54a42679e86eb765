// Hostile numbers and sizes for navigation: destinations far off the mesh, coordinates near the
// float range. Work is checked by the service's counters, never by the clock.

#include <cmath>

#include "navigation/NavTest.h"

namespace eva::test {
namespace {

// One cell of the default grid (agentRadius / 3): mesh edges lie on it.
constexpr float kCell = 0.5f / 3.0f;

// A chase target far away is answered within the mesh: each nearest-polygon query covers at most
// the 2 x 2 tile slots about the mesh's bounds (a box reaching the target covered hundreds of
// millions: 37 s a plan at 1,000 km), and the agent walks to the edge nearest the target.
TEST(NavLimits, FarTargetsAreAnsweredWithinTheMeshsBounds) {
  struct Case {
    const char* what;
    Vec3 target;
    Vec3 nearest;  // the mesh point nearest the target: the floor is 40 m square, its mesh ends
                   // 0.5 m inside the edge
    int edges;     // the agent halts up to its radius from each edge it is against
  };
  const Case cases[] = {
      {"100 km east", Vec3(1e5f, 0, 0), Vec3(19.5f, 0, 0), 1},
      {"1,000 km north", Vec3(0, 0, 1e6f), Vec3(0, 0, 19.5f), 1},
      {"1,000 km below", Vec3(3, -1e6f, -4), Vec3(3, 0, -4), 0},
      {"near the float range on two axes", Vec3(3e38f, 0, 3e38f), Vec3(19.5f, 0, 19.5f), 2},
      {"the largest floats", Vec3(-3.4e38f, 3.4e38f, 0), Vec3(-19.5f, 0, 0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostContext ctx;
    ctx.UseServices();
    ctx.LoadFixture("navigation/open_field.json");
    NavigationService& nav = ctx.engine.RequireService<NavigationService>();
    NavMeshAgent& agent = ctx.Get<NavMeshAgent>("walker");
    SceneObject& target = ctx.Obj("target");
    target.SetPosition(c.target);
    agent.target = ObjectRef(&target);
    ctx.StepFrames(12 * 72);  // a dozen full plans
    const auto& s = nav.GetStats();
    EXPECT_EQ(agent.Destination(), c.target);
    const Vec3 at = agent.GetObject().Position();
    EXPECT_LT(Flat(at, c.nearest), agent.radius * std::sqrt(float(c.edges)) + kCell)
        << at.x << ", " << at.z;
    EXPECT_NEAR(at.y, 0.0f, kCell);
    EXPECT_GE(s.fullPlans, 12);
    ASSERT_GT(s.nearestQueries, 0);
    EXPECT_LE(s.nearestTileSlots, 4 * s.nearestQueries);
    EXPECT_EQ(ctx.engine.Log().WarningCount(), 0u) << ctx.LogText();
    // The service's own queries, to and from far points.
    std::vector<Vec3> corners;
    EXPECT_NE(nav.CalculatePath(Vec3(0), c.target, kAllAreas, corners), NavPathStatus::Invalid);
    ASSERT_FALSE(corners.empty());
    EXPECT_LT(Flat(corners.back(), c.nearest), kCell + 0.01f);
    EXPECT_EQ(nav.CalculatePath(c.target, Vec3(0), kAllAreas, corners), NavPathStatus::Invalid);
    NavMeshHit hit;
    EXPECT_FALSE(nav.SamplePosition(c.target, 1e30f, kAllAreas, hit));
    EXPECT_LE(s.nearestTileSlots, 4 * s.nearestQueries);
  }
}

}  // namespace
}  // namespace eva::test
