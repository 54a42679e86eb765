// Bodies leaving and rejoining the simulation in any order: the world keeps its list of moving
// bodies by index, so each removal must leave every other body simulated exactly as before.

#include <string>
#include <vector>

#include "PhysicsTest.h"

namespace eva::test {
namespace {

class BodyRemovalTest : public PhysicsTest {};

TEST_F(BodyRemovalTest, BodiesLeftInAnyOrderStopAndTheOthersFallAsTheOneLeftAlone) {
  std::string objects;
  for (int i = 0; i < 6; ++i)
    objects += fmt::format(
        R"({}{{"name": "Ball{}", "id": "b{}", "position": [{}, 10, 0], "components": [
             {{"kind": "SphereCollider", "fields": {{"radius": 0.2}}}}, {{"kind": "Rigidbody"}}]}})",
        i == 0 ? "" : ",", i, i, i * 2);
  Load(R"({"settings": {"gravity": [0, -9.81, 0]}, "objects": [)" + objects + "]}");
  PhysicsSteps(2);
  // The last joined, the first, one in the middle: each swaps another body into its place.
  for (const char* id : {"b5", "b0", "b2"}) Get<Rigidbody>(id).SetEnabled(false);
  const std::vector<float> stopped = {Obj("b5").Position().y, Obj("b0").Position().y,
                                      Obj("b2").Position().y};
  PhysicsSteps(10);
  EXPECT_EQ(Obj("b5").Position().y, stopped[0]);
  EXPECT_EQ(Obj("b0").Position().y, stopped[1]);
  EXPECT_EQ(Obj("b2").Position().y, stopped[2]);
  // b1 (the control) was never touched; the others moved within the list.
  const float control = Obj("b1").Position().y;
  EXPECT_LT(control, 9.8f);
  for (const char* id : {"b3", "b4"}) EXPECT_EQ(Obj(id).Position().y, control) << id;
  // One comes back and falls again; removing another after it still leaves the rest falling.
  Get<Rigidbody>("b0").SetEnabled(true);
  PhysicsSteps(1);
  Get<Rigidbody>("b3").SetEnabled(false);
  const float before = Obj("b0").Position().y;
  PhysicsSteps(5);
  EXPECT_LT(Obj("b0").Position().y, before);
  EXPECT_EQ(Obj("b4").Position().y, Obj("b1").Position().y);
  EXPECT_EQ(Errors(), 0u);
}

}  // namespace
}  // namespace eva::test
