// Bodies leaving and rejoining the simulation in any order: the world keeps its list of moving
// bodies by index, so each removal must leave every other body simulated exactly as before.

#include <string>
#include <vector>

#include "PhysicsTest.h"
#include "support/TestKinds.h"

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

namespace eva::test {
namespace {

// Objects the sync moved between two steps wait for their bounds to be brought up to date; a body
// or collider that leaves physics meanwhile is not searched out of that list, and the next query
// or step must neither touch what it left behind nor miss what stayed.
TEST_F(BodyRemovalTest, LeavingBetweenAMoveAndTheNextQueryLeavesTheQueryExact) {
  Load(R"({"settings": {"gravity": [0, 0, 0]}, "objects": [
    {"name": "Crate", "id": "crate", "position": [0, 0, 0], "components": [
      {"kind": "BoxCollider"}, {"kind": "Rigidbody", "fields": {"isKinematic": true}}]},
    {"name": "Post", "id": "post", "position": [5, 0, 0], "components": [
      {"kind": "BoxCollider"}, {"kind": "Rigidbody", "fields": {"isKinematic": true}}]}]})");
  PhysicsSteps(1);
  RaycastHit hit;
  // Both move by their transform and a query syncs them: their new bounds are pending.
  Obj("crate").SetPosition(Vec3(0, 0, 3));
  Obj("post").SetPosition(Vec3(5, 0, 3));
  ASSERT_TRUE(physics->Raycast(Vec3(0, 5, 3), Vec3(0, -1, 0), 10.0f, hit));
  Obj("crate").SetPosition(Vec3(0, 0, 6));
  Obj("post").SetPosition(Vec3(5, 0, 6));
  ASSERT_TRUE(physics->Raycast(Vec3(5, 5, 6), Vec3(0, -1, 0), 10.0f, hit));
  // The crate leaves (its collider and its body) with its move pending; the post stays.
  Obj("crate").SetPosition(Vec3(0, 0, 9));
  Obj("post").SetPosition(Vec3(5, 0, 9));
  engine.GetWorld().Destroy(Obj("crate"));
  engine.GetWorld().FlushDestroys();
  EXPECT_FALSE(physics->Raycast(Vec3(0, 5, 9), Vec3(0, -1, 0), 10.0f, hit));
  ASSERT_TRUE(physics->Raycast(Vec3(5, 5, 9), Vec3(0, -1, 0), 10.0f, hit));
  EXPECT_NEAR(hit.point.y, 0.5f, 1e-4f);
  PhysicsSteps(2);
  ASSERT_TRUE(physics->Raycast(Vec3(5, 5, 9), Vec3(0, -1, 0), 10.0f, hit));
  EXPECT_EQ(hit.collider->GetObject().Name(), "Post");
  EXPECT_EQ(Errors(), 0u);
}

}  // namespace
}  // namespace eva::test

namespace eva::test {
namespace {

// A scene teardown lets go of the broad phase at its first removal; a hook that queries in the
// middle of it still finds what has not left yet, and the next scene starts from a sound world.
TEST_F(BodyRemovalTest, AQueryInTheMiddleOfATeardownFindsWhatIsStillThere) {
  Load(R"({"settings": {"gravity": [0, 0, 0]}, "objects": [
    {"name": "Kept", "id": "kept", "position": [0, 0, 0], "components": [
      {"kind": "SphereCollider"}, {"kind": "Rigidbody"}]},
    {"name": "Wall", "id": "wall", "position": [0, 0, 5], "components": [{"kind": "BoxCollider"}]},
    {"name": "Asker", "id": "asker", "components": [{"kind": "Recorder"}]},
    {"name": "First", "id": "first", "position": [3, 0, 0], "components": [
      {"kind": "SphereCollider"}, {"kind": "Rigidbody"}]}]})");
  PhysicsSteps(1);
  std::vector<std::string> seen;
  Get<Recorder>("asker").onDisable = [&](Recorder&) {
    for (const Vec3& at : {Vec3(0, 5, 0), Vec3(0, 5, 5), Vec3(3, 5, 0)}) {
      RaycastHit hit;
      seen.push_back(physics->Raycast(at, Vec3(0, -1, 0), 10.0f, hit)
                         ? std::string(hit.collider->GetObject().Name())
                         : std::string("-"));
    }
  };
  physics->OnSceneUnloading();
  engine.GetWorld().Clear();  // the last root goes first
  EXPECT_EQ(seen, (std::vector<std::string>{"Kept", "Wall", "-"}));
  EXPECT_EQ(physics->ColliderCount(), 0u);
  Load(R"({"settings": {"gravity": [0, -9.81, 0]}, "objects": [
    {"name": "Ball", "id": "ball", "position": [0, 2, 0], "components": [
      {"kind": "SphereCollider", "fields": {"radius": 0.5}}, {"kind": "Rigidbody"}]},
    {"name": "Floor", "id": "floor", "components": [{"kind": "BoxCollider"}]}]})");
  PhysicsSteps(100);
  EXPECT_NEAR(Obj("ball").Position().y, 1.0f, 0.02f);  // resting on the floor's top at 0.5
  RaycastHit hit;
  ASSERT_TRUE(physics->Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), 10.0f, hit));
  EXPECT_EQ(hit.collider->GetObject().Name(), "Ball");
  EXPECT_EQ(Errors(), 0u);
}

}  // namespace
}  // namespace eva::test
