// FPSController2 end to end on the real character capsule (Bullet), one frame at a time.

#include <fmt/core.h>

#include "host/render/Gui.h"
#include "player/FPSController2.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// A floor, a player capsule standing on it with the controller, its camera as a child; `extra`
// adds objects.
std::string Level(const std::string& extra = "", const std::string& fields = "{}") {
  return fmt::format(R"({{"objects": [
    {{"name": "Floor", "id": "floor", "position": [0, -0.5, 0], "components": [
      {{"kind": "BoxCollider", "fields": {{"size": [40, 1, 40]}}}}]}},
    {{"name": "Player", "id": "player", "tag": "Player", "position": [0, 1, 0], "components": [
      {{"kind": "CharacterController", "fields": {{"radius": 0.3, "height": 1.8}}}},
      {{"kind": "FPSController2", "fields": {}}}],
     "children": [{{"name": "Head", "id": "head", "position": [0, 0.7, 0]}}]}}{}
  ],
  "bindings": [{{"key": "T", "call": "player", "operation": "toggle_autowalk"}},
               {{"key": "J", "call": "player", "operation": "JumpUp"}}]}})",
                     fields, extra);
}

class Controller : public HostTest {
 protected:
  void Start(const std::string& extra = "", const std::string& fields = "") {
    UseServices();
    Load(Level(extra, fields.empty() ? R"({"cameraObject": "head"})" : fields));
    StepFrames(10);  // settle on the floor
    ASSERT_TRUE(C().grounded) << LogText();
  }
  FPSController2& C() { return Get<FPSController2>("player"); }
  void Axes(float h, float v) {
    engine.GetInput().OverrideAxis("Horizontal", h);
    engine.GetInput().OverrideAxis("Vertical", v);
  }
};

TEST_F(Controller, WakeLogsTheSlopeLimit) {
  Start();
  EXPECT_EQ(Count("Controller Slopelimit45"), 1u);
}

// From rest on the ground, one frame: v = d * 10 * dt * 0.8 (capped at 0.1) with d scaled
// quadratically below length 1 and cut to 1 above: a diagonal is no faster than straight on.
TEST_F(Controller, InputIsScaledQuadraticallyAndCutToOne) {
  struct Row {
    float h, v;
    Vec3 d;  // the expected inputMoveDirection
  };
  const float k = 1.0f / std::sqrt(2.0f);
  for (const Row& r : {Row{0, 1, {0, 0, 1}}, Row{1, 1, {k, 0, k}}, Row{0, 0.5f, {0, 0, 0.25f}},
                       Row{-0.5f, 0, {-0.25f, 0, 0}}, Row{0, 0, {0, 0, 0}}}) {
    SCOPED_TRACE(fmt::format("axes ({}, {})", r.h, r.v));
    HostContext ctx;
    ctx.UseServices();
    ctx.Load(Level("", R"({"cameraObject": "head"})"));
    ctx.StepFrames(10);
    auto& c = ctx.Get<FPSController2>("player");
    c.velocity = Vec3(0.0f);
    ctx.engine.GetInput().OverrideAxis("Horizontal", r.h);
    ctx.engine.GetInput().OverrideAxis("Vertical", r.v);
    ctx.StepFrames(1);
    EXPECT_NEAR(glm::distance(c.inputMoveDirection, r.d), 0.0f, 1e-6f);
    Vec3 expected = r.d * 10.0f * static_cast<float>(kFrame) * 0.8f;
    if (glm::length(expected) > 0.1f) expected = glm::normalize(expected) * 0.1f;  // ground cap
    EXPECT_NEAR(c.velocity.x, expected.x, 1e-6f);
    EXPECT_NEAR(c.velocity.z, expected.z, 1e-6f);
  }
}

TEST_F(Controller, WithoutInputHorizontalSpeedShrinksByTheFrictionEachFrame) {
  Start();
  C().velocity = Vec3(0.05f, 0.0f, 0.08f);
  StepFrames(1);
  EXPECT_NEAR(C().velocity.x, 0.04f, 1e-6f);
  EXPECT_NEAR(C().velocity.z, 0.064f, 1e-6f);
}

