// Rigid bodies: falling and resting, collision-enter with contact and normal, gravity off, drag,
// forces and impulses, friction, ignored pairs, kinematic bodies, compound bodies of child
// colliders with their own events.

#include <cstdio>
#include "PhysicsTest.h"

#include <nlohmann/json.hpp>

#include "host/core/Log.h"
#include "host/scene_io/SceneFile.h"

namespace eva::test {
namespace {

class BodyTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    LoadFixture("physics/bodies.json");
  }
  Rigidbody& Body(std::string_view id) { return Get<Rigidbody>(id); }
};

TEST_F(BodyTest, FallsOntoTheFloorRestsAndReportsTheCollisionOnceOnBothSides) {
  PhysicsSteps(150);
  EXPECT_NEAR(Obj("ball").Position().y, 0.5f, 0.02f);
  EXPECT_NEAR(Obj("ball").Position().x, 0.0f, 1e-3f);
  EXPECT_LT(glm::length(Body("ball").Velocity()), 0.05f);
  const CollisionSpy& ball = Get<CollisionSpy>("ball");
  ASSERT_EQ(ball.log.size(), 1u) << "one enter, however long it rests";
  EXPECT_EQ(ball.log[0].other, "Floor");
  EXPECT_NEAR(ball.log[0].normal.y, 1.0f, 1e-3f) << "from the floor towards the ball";
  // A falling body is caught after it has sunk in a little (discrete steps).
  EXPECT_NEAR(ball.log[0].point.y, 0.0f, 0.15f);
  const CollisionSpy& floor = Get<CollisionSpy>("floor");
  const auto fromBall = std::count_if(floor.log.begin(), floor.log.end(),
                                      [](const auto& e) { return e.other == "Ball"; });
  EXPECT_EQ(fromBall, 1);
  for (const auto& e : floor.log)
    if (e.other == "Ball") {
      EXPECT_NEAR(e.normal.y, -1.0f, 1e-3f);
    }
}

TEST_F(BodyTest, FreeFallFollowsTheWorldGravity) {
  PhysicsSteps(25);  // half a second
  EXPECT_NEAR(Body("ball").Velocity().y, -9.81f * 0.5f, 0.05f);
  EXPECT_NEAR(Obj("floater").Position().y, 2.0f, 1e-4f) << "gravity off";
  physics->SetGravity(Vec3(0, 9.81f, 0));
  PhysicsSteps(25);
  EXPECT_NEAR(Body("ball").Velocity().y, 0.0f, 0.05f);
  EXPECT_NEAR(Obj("floater").Position().y, 2.0f, 1e-4f);
}

TEST_F(BodyTest, DragTakesItsShareOfTheVelocityEveryStep) {
  PhysicsSteps(50);
  EXPECT_NEAR(Body("dragged").Velocity().x, 10.0f * std::pow(1.0f - 0.02f, 50.0f), 0.05f);
}

TEST_F(BodyTest, ForcesActOverTheNextStepImpulsesAtOnce) {
  Rigidbody& rb = Body("floater");
  rb.AddForce(Vec3(1, 0, 0), ForceMode::Impulse);
  rb.AddForce(Vec3(0, 0, 50), ForceMode::Force);  // 50 N on 1 kg for one 0.02 s step
  PhysicsSteps(1);
  EXPECT_NEAR(rb.Velocity().x, 1.0f, 1e-4f);
  EXPECT_NEAR(rb.Velocity().z, 1.0f, 1e-4f);
  PhysicsSteps(1);
  EXPECT_NEAR(rb.Velocity().z, 1.0f, 1e-4f) << "forces do not carry over to later steps";
  rb.SetVelocity(Vec3(0.0f));
  rb.AddRelativeTorque(Vec3(0, 0.1f, 0), ForceMode::Impulse);
  PhysicsSteps(1);
  EXPECT_NEAR(rb.Velocity().x, 0.0f, 1e-5f);
  EXPECT_GT(rb.AngularVelocity().y, 0.0f);
}

TEST_F(BodyTest, FrictionDecidesHowFarItSlides) {
  PhysicsSteps(100);
  EXPECT_NEAR(Body("sled").Velocity().x, 3.0f, 0.05f) << "nothing rubs on ice";
  EXPECT_LT(std::fabs(Body("brick").Velocity().x), 0.01f) << "half the friction still stops it";
  EXPECT_LT(Obj("brick").Position().x, -38.0f);
}

