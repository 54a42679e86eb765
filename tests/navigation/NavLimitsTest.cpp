// Hostile numbers and sizes for navigation: destinations far off the mesh, coordinates near the
// float range. Work is checked by the service's counters, never by the clock.

#include <cmath>
#include <string>

#include <fmt/core.h>

#include "host/physics/Colliders.h"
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

// `count` boxes of 0.1 m stacked 0.3 m apart over one spot of a 10 m floor, and an agent.
std::string Stack(int count, const char* navigation) {
  std::string objects = R"({"name": "Floor", "position": [0, -0.5, 0],
      "components": [{"kind": "BoxCollider", "fields": {"size": [10, 1, 10]}}]},
     {"name": "A", "id": "a", "position": [3, 0, 3], "components": [{"kind": "NavMeshAgent"}]})";
  for (int i = 0; i < count; ++i)
    objects += fmt::format(
        R"(,{{"name": "b", "position": [0, {}, 0], "scale": [0.1, 0.1, 0.1],
             "components": [{{"kind": "BoxCollider"}}]}})",
        1.0 + 0.3 * i);
  return fmt::format(R"({{"settings": {{"navigation": {}}}, "objects": [{}]}})", navigation,
                     objects);
}

// The build is bounded before Recast runs: each hostile scene gives its line (a warning naming
// the setting to change, or the reason there is no mesh) and the estimates the limits bound.
TEST(NavLimits, TheBuildIsBoundedWithALineNamingWhatToChange) {
  struct Case {
    const char* what;
    std::string scene;
    NavBuildLimits limits;
    const char* line;  // a warning, or the info line of a large build
    bool mesh;
    float cellSize;  // built with
  };
  const auto with = [](auto change) {
    NavBuildLimits l;
    change(l);
    return l;
  };
  const Case cases[] = {
      // 2,000 boxes over one spot at the finest cells: too much column work even at eight times
      // the cell size. Refused from the estimate, before Recast runs, under the default limits.
      {"stacked colliders", Stack(2000, R"({"cellSize": 0.01})"), NavBuildLimits{},
       "no navigation mesh in scene \"test\": its geometry is too dense to build: 8.33e+08 steps "
       "of column work over cells of 0.08 m, at most 4e+08; stacked or overlapping colliders "
       "cost the most",
       false, 0.08f},
      {"stacked colliders, coarser cells suffice", Stack(40, R"({"cellSize": 0.01})"),
       with([](NavBuildLimits& l) { l.maxColumnWork = 2e6; }),
       "its geometry needs 1.24e+07 steps of column work with cells of 0.01 m, more than the build "
       "takes (2e+06); built with cells of 0.04 m (set \"cellSize\" in the scene's navigation "
       "settings to 0.04 or more to choose so)",
       true, 0.04f},
      {"too many voxels", Stack(0, R"({"cellSize": 0.02})"),
       with([](NavBuildLimits& l) { l.maxVoxels = 1e5; }),
       "its geometry needs 1e+06 voxels with cells of 0.02 m, more than the build takes (100000); "
       "built with cells of 0.08 m",
       true, 0.08f},
      {"more cells a side than the grid takes", Stack(0, "{}"),
       with([](NavBuildLimits& l) { l.maxCellsPerSide = 32; }),
       "the level is 10 m across, more than 32 cells of 0.167 m; built with cells of 0.312 m "
       "(set \"cellSize\"",
       true, 10.0f / 32.0f},
      {"too many input triangles", Stack(10, "{}"),
       with([](NavBuildLimits& l) { l.maxTriangles = 100; }),
       "no navigation mesh in scene \"test\": its geometry has 132 input triangles, more than "
       "the 100 a build takes",
       false, 0.0f},
      {"a large build is reported", Stack(0, "{}"),
       with([](NavBuildLimits& l) { l.reportCells = 1000; }),
       "navigation mesh of scene \"test\": a large build, which the first frame waits for: 60 x "
       "60 cells of 0.167 m",
       true, 0.5f / 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostContext ctx;
    ctx.UseServices();
    NavigationService& nav = ctx.engine.RequireService<NavigationService>();
    nav.SetBuildLimits(c.limits);
    ctx.UseScenes({{"test", c.scene}});
    ctx.Start("test");
    ctx.StepFrames(2);
    EXPECT_EQ(ctx.engine.Log().CountContaining(LogLevel::Warning, c.line) +
                  ctx.engine.Log().CountContaining(LogLevel::Info, c.line),
              1u)
        << ctx.LogText();
    EXPECT_EQ(nav.HasMesh(), c.mesh);
    EXPECT_EQ(ctx.Get<NavMeshAgent>("a").IsOnNavMesh(), c.mesh);
    if (c.cellSize > 0.0f) {
      EXPECT_NEAR(nav.GetStats().cellSize, c.cellSize, 1e-4f);
    }
    const NavigationService::Stats& s = nav.GetStats();
    EXPECT_LE(s.voxels, c.limits.maxVoxels);
    if (c.mesh) {
      EXPECT_LE(s.columnWork, c.limits.maxColumnWork);
    }
    EXPECT_EQ(ctx.Errors(), 0u);
  }
}

// Scene files cannot place geometry at the edge of the float range, game code can: a level from
// -3e38 to 3e38 is wider than a float measures, and gets no mesh rather than a grid of NaN cells.
TEST(NavLimits, GeometrySpanningTheFloatRangeGetsNoMesh) {
  HostContext ctx;
  ctx.UseServices();
  ctx.LoadFixture("navigation/open_field.json");
  for (const float x : {-3e38f, 3e38f}) {
    SceneObject& o = ctx.world().CreateObject("Far", nullptr, false);
    o.SetPosition(Vec3(x, 0, 0));
    ctx.world().AddComponent<BoxCollider>(o);
    o.SetActive(true);
  }
  NavigationService& nav = ctx.engine.RequireService<NavigationService>();
  nav.Rebuild();
  EXPECT_FALSE(nav.HasMesh());
  EXPECT_EQ(ctx.engine.Log().CountContaining(LogLevel::Warning,
                                             "its geometry spans more than a float can measure"),
            1u)
      << ctx.LogText();
}

}  // namespace
}  // namespace eva::test