TEST_F(Controller, AJumpMultipliesOnlyTheForwardComponentAndTheAirCapHolds) {
  Start();
  C().velocity = Vec3(0.05f, 0.0f, 0.1f);
  C().JumpUp();
  StepFrames(1);
  EXPECT_NEAR(C().velocity.x, 0.04f, 1e-6f);
  EXPECT_NEAR(C().velocity.z, 0.12f, 1e-6f);  // 0.1 * 1.5 * 0.8, under the air cap 0.13
  EXPECT_NEAR(C().velocity.y, 0.16f - 0.18f * static_cast<float>(kFrame), 1e-6f);
  EXPECT_FLOAT_EQ(C().max_speed, 0.13f);
  EXPECT_EQ(C().jumpcommand, 0);
  // Faster forward: the cap bounds the horizontal speed.
  StepFrames(40);
  C().velocity = Vec3(0.0f, 0.0f, 0.1f);
  C().JumpUp();
  Axes(0, 1);
  StepFrames(1);
  EXPECT_NEAR(std::hypot(C().velocity.x, C().velocity.z), 0.13f, 1e-6f);
}

TEST_F(Controller, JumpWhileAirborneIsLostAndHeldJumpWaitsForTheGround) {
  Start();
  C().JumpUp();
  StepFrames(1);
  const float rising = C().velocity.y;
  C().JumpUp();  // in the air: consumed by the next frame and lost
  StepFrames(1);
  EXPECT_EQ(C().jumpcommand, 0);
  EXPECT_LT(C().velocity.y, rising);
  engine.GetInput().SetKey(Key::Space, true);  // "Jump" held: jumps again only once landed
  int jumps = 0;
  float last = C().velocity.y;
  for (int f = 0; f < 200; ++f) {
    StepFrames(1);
    if (C().velocity.y > last + 0.1f) ++jumps;
    last = C().velocity.y;
  }
  EXPECT_GE(jumps, 2);
}

TEST_F(Controller, AutowalkIsBindableAndWalksForwardWhateverTheAxes) {
  Start();
  Tap(Key::T);
  StepFrames(1);
  EXPECT_EQ(C().autowalk, 1);
  Axes(1, -1);
  StepFrames(1);
  EXPECT_EQ(C().inputMoveDirection, Vec3(0, 0, 1));
  Tap(Key::T);
  StepFrames(1);
  EXPECT_EQ(C().autowalk, 0);
}

TEST_F(Controller, TheCameraYawSteersAndItsPitchDoesNot) {
  Start();
  Obj("head").SetEulerAngles({40, 90, 0});  // looking right and down
  Axes(0, 1);
  const Vec3 before = Obj("player").Position();
  StepFrames(20);
  const Vec3 moved = Obj("player").Position() - before;
  EXPECT_GT(moved.x, 0.3f);
  EXPECT_NEAR(moved.z, 0.0f, 1e-3f);
  EXPECT_NEAR(moved.y, 0.0f, 1e-3f);
}

// "Float" is the object's name; a tag of that name does nothing.
TEST_F(Controller, FloatZonesGoByNameAndStopAutowalk) {
  Start(R"(,
    {"name": "Float", "position": [0, 1, 3], "components": [
      {"kind": "BoxCollider", "fields": {"isTrigger": true, "size": [2, 4, 2]}}]},
    {"name": "Decoy", "tag": "Float", "position": [0, 1, -3], "components": [
      {"kind": "BoxCollider", "fields": {"isTrigger": true, "size": [2, 4, 2]}}]})");
  Obj("player").SetPosition({0, 0.95f, -3});
  PhysicsSteps(2);
  EXPECT_FALSE(C().floating);
  Obj("player").SetPosition({0, 0.95f, 3});
  PhysicsSteps(2);
  EXPECT_TRUE(C().floating);
  EXPECT_EQ(C().inhibit_autowalk, 0);
  C().autowalk = 1;
  // Standing on the floor of the zone, it leaves the ground and rises.
  StepFrames(2);
  const float y = Obj("player").Position().y;
  StepFrames(3);
  EXPECT_EQ(C().inputMoveDirection, Vec3(0.0f));
  EXPECT_NEAR(Obj("player").Position().y - y, 3 * (0.1f - 0.18f * static_cast<float>(kFrame)),
              1e-4f)
      << "rises 0.1 a frame less the gravity term";
  Obj("player").SetPosition({0, 0.95f, 10});
  PhysicsSteps(2);
  EXPECT_FALSE(C().floating);
  EXPECT_EQ(C().inhibit_autowalk, 1);
}