TEST_F(BodyTest, IgnoredPairFallsThrough) {
  physics->IgnoreCollision(Get<SphereCollider>("ghost"), Get<BoxCollider>("floor"));
  PhysicsSteps(60);
  EXPECT_LT(Obj("ghost").Position().y, -2.0f);
}

// Ignoring is both ways round, and ends with either side: a ball made after the ghost is
// destroyed (the same kind of collider, in the slot it freed) lands on the floor.
TEST_F(BodyTest, AnIgnoredPairEndsWithEitherCollider) {
  SphereCollider& ghost = Get<SphereCollider>("ghost");
  BoxCollider& floor = Get<BoxCollider>("floor");
  physics->IgnoreCollision(floor, ghost);
  EXPECT_TRUE(physics->IsIgnoringCollision(ghost, floor));
  world().Destroy(Obj("ghost"));
  StepFrames(1);
  SceneObject& copy = world().CreateObject("Ball", nullptr, false);
  copy.SetPosition(Vec3(20, 3, 0));
  world().AddComponent<SphereCollider>(copy);
  world().AddComponent<Rigidbody>(copy);
  copy.SetActive(true);
  PhysicsSteps(120);
  EXPECT_FALSE(physics->IsIgnoringCollision(*copy.Find<SphereCollider>(), floor));
  EXPECT_NEAR(copy.Position().y, 0.5f, 0.03f) << "resting on the floor";
}

TEST_F(BodyTest, KinematicBodyFollowsItsTransformAndCarriesWhatRestsOnIt) {
  // Drop the ball onto the lift, then raise the lift by its transform.
  Obj("ball").SetPosition(Vec3(-20, 2, 0));
  PhysicsSteps(80);
  EXPECT_NEAR(Obj("ball").Position().y, 1.0f, 0.03f);
  for (int i = 0; i < 50; ++i) {
    Obj("lift").Translate(Vec3(0, 0.02f, 0), Space::World);
    PhysicsSteps(1);
  }
  EXPECT_NEAR(Obj("lift").Position().y, 1.25f, 1e-4f) << "physics never moves it";
  EXPECT_NEAR(Obj("ball").Position().y, 2.0f, 0.06f);
}

TEST_F(BodyTest, ChildCollidersMakeOneBodyAndEachRaisesItsOwnEvents) {
  PhysicsSteps(100);
  // Both ends rest on the floor: the sphere end at its radius, the box end at half its size.
  EXPECT_NEAR(Obj("dumbbell").Position().y, 0.3f, 0.03f);
  EXPECT_NEAR(Obj("left").Position().y, 0.3f, 0.03f);
  EXPECT_NEAR(Obj("right").Position().x, 31.0f, 0.01f);
  ASSERT_EQ(Get<CollisionSpy>("left").log.size(), 1u);
  EXPECT_EQ(Get<CollisionSpy>("left").log[0].other, "Floor");
  // The body's trigger follows it into the pad.
  EXPECT_EQ(Get<TriggerSpy>("pad").Count(Hook::TriggerEnter, "Aura"), 1);
  EXPECT_EQ(Get<TriggerSpy>("aura").Count(Hook::TriggerEnter, "Pad"), 1);
  // A child collider taken away leaves the body at once.
  Get<BoxCollider>("right").SetEnabled(false);
  RaycastHit hit;
  ASSERT_TRUE(physics->Raycast(Vec3(31, 10, 0), Vec3(0, -1, 0), 20.0f, hit));
  EXPECT_EQ(hit.collider->GetObject().Name(), "Floor");
}

TEST_F(BodyTest, MeshCollidersFromPrimitivesAndUnknownMeshes) {
  Obj("ball").SetPosition(Vec3(45, 3, 0));
  PhysicsSteps(150);  // long enough for the ball to fall asleep on it
  EXPECT_NEAR(Obj("ball").Position().y, 1.5f, 0.03f) << "rests on the plane mesh";
  // An unknown mesh is one clear error; the collider stays out of physics.
  engine.Log().ClearCapture();
  auto& ramp = Get<MeshCollider>("ramp");
  ramp.mesh = "teapot";
  ramp.ShapeChanged();
  PhysicsSteps(1);
  PhysicsSteps(1);
  EXPECT_EQ(engine.Log().CountContaining(LogLevel::Error, "unknown mesh \"teapot\""), 1u);
  PhysicsSteps(50);
  EXPECT_NEAR(Obj("ball").Position().y, 0.5f, 0.03f) << "woke up and fell to the floor";
}

