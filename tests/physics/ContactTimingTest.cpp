// Solid contacts are decided, like trigger overlaps, on the poses a step ended with: a body gets
// its collision-enter in the step that first brings it into touch, slow or fast, or the first
// step after it joins inside another; an overlap ends in the first step that ends apart.
#include "physics/PhysicsTest.h"

namespace eva::test {
namespace {

// Two solid colliders touch closer than this (the physics service's own threshold).
constexpr float kTouch = 0.005f;
constexpr float kStep = 0.02f;

class ContactTimingTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    // A wall whose face is at x = 9.5, and balls of radius 0.5 flying at it without gravity.
    Load(R"({"settings": {"gravity": [0, 0, 0]}, "objects": [
      {"name": "Wall", "id": "wall", "position": [10, 0, 0],
       "components": [{"kind": "BoxCollider", "fields": {"size": [1, 4, 40]}},
                      {"kind": "CollisionSpy"}]},
      {"name": "Slow", "id": "slow", "position": [0.01, 0, -10],
       "components": [{"kind": "SphereCollider"},
                      {"kind": "Rigidbody", "fields": {"useGravity": false, "velocity": [2, 0, 0]}},
                      {"kind": "CollisionSpy"}]},
      {"name": "Fast", "id": "fast", "position": [0.3, 0, 10],
       "components": [{"kind": "SphereCollider"},
                      {"kind": "Rigidbody", "fields": {"useGravity": false, "velocity": [50, 0, 0]}},
                      {"kind": "CollisionSpy"}]},
      {"name": "Inside", "id": "inside", "active": false, "position": [9.6, 0, 0],
       "components": [{"kind": "SphereCollider"},
                      {"kind": "Rigidbody", "fields": {"useGravity": false}},
                      {"kind": "CollisionSpy"}]}]})");
  }

  // The first step at whose end a ball from x0 at speed v is within kTouch of the wall's face.
  static int FirstTouch(float x0, float v) {
    int k = 0;
    while (9.5f - (x0 + v * kStep * static_cast<float>(k) + 0.5f) >= kTouch) ++k;
    return k;
  }
};

TEST_F(ContactTimingTest, EnterInTheStepOfFirstTouchForSlowAndFastBodies) {
  const int slow = FirstTouch(0.01f, 2.0f), fast = FirstTouch(0.3f, 50.0f);
  ASSERT_EQ(slow, 225);  // 3 cm short after step 224, 1 cm in after 225
  ASSERT_EQ(fast, 9);    // 0.7 m short after step 8, 0.3 m in after 9
  PhysicsSteps(slow + 5);
  for (const auto& [id, step] : {std::pair{"slow", slow}, std::pair{"fast", fast}}) {
    const CollisionSpy& spy = Get<CollisionSpy>(id);
    ASSERT_EQ(spy.log.size(), 1u) << id;
    EXPECT_EQ(spy.log[0].other, "Wall") << id;
    EXPECT_EQ(spy.log[0].step, step) << id;
  }
  // The wall hears of both in the same steps.
  const CollisionSpy& wall = Get<CollisionSpy>("wall");
  ASSERT_EQ(wall.log.size(), 2u);
  EXPECT_EQ(wall.log[0].other, "Fast");
  EXPECT_EQ(wall.log[0].step, fast);
  EXPECT_EQ(wall.log[1].other, "Slow");
  EXPECT_EQ(wall.log[1].step, slow);
}

TEST_F(ContactTimingTest, ABodyCreatedInsideAnotherTouchesInItsFirstStep) {
  PhysicsSteps(3);
  Obj("inside").SetActive(true);
  PhysicsSteps(1);
  const CollisionSpy& spy = Get<CollisionSpy>("inside");
  ASSERT_EQ(spy.log.size(), 1u);
  EXPECT_EQ(spy.log[0].other, "Wall");
  EXPECT_EQ(spy.log[0].step, 1) << "its first step";
}

TEST_F(ContactTimingTest, AnOverlapEndsInTheFirstStepThatEndsApartAndBeginsAgainWithAnEnter) {
  Obj("inside").SetActive(true);
  Obj("slow").SetActive(false);
  Obj("fast").SetActive(false);
  PhysicsSteps(1);
  ASSERT_EQ(physics->OverlapCount(), 1u);
  // Moved away between two steps: the step after ends apart and the overlap with it.
  Rigidbody& body = Get<Rigidbody>("inside");
  body.SetVelocity(Vec3(0.0f));
  Obj("inside").SetPosition(Vec3(5, 0, 0));
  PhysicsSteps(1);
  EXPECT_EQ(physics->OverlapCount(), 0u);
  // Back into the wall: a new overlap, with an enter in that step.
  Obj("inside").SetPosition(Vec3(9.4f, 0, 0));
  PhysicsSteps(1);
  EXPECT_EQ(physics->OverlapCount(), 1u);
  const CollisionSpy& spy = Get<CollisionSpy>("inside");
  ASSERT_EQ(spy.log.size(), 2u);
  EXPECT_EQ(spy.log[1].step, 3);
}

}  // namespace
}  // namespace eva::test