// Auto-walking on the floor through a zone tagged "Float" and into one named so: the first does
// nothing; in the second the walk stops, the character glides to a stop on the floor (grounded
// while it still moves, as the ground is touched on the way) and then rises by 0.1 a frame less
// the gravity term, out of the top of the zone.
TEST_F(Controller, AWalkerOnTheFloorStopsInAFloatZoneAndRises) {
  Start(R"(,
    {"name": "Float", "position": [0, 1, 3], "components": [
      {"kind": "BoxCollider", "fields": {"isTrigger": true, "size": [2, 4, 2]}}]},
    {"name": "Decoy", "tag": "Float", "position": [0, 1, -3], "components": [
      {"kind": "BoxCollider", "fields": {"isTrigger": true, "size": [2, 4, 2]}}]})");
  Obj("player").SetPosition({0, 0.98f, -6});
  StepFrames(5);
  Tap(Key::T);
  const float rise = 0.1f - 0.18f * static_cast<float>(kFrame);
  int entered = -1, rising = -1, rose = 0;
  float last = Obj("player").Position().y;
  for (int f = 0; f < 200 && rose < 10; ++f) {
    StepFrames(1);
    const Vec3 p = Obj("player").Position();
    if (p.z < 1.6f) {  // before the zone named "Float", the decoy included
      ASSERT_FALSE(C().floating) << "z " << p.z;
      ASSERT_NEAR(p.y, 0.98f, 1e-3f) << "walks on the floor, z " << p.z;
    }
    if (C().floating && entered < 0) {
      entered = f;
      EXPECT_NEAR(p.y, 0.98f, 1e-3f) << "entered standing on the floor";
    }
    if (entered >= 0 && rising < 0 && p.y > last + 1e-4f) rising = f;
    if (rising >= 0 && f > rising) {
      EXPECT_NEAR(p.y - last, rise, 1e-5f) << "frame " << f;
      EXPECT_EQ(C().inputMoveDirection, Vec3(0.0f));
      ++rose;
    }
    last = p.y;
  }
  ASSERT_GE(entered, 0) << "never entered the zone";
  ASSERT_GE(rising, 0) << "never left the floor";
  EXPECT_EQ(C().inhibit_autowalk, 0);
  EXPECT_EQ(rose, 10);
  // The glide: 0.1 a frame shrinking by 0.8 until the move is below the capsule's minimum.
  EXPECT_LE(rising - entered, 24);
  EXPECT_LT(Obj("player").Position().z, 3.0f);
}

TEST_F(Controller, AMovingPlatformCarriesTheCharacterByItsDisplacement) {
  Start(R"(,
    {"name": "Platform", "id": "platform", "position": [6, 0.25, 0], "components": [
      {"kind": "BoxCollider", "fields": {"size": [3, 0.5, 3]}},
      {"kind": "Rigidbody", "fields": {"isKinematic": true}}]})");
  Obj("player").SetPosition({6, 1.45f, 0});
  StepFrames(15);
  ASSERT_EQ(C().ground_gameobject.TryGet(), &Obj("platform")) << LogText();
  for (int f = 0; f < 5; ++f) {
    const float x = Obj("player").Position().x;
    Obj("platform").Translate({0.05f, 0, 0}, Space::World);
    StepFrames(1);
    EXPECT_NEAR(Obj("player").Position().x - x, 0.05f, 1e-4f) << "frame " << f;
  }
}

TEST_F(Controller, AHeadHitIsLoggedOnceUntilTheNextLanding) {
  Start(R"(,
    {"name": "Ceiling", "position": [0, 2.3, 0], "components": [
      {"kind": "BoxCollider", "fields": {"size": [6, 0.2, 6]}}]})");
  for (int jump = 0; jump < 2; ++jump) {
    C().JumpUp();
    StepFrames(40);
    EXPECT_TRUE(C().grounded);
    EXPECT_EQ(Count("ControllerColliderHit"), static_cast<std::size_t>(jump + 1));
  }
}

TEST_F(Controller, KeyEventsAreLoggedAndLabelledOnlyInThatFrame) {
  Start();
  GuiLayer& gui = *engine.FindService<GuiLayer>();
  Tap(Key::W);
  StepFrames(1);
  EXPECT_EQ(Count("Detected key code: W"), 2u) << "one key down and one key up";
  EXPECT_TRUE(gui.HasLabel("Keycode =W"));
  StepFrames(1);
  EXPECT_FALSE(gui.HasLabel("Keycode =W"));
}

}  // namespace
}  // namespace eva::test