TEST_F(BodyTest, KinematicWhileHeldThenLetGoStartsStillAndTakesAnImpulse) {
  // Carried by its transform like a held object, then released with a throw.
  Rigidbody& rb = Body("floater");
  rb.SetKinematic(true);
  rb.SetUseGravity(true);
  for (int i = 0; i < 10; ++i) {
    Obj("floater").Translate(Vec3(0.1f, 0, 0), Space::World);
    PhysicsSteps(1);
  }
  EXPECT_NEAR(Obj("floater").Position().x, 11.0f, 1e-4f);
  EXPECT_EQ(rb.Velocity(), Vec3(0.0f)) << "a kinematic body reports no velocity";
  rb.SetKinematic(false);
  rb.AddForce(Vec3(0, 0, 2), ForceMode::Impulse);
  PhysicsSteps(1);
  EXPECT_NEAR(rb.Velocity().x, 0.0f, 1e-3f) << "the carrying motion does not carry over";
  EXPECT_NEAR(rb.Velocity().z, 2.0f, 1e-3f);
  EXPECT_LT(rb.Velocity().y, 0.0f) << "and it falls";
}

TEST_F(BodyTest, ScalingAnObjectRebuildsItsColliders) {
  Obj("ball").SetPosition(Vec3(-20, 3, 0));  // above the lift
  PhysicsSteps(100);
  EXPECT_NEAR(Obj("ball").Position().y, 1.0f, 0.03f);
  Obj("lift").SetLocalScale(Vec3(1, 4, 1));  // now 2 m high, its centre still at 0.25
  Obj("ball").SetPosition(Vec3(-20, 3, 0));
  PhysicsSteps(100);
  EXPECT_NEAR(Obj("ball").Position().y, 1.25f + 0.5f, 0.03f);
}

TEST_F(PhysicsTest, NumbersThatAreNotFiniteKeepTheirColliderOutWithOneErrorEach) {
  LoadFixture("physics/bad_numbers.json");
  PhysicsSteps(100);
  EXPECT_EQ(engine.Log().CountContaining(LogLevel::Error, "not a finite number"), 2u);
  EXPECT_NEAR(Obj("lost").Position().y, 0.5f, 0.03f) << "it fell from a standstill";
  EXPECT_NEAR(Obj("lost").Position().x, 5.0f, 1e-3f);
  EXPECT_NEAR(Obj("ball").Position().y, 0.5f, 0.03f) << "the rest of the scene goes on";
  Obj("ball").SetPosition(Vec3(0, std::nanf(""), 0));  // moved to nowhere: keeps its last pose
  PhysicsSteps(2);
  RaycastHit hit;
  EXPECT_FALSE(physics->Raycast(Vec3(std::nanf(""), 5, 0), Vec3(0, -1, 0), 10.0f, hit));
  EXPECT_TRUE(physics->Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), 10.0f, hit));
}

class RaycastTest : public BodyTest {};

TEST_F(RaycastTest, ClosestHitWithinTheMaximumLength) {
  RaycastHit hit;
  ASSERT_TRUE(physics->Raycast(Vec3(-10, 10, 0), Vec3(0, -2, 0), 20.0f, hit));
  EXPECT_EQ(hit.collider->GetObject().Name(), "Floor");
  EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
  EXPECT_NEAR(hit.distance, 10.0f, 1e-3f);
  EXPECT_FALSE(physics->Raycast(Vec3(-10, 10, 0), Vec3(0, -1, 0), 9.9f, hit)) << "too short";
  EXPECT_FALSE(physics->Raycast(Vec3(-10, 10, 0), Vec3(0, 0, 0), 20.0f, hit)) << "no direction";
  EXPECT_FALSE(physics->Raycast(Vec3(-10, -0.5f, 0), Vec3(0, -1, 0), 20.0f, hit))
      << "a ray from inside a collider does not hit it";
}

