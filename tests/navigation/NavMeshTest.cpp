// The scene's navigation mesh: what it is built from, areas, the queries, the build cache, scene
// settings, and scenes that give no mesh.

#include <cmath>

#include <algorithm>
#include "navigation/NavTest.h"

#include "host/scene_io/SceneFile.h"

namespace eva::test {
namespace {

TEST_F(NavTest, TheMeshCoversStaticCollidersAndMarkedGeometryOnly) {
  LoadFixture("navigation/wall.json");
  ASSERT_TRUE(nav->HasMesh());
  // The queries take a bit mask while AreaFromName gives an index, so index 0 becomes mask 1. An
  // unknown name gives -1, which must not be shifted.
  const std::uint32_t walkable = 1u << nav->AreaFromName("Walkable");
  struct Case {
    const char* what;
    Vec3 at;
    bool found;
    // Compared only when `found` is true; the 0 in the other rows is a filler.
    float y;
  };
  const Case cases[] = {
      {"the floor", Vec3(-3, 0.3f, -3), true, 0.0f},
      {"on top of the block", Vec3(7, 1.7f, 7), true, 1.5f},
      {"on top of the wall: narrower than the agent", Vec3(-3, 2.2f, 0), false, 0.0f},
      {"beside the wall, eroded by the agent's radius", Vec3(-3, 0, 0.4f), false, 0.0f},
      {"under the kinematic crate: its body moves, so it is not geometry", Vec3(-7, 0, 7), true,
       0.0f},
      {"under the ball", Vec3(-7, 0, -7), true, 0.0f},
  };
  for (const Case& c : cases) {
    NavMeshHit hit;
    EXPECT_EQ(nav->SamplePosition(c.at, 0.35f, walkable, hit), c.found) << c.what;
    if (c.found) {
      // The tolerance allows for a mesh that only approximates the geometry: the block's top at
      // 1.5 passes from 1.35 to 1.65.
      EXPECT_NEAR(hit.position.y, c.y, 0.15f) << c.what;
    }
  }
}

TEST_F(NavTest, AreasByNameAndMaskedSampling) {
  LoadFixture("navigation/wall.json");
  struct Name {
    const char* name;
    int index;
  };
  // Names match by exact case, so "mud" gives -1 like the empty name. Index 2 for "Mud" is what
  // the mask `1u << 2` below relies on.
  for (const Name n : {Name{"Walkable", 0}, Name{"Not Walkable", 1}, Name{"Mud", 2},
                       Name{"mud", -1}, Name{"", -1}})
    EXPECT_EQ(nav->AreaFromName(n.name), n.index) << n.name;
  // The mud patch (2 m square at (7, 0, -7), marked "Mud") lies on the walkable floor.
  const Vec3 onMud(7, 0.05f, -7);
  NavMeshHit hit;
  ASSERT_TRUE(nav->SamplePosition(onMud, 0.5f, kAllAreas, hit));
  EXPECT_EQ(hit.area, 2);
  ASSERT_TRUE(nav->SamplePosition(onMud, 0.5f, 1u << 2, hit));
  EXPECT_EQ(hit.area, 2);
  EXPECT_LT(hit.distance, 0.1f);
  // Walkable only: the nearest walkable point is off the patch.
  ASSERT_TRUE(nav->SamplePosition(onMud, 2.0f, 1u << 0, hit));
  // The query starts at the middle of the patch, so its edge is 1 m away. A reach of 2 m gets past
  // it, and the distance bound of 0.9 leaves a little room for the mesh's accuracy.
  EXPECT_EQ(hit.area, 0);
  EXPECT_GT(hit.distance, 0.9f);
  // The same mask with a reach of 0.5 m ends inside the patch and finds nothing. A mask of 0
  // admits no area, so it fails whatever lies nearby.
  EXPECT_FALSE(nav->SamplePosition(onMud, 0.5f, 1u << 0, hit));
  EXPECT_FALSE(nav->SamplePosition(onMud, 0.5f, 0u, hit));
}

TEST_F(NavTest, PathsGoAroundTheWallAndEndNearAnUnreachablePoint) {
  LoadFixture("navigation/wall.json");
  std::vector<Vec3> corners;
  ASSERT_EQ(nav->CalculatePath(Vec3(0, 0, -5), Vec3(0, 0, 5), kAllAreas, corners),
            NavPathStatus::Complete);
  // A straight path has two corners, its start and its end; a third proves a bend. It also makes
  // the use of back() below valid.
  ASSERT_GE(corners.size(), 3u);
  float length = 0.0f;
  for (std::size_t i = 1; i < corners.size(); ++i)
    length += glm::length(corners[i] - corners[i - 1]);
  // Around an end of the wall, 6.5 m off to the side: at least 2 * sqrt(6.5^2 + 5^2).
  EXPECT_GT(length, 16.3f);
  EXPECT_LT(Flat(corners.back(), Vec3(0, 0, 5)), 0.01f);
  // The top of the block is mesh too, but nothing climbs 1.5 m.
  ASSERT_EQ(nav->CalculatePath(Vec3(0, 0, -5), Vec3(7, 1.5f, 7), kAllAreas, corners),
            NavPathStatus::Partial);
  // A partial path is still usable: it stops at floor level, well below the block's top at 1.5.
  EXPECT_LT(corners.back().y, 0.2f);
}

TEST_F(NavTest, ReloadingAnUnchangedSceneTakesTheMeshFromTheCache) {
  UseSceneFolder("navigation");
  Start("wall");
  StepFrames(1);
  // A reference, so the counters read below are the current ones after each load. The polygon
  // count is copied because a later load may change it.
  const NavigationService::Stats& s = nav->GetStats();
  EXPECT_EQ(s.builds, 1);
  EXPECT_GT(s.polygons, 0);
  const int polygons = s.polygons;
  engine.RequestLoad("wall");
  StepFrames(2);
  EXPECT_EQ(s.builds, 1);
  EXPECT_EQ(s.cacheHits, 1);
  EXPECT_EQ(s.polygons, polygons);
  // The agent of the reloaded scene walks on the cached mesh.
  Seconds(6);
  // Only the horizontal distance counts, so a height difference between walker and target does not
  // matter.
  EXPECT_LT(Flat(Obj("walker").Position(), Obj("target").Position()), 0.3f);
  // Anything the build reads changes the key: the geometry, the agent settings.
  engine.RequestLoad("open_field");
  StepFrames(2);
  EXPECT_EQ(s.builds, 2);
  engine.RequestLoad("small_agents");
  StepFrames(2);
  EXPECT_EQ(s.builds, 3);
  engine.RequestLoad("wall");
  StepFrames(2);
  // The cache still holds the first mesh after two other scenes were built: builds stay at 3 and
  // the hits go from 1 to 2.
  EXPECT_EQ(s.builds, 3);
  EXPECT_EQ(s.cacheHits, 2);
  EXPECT_EQ(Errors(), 0u);
}

// Scenes that give no mesh: one clear warning when something needs the mesh, and the game goes
// on.
TEST(NavMeshless, ScenesWithoutAMeshWarnOnceAndGoOn) {
  struct Case {
    const char* what;
    const char* scene;
    const char* warning;  // empty: no warning
  };
  const Case cases[] = {
      {"nothing static", R"({"objects": [
        {"name": "Ball", "components": [{"kind": "SphereCollider"}, {"kind": "Rigidbody"}]},
        {"name": "A", "components": [{"kind": "NavMeshAgent"}]}]})",
       "the scene has no static colliders or navigation geometry"},
      {"a degenerate mesh", R"({"objects": [
        {"name": "Flat", "scale": [0, 0, 0], "components": [{"kind": "BoxCollider"}]},
        {"name": "A", "components": [{"kind": "NavMeshAgent"}]}]})",
       "a degenerate mesh"},
      {"only walls too steep to walk", R"({"objects": [
        {"name": "Slab", "rotation": [0, 0, 80],
         "components": [{"kind": "BoxCollider", "fields": {"size": [10, 0.1, 10]}}]},
        {"name": "A", "components": [{"kind": "NavMeshAgent"}]}]})",
       "nothing in it is walkable"},
      {"everything not walkable", R"({"objects": [
        {"name": "Floor", "components": [{"kind": "BoxCollider", "fields": {"size": [10, 1, 10]}},
                                          {"kind": "NavMeshGeometry", "fields": {"area": "Not Walkable"}}]},
        {"name": "A", "components": [{"kind": "NavMeshAgent"}]}]})",
       "nothing in it is walkable"},
      {"navigation turned off", R"({"settings": {"navigation": {"enabled": false}}, "objects": [
        {"name": "Floor", "components": [{"kind": "BoxCollider", "fields": {"size": [10, 1, 10]}}]},
        {"name": "A", "components": [{"kind": "NavMeshAgent"}]}]})",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own context and thus its own log, so the warning counts start afresh.
    HostContext ctx;
    ctx.UseServices();
    ctx.Load(c.scene);
    NavigationService& nav = ctx.engine.RequireService<NavigationService>();
    NavMeshAgent& agent = *ctx.FindComponent<NavMeshAgent>("/A");
    // Taken before any frame runs, to show below that the agent without a mesh is left exactly
    // where it was.
    const Vec3 start = agent.GetObject().Position();
    EXPECT_FALSE(agent.SetDestination(Vec3(3, 0, 3)));
    ctx.StepFrames(72);
    // The agent needed the mesh: the warning is there before any query.
    const std::size_t warnings = ctx.engine.Log().WarningCount();
    NavMeshHit hit;
    EXPECT_FALSE(nav.SamplePosition(Vec3(0), 10.0f, kAllAreas, hit));
    std::vector<Vec3> corners;
    EXPECT_EQ(nav.CalculatePath(Vec3(0), Vec3(1, 0, 1), kAllAreas, corners),
              NavPathStatus::Invalid);
    EXPECT_EQ(agent.GetObject().Position(), start);
    EXPECT_FALSE(agent.IsOnNavMesh());
    EXPECT_EQ(ctx.Errors(), 0u);
    // The failed queries above must add nothing to the count taken before them.
    EXPECT_EQ(ctx.engine.Log().WarningCount(), warnings);  // once, not per query
    if (*c.warning == '\0') {
      EXPECT_EQ(warnings, 0u) << ctx.LogText();
    } else {
      // Total and matching count are both 1, so the expected warning is the only one.
      EXPECT_EQ(warnings, 1u) << ctx.LogText();
      EXPECT_EQ(ctx.engine.Log().CountContaining(LogLevel::Warning, c.warning), 1u)
          << ctx.LogText();
    }
  }
}

