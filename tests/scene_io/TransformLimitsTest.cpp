// Transforms whose products leave the float range are refused with the file and the JSON path:
// a floor scaled by 3e38 is finite, but what is made from it (its collider, the navigation grid,
// an agent on it) was at NaN. The limits are in docs/scene-format.md "Limits".
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/navigation/NavMeshAgent.h"
#include "host/scene_io/SceneFile.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

std::string Objects(const std::string& objects) {
  return R"({"objects": [)" + objects + "]}";
}

TEST(TransformLimits, ScalesAndPositionsWhoseProductsOverflowAreRefused) {
  struct Case {
    const char* what;
    std::string scene;
    const char* error;  // the whole of the one error line; empty: the scene loads
  };
  const std::string big = R"({"name": "n", "scale": [1000, 1000, 1000], "children": [)";
  const Case cases[] = {
      {"a floor scaled by 3e38", Objects(R"({"name": "Floor", "scale": [3e38, 1, 3e38]})"),
       "test.json: /objects/0/scale: item 0: expected a scale from -1e+06 to 1e+06, got 3e+38"},
      {"a negative scale past the limit", Objects(R"({"name": "F", "scale": [1, -2e6, 1]})"),
       "test.json: /objects/0/scale: item 1: expected a scale from -1e+06 to 1e+06, got -2e+06"},
      {"a position past 10,000 km", Objects(R"({"name": "F", "position": [0, 0, 3e38]})"),
       "test.json: /objects/0/position: item 2: expected a position from -1e+07 to 1e+07, got "
       "3e+38"},
      {"scales within the limit that multiply past it",
       Objects(big + big + R"({"name": "leaf", "scale": [1, 2, 1]}]}]})"),
       "test.json: /objects/0/children/0/children/0/scale: with its parents' scales multiplied "
       "in the scale is 2e+06, at most 1e+06"},
      {"a position within the limit under a scaled parent",
       Objects(big + R"({"name": "leaf", "position": [0, 20000, 0]}]})"),
       "test.json: /objects/0/children/0/position: with its parents' transforms applied the "
       "object is 2e+07 m from the origin, at most 1e+07"},
      {"only the first object of a bad chain is named",
       Objects(big + big + big + R"({"name": "leaf"}]}]}]})"),
       "test.json: /objects/0/children/0/children/0/scale: with its parents' scales multiplied "
       "in the scale is 1e+09, at most 1e+06"},
      {"the largest values allowed",
       Objects(R"({"name": "n", "scale": [1e6, -1e6, 1], "position": [-1e7, 0, 0]})"), ""},
      {"a zero scale",
       Objects(R"({"name": "n", "scale": [0, 0, 0], "children": [)"
               R"({"name": "c", "position": [1e7, 0, 0], "scale": [1e6, 1, 1]}]})"),
       ""},
      {"rotations are any finite angle", Objects(R"({"name": "n", "rotation": [3e38, 0, -3e38]})"),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string errors = HostContext::SceneErrors(c.scene);
    EXPECT_EQ(errors, *c.error ? std::string(c.error) + "\n" : std::string());
  }
}

// A chain of scales through a template file names the object in the file that holds it.
TEST(TransformLimits, AScaleChainThroughATemplateFileIsRefused) {
  TempDir dir;
  std::ofstream(dir / "big.json") << R"({"name": "big", "scale": [2000, 1, 1],
    "children": [{"name": "inner", "scale": [1000, 1, 1]}]})";
  std::ofstream(dir / "s.json") << R"({"objects": [{"use": "big.json"}]})";
  std::vector<SceneError> errors;
  EXPECT_FALSE(ParseSceneFile(TestRegistry(), dir / "s.json", dir.Path(), errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].Text().find("big.json: /children/0/scale: with its parents' scales "
                                  "multiplied in the scale is 2e+06, at most 1e+06"),
            std::string::npos)
      << errors[0].Text();
}

// At the limits the numbers stay finite downstream: an agent on a floor scaled by a million (a
// grid of 2,048 cells of 490 m: the agent finds no mesh to stand on, and stays where it is).
TEST(TransformLimits, AnAgentOnTheLargestFloorStaysFinite) {
  HostContext ctx;
  ctx.UseServices();
  ctx.Load(Objects(R"({"name": "Floor", "position": [0, -0.5, 0], "scale": [1e6, 1, 20],
                       "components": [{"kind": "BoxCollider"}]},
                      {"name": "A", "id": "a", "components": [{"kind": "NavMeshAgent"}]})"));
  NavMeshAgent& agent = ctx.Get<NavMeshAgent>("a");
  agent.SetDestination(Vec3(3e38f, 0, 3e38f));
  ctx.StepFrames(72);
  const Vec3 at = agent.GetObject().Position();
  EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z))
      << at.x << ", " << at.y << ", " << at.z;
  EXPECT_EQ(ctx.Errors(), 0u) << ctx.LogText();
}

}  // namespace
}  // namespace eva::test