TEST_F(RaycastTest, TriggersOnlyWhenAskedAndChildCollidersByName) {
  RaycastHit hit;
  ASSERT_TRUE(physics->Raycast(Vec3(30, 10, 0), Vec3(0, -1, 0), 20.0f, hit));
  EXPECT_EQ(hit.collider->GetObject().Name(), "Floor") << "aura and pad are triggers";
  ASSERT_TRUE(physics->Raycast(Vec3(30, 10, 0), Vec3(0, -1, 0), 20.0f, hit, QueryTriggers::Hit));
  EXPECT_EQ(hit.collider->GetObject().Name(), "Aura");
  ASSERT_TRUE(physics->Raycast(Vec3(31, 10, 0), Vec3(0, -1, 0), 20.0f, hit));
  EXPECT_EQ(hit.collider->GetObject().Name(), "Right");
  EXPECT_NEAR(hit.point.y, 3.3f, 1e-3f);
}

TEST_F(RaycastTest, SeesCollidersEnabledOrDisabledThisFrame) {
  RaycastHit hit;
  Get<BoxCollider>("floor").SetEnabled(false);
  ASSERT_TRUE(physics->Raycast(Vec3(-10, 10, 0), Vec3(0, -1, 0), 20.0f, hit) == false);
  Get<BoxCollider>("floor").SetEnabled(true);
  ASSERT_TRUE(physics->Raycast(Vec3(-10, 10, 0), Vec3(0, -1, 0), 20.0f, hit));
  Obj("floor").SetPosition(Vec3(0, -3.5f, 0));
  ASSERT_TRUE(physics->Raycast(Vec3(-10, 10, 0), Vec3(0, -1, 0), 20.0f, hit));
  EXPECT_NEAR(hit.point.y, -3.0f, 1e-4f) << "moved by its transform";
}

// Bodies sleep only at rest. Without gravity or drag a slow body crosses the room at its speed,
// also below Bullet's default sleeping speed (0.8 m/s); one whose velocity a component sets in
// every step never sleeps, however slow. (Single-precision sums over 600 steps: 1 mm.)
TEST_F(PhysicsTest, SlowBodiesKeepTheirSpeedAcrossTheRoom) {
  LoadFixture("physics/slow_bodies.json");
  PhysicsSteps(600);  // 12 s
  EXPECT_NEAR(Obj("glider").Position().x, 0.5f * 12.0f, 1e-3f);
  EXPECT_NEAR(Get<Rigidbody>("glider").Velocity().x, 0.5f, 1e-4f);
  EXPECT_NEAR(Obj("creeper").Position().x, 0.05f * 12.0f, 1e-3f);
  EXPECT_NEAR(Obj("pushed").Position().x, 0.005f * 12.0f, 1e-3f);
  EXPECT_NEAR(Obj("glider").Position().y, 3.0f, 1e-4f);
  EXPECT_NEAR(Obj("ball").Position().y, 0.5f, 0.01f) << "a body at rest stays put";
  EXPECT_NEAR(Obj("ball").Position().x, 0.0f, 1e-3f);
}

// Masses the simulation cannot take are clamped, with one warning line each; the body still
// rests on the floor instead of falling through it.
TEST_F(PhysicsTest, MassesOutsideTheRangeAreClampedWithOneWarningEach) {
  const std::string text = R"({"settings": {"gravity": [0, -9.81, 0]}, "objects": [
    {"name": "Floor", "position": [0, -0.5, 0],
     "components": [{"kind": "BoxCollider", "fields": {"size": [20, 1, 20]}}]},
    {"name": "Heavy", "id": "heavy", "position": [0, 1, 0],
     "components": [{"kind": "SphereCollider"}, {"kind": "Rigidbody", "fields": {"mass": 1e20}}]},
    {"name": "Feather", "id": "feather", "position": [3, 1, 0],
     "components": [{"kind": "SphereCollider"}, {"kind": "Rigidbody", "fields": {"mass": 1e-9}}]}
  ]})";
  Load(text);
  PhysicsSteps(150);
  EXPECT_EQ(engine.Log().CountContaining(LogLevel::Warning, "outside what the simulation"), 2u);
  EXPECT_EQ(Get<Rigidbody>("heavy").Mass(), Rigidbody::kMaxMass);
  EXPECT_EQ(Get<Rigidbody>("feather").Mass(), Rigidbody::kMinMass);
  EXPECT_NEAR(Obj("heavy").Position().y, 0.5f, 0.02f);
  EXPECT_NEAR(Obj("feather").Position().y, 0.5f, 0.02f);
  // At run time: a mass or drag that is not a number is refused, one line each.
  Get<Rigidbody>("heavy").SetMass(std::nanf(""));
  Get<Rigidbody>("heavy").SetDrag(-1.0f);
  physics->SetGravity(Vec3(0, INFINITY, 0));
  EXPECT_EQ(Get<Rigidbody>("heavy").Mass(), Rigidbody::kMaxMass);
  EXPECT_EQ(Get<Rigidbody>("heavy").Drag(), 0.0f);
  EXPECT_EQ(physics->Gravity(), Vec3(0, -9.81f, 0));
  EXPECT_EQ(engine.Log().CountContaining(LogLevel::Warning, "ignored"), 3u);
  PhysicsSteps(10);
  EXPECT_NEAR(Obj("heavy").Position().y, 0.5f, 0.02f);
}