TEST(NavSettings, BadNavigationSettingsNameTheirPlace) {
  struct Case {
    const char* settings;
    const char* error;
  };
  // Errors are matched as substrings, so a row may stop before a limit, as "from 1 to" does. The
  // number in an areas path is the position in the settings list: "Mud" is at 0 there, whatever
  // its area index.
  const Case cases[] = {
      {R"({"agentRadius": -1})",
       "/settings/navigation/agentRadius: expected a number from 0.01 to 100"},
      {R"({"maxSlope": "steep"})", "/settings/navigation/maxSlope: expected a number"},
      {R"({"enabled": 1})", "/settings/navigation/enabled: expected true or false"},
      {R"({"radius": 1})", "/settings/navigation/radius: unknown setting"},
      {R"({"areas": [{"name": "Walkable"}]})",
       "/settings/navigation/areas/0/name: area \"Walkable\" is already defined"},
      {R"({"areas": [{"name": "Mud", "cost": 0.5}]})",
       "/settings/navigation/areas/0/cost: expected a number from 1 to"},
      {R"({"areas": [{"cost": 2}]})", "/settings/navigation/areas/0: an area needs a \"name\""},
      {R"({"areas": {"Mud": 2}})", "/settings/navigation/areas: expected a list of areas"},
  };
  for (const Case& c : cases) {
    const std::string errors = HostContext::SceneErrors(
        std::string(R"({"settings": {"navigation": )") + c.settings + R"(}, "objects": []})");
    EXPECT_NE(errors.find(std::string("test.json: ") + c.error), std::string::npos)
        << c.settings << "\n"
        << errors;
    // One line per error: a single newline shows that the bad setting brings no follow-on errors.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

TEST_F(NavTest, SnapshotsShowEachAgentsDestinationAndVelocity) {
  LoadFixture("navigation/open_field.json");
  Agent("walker").SetDestination(Vec3(5, 0, 0));
  Seconds(1);
  const OrderedJson snap = SceneSnapshot(engine);
  for (const auto& o : snap["objects"]) {
    if (o["path"] != "/Walker") continue;
    // Relies on the agent being the first component of the walker in the fixture.
    const auto& agent = o["components"][0]["agent"];
    EXPECT_EQ(agent["destination"], OrderedJson::parse("[5, 0, 0]"));
    EXPECT_GT(agent["velocity"][0].get<float>(), 1.0f);
    EXPECT_EQ(agent["onNavMesh"], true);
    return;
  }
  // Reached only when no object matched, since the loop returns after its checks. Without it a
  // missing walker would let the test pass unchecked.
  ADD_FAILURE() << "no /Walker in the snapshot";
}

}  // namespace
}  // namespace eva::test