// Scene data that would put a number that is not finite into the simulation fails validation,
// naming the file and the place.
struct BadNumber {
  const char* name;
  const char* scene;
  const char* path;
};

class BadPhysicsNumbers : public PhysicsTest, public ::testing::WithParamInterface<BadNumber> {};

TEST_P(BadPhysicsNumbers, AreRefusedAtLoadWithTheirPlace) {
  std::vector<SceneError> errors;
  auto scene = ParseSceneText(TestRegistry(), GetParam().scene, "bad.json", ".", errors);
  EXPECT_FALSE(scene);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].file, "bad.json");
  EXPECT_EQ(errors[0].path, GetParam().path);
}

#define EVA_BODY(fields)                                                     \
  R"({"objects": [{"name": "B", "components": [{"kind": "SphereCollider"},)" \
  R"( {"kind": "Rigidbody", "fields": )" fields "}]}]}"

INSTANTIATE_TEST_SUITE_P(
    Cases, BadPhysicsNumbers,
    ::testing::Values(
        BadNumber{"MassNaN", EVA_BODY(R"({"mass": "nan"})"), "/objects/0/components/1/fields/mass"},
        BadNumber{"MassInfinite", EVA_BODY(R"({"mass": "inf"})"),
                  "/objects/0/components/1/fields/mass"},
        BadNumber{"MassZero", EVA_BODY(R"({"mass": 0})"), "/objects/0/components/1/fields/mass"},
        BadNumber{"MassNegative", EVA_BODY(R"({"mass": -2})"),
                  "/objects/0/components/1/fields/mass"},
        BadNumber{"DragNaN", EVA_BODY(R"({"drag": "nan"})"), "/objects/0/components/1/fields/drag"},
        BadNumber{"AngularDragInfinite", EVA_BODY(R"({"angularDrag": "-inf"})"),
                  "/objects/0/components/1/fields/angularDrag"},
        BadNumber{"GravityNaN", R"({"settings": {"gravity": [0, "nan", 0]}, "objects": []})",
                  "/settings/gravity"},
        BadNumber{"GravityInfinite", R"({"settings": {"gravity": ["inf", 0, 0]}, "objects": []})",
                  "/settings/gravity"}),
    [](const ::testing::TestParamInfo<BadNumber>& i) { return std::string(i.param.name); });

#undef EVA_BODY

// A mass the simulation cannot handle is clamped with a warning that names the body's
// component and object, like every line a component causes.
TEST(BodyMass, AClampedMassIsOneWarningWrittenByTheRigidbody) {
  HostContext ctx;
  ctx.UseServices();
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  ctx.engine.Log().SetStream(stream, LogFormat::Jsonl);
  ctx.Load(R"({"objects": [{"name": "Anvil", "components": [
    {"kind": "BoxCollider"}, {"kind": "Rigidbody", "fields": {"mass": 1e12}}]}]})");
  ctx.StepFrames(3);
  ctx.engine.Log().SetStream(nullptr);
  std::rewind(stream);
  std::vector<nlohmann::json> warnings;
  char line[4096];
  while (std::fgets(line, sizeof line, stream) != nullptr) {
    const auto j = nlohmann::json::parse(line);
    if (j["level"] == "warning") warnings.push_back(j);
  }
  std::fclose(stream);
  ASSERT_EQ(warnings.size(), 1u) << ctx.LogText();
  EXPECT_NE(warnings[0]["text"].get<std::string>().find("is outside what the simulation handles"),
            std::string::npos)
      << warnings[0].dump();
  EXPECT_EQ(warnings[0]["kind"], "Rigidbody");
  EXPECT_EQ(warnings[0]["object"], "/Anvil");
}

}  // namespace
}  // namespace eva::test
