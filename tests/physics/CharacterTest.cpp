// The character capsule: collide-and-slide along walls, steps and slopes up to the limits, flags,
// the grounded flag, capsule-hit events and getting out of geometry it was put into.

#include "PhysicsTest.h"

namespace eva::test {
namespace {

constexpr float kDt = 1.0f / 72.0f;

class CharacterTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    LoadFixture("physics/character_course.json");
    StepFrames(1);
  }
  CharacterController& Capsule() { return Get<CharacterController>("player"); }
  Vec3 Pos() { return Obj("player").Position(); }
  void Place(const Vec3& p) {
    Obj("player").SetPosition(p);
    Settle();
  }
  void Settle() {
    for (int i = 0; i < 10; ++i) Capsule().Move(Vec3(0, -0.05f, 0));
  }
  // Walks at `velocity` (units per second, horizontal) with a simple gravity, one frame at a time;
  // returns the union of the flags of every move.
  CollisionFlags Walk(const Vec3& velocity, int frames) {
    CollisionFlags all = CollisionFlags::None;
    float fall = 0.0f;
    for (int i = 0; i < frames; ++i) {
      fall = Capsule().IsGrounded() ? 0.0f : fall + 9.81f * kDt;
      all |= Capsule().Move(Vec3(velocity.x, 0, velocity.z) * kDt + Vec3(0, -fall * kDt, 0));
      StepFrames(1);
    }
    return all;
  }
};

// Grounded means the last move came down on something. Standing still, a move that presses
// down keeps the capsule grounded where it is; a move that goes nowhere touches nothing (and
// does not move it), so the ground is not reported until a move presses on it again.
// SimpleMove presses on the ground by itself and stays grounded standing still.
TEST_F(CharacterTest, StandsOnTheFloorKeepingItsSkinAndStaysGrounded) {
  Settle();
  const float y = Pos().y;
  EXPECT_NEAR(y, 0.9f + 0.08f, 0.01f);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Capsule().Move(Vec3(0, -0.002f, 0)), CollisionFlags::Below);
    EXPECT_EQ(Pos().y, y);
    EXPECT_EQ(Capsule().Move(Vec3(0.0f)), CollisionFlags::None);
    EXPECT_FALSE(Capsule().IsGrounded());
    EXPECT_EQ(Pos().y, y);
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(Capsule().SimpleMove(Vec3(0.0f))) << "frame " << i;
    EXPECT_EQ(Pos().y, y);
  }
}

TEST_F(CharacterTest, SlidesAlongAWallItRunsInto) {
  Settle();
  const CollisionFlags flags = Walk(Vec3(2, 0, 1), 144);
  EXPECT_TRUE(HasFlag(flags, CollisionFlags::Sides));
  EXPECT_NEAR(Pos().x, 2.5f - 0.4f - 0.08f, 0.03f) << "stopped by the wall";
  EXPECT_NEAR(Pos().z, 2.0f, 0.1f) << "and slid along it";
  EXPECT_NEAR(Pos().y, 0.98f, 0.02f);
  const HitSpy& spy = Get<HitSpy>("player");
  const auto wall = std::find(spy.names.begin(), spy.names.end(), "Wall");
  ASSERT_NE(wall, spy.names.end());
  const CapsuleHit& hit = spy.hits[static_cast<std::size_t>(wall - spy.names.begin())];
  EXPECT_NEAR(hit.normal.x, -1.0f, 1e-3f);
  EXPECT_GT(hit.moveDirection.x, 0.0f);
}

struct Lane {
  const char* name;
  float z;
  bool climbs;
  float minHeight;  // capsule centre height reached past the obstacle's start when it climbs
};

class Obstacles : public CharacterTest, public ::testing::WithParamInterface<Lane> {};

TEST_P(Obstacles, ClimbsStepsAndSlopesWithinTheLimitsOnly) {
  const Lane& lane = GetParam();
  Place(Vec3(0, 0.98f, lane.z));
  Walk(Vec3(2, 0, 0), 144);
  if (lane.climbs) {
    EXPECT_GT(Pos().x, 2.8f);
    EXPECT_GT(Pos().y, lane.minHeight);
    EXPECT_TRUE(Capsule().IsGrounded());
  } else {
    EXPECT_LT(Pos().x, 2.6f);
    EXPECT_NEAR(Pos().y, 0.98f, 0.05f) << "did not creep up";
  }
}

INSTANTIATE_TEST_SUITE_P(Course, Obstacles,
                         ::testing::Values(Lane{"LowStep", 10, true, 0.98f + 0.15f},
                                           Lane{"HighStep", 20, false, 0},
                                           Lane{"GentleRamp", 30, true, 1.5f},
                                           Lane{"SteepRamp", 40, false, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

// A capsule that walks slowly off a ledge and stops there: with its axis less than half its
// radius past the edge it stands (a foot on the edge); further out it rests on the rim of its
// round bottom only, and slides off and falls rather than hanging in the air. While it walks,
// the edge carries it (steps up and down stay smooth).
struct LedgeStop {
  float past;  // how far past the edge the axis is when the capsule stops
  bool falls;
};

class CharacterLedge : public ::testing::TestWithParam<LedgeStop> {};

TEST_P(CharacterLedge, StoppedPastTheEdgeItStandsOrSlidesOffAndFalls) {
  HostContext ctx;
  ctx.UseServices();
  ctx.Load(R"({"settings": {"gravity": [0, -9.81, 0], "navigation": {"enabled": false}},
    "objects": [
    {"name": "Floor", "position": [0, -0.5, 0],
     "components": [{"kind": "BoxCollider", "fields": {"size": [20, 1, 20]}}]},
    {"name": "Ledge", "position": [-2, 1, 0],
     "components": [{"kind": "BoxCollider", "fields": {"size": [4, 2, 4]}}]},
    {"name": "Player", "id": "player", "position": [-1, 2.98, 0],
     "components": [{"kind": "CharacterController", "fields": {"radius": 0.4, "height": 1.8}}]}
  ]})");
  ctx.StepFrames(1);
  auto& capsule = ctx.Get<CharacterController>("player");
  SceneObject& player = ctx.Obj("player");
  // The ledge's edge is at x = 0: walk at 0.3 m/s until the axis is past it.
  const float past = GetParam().past;
  for (int i = 0; i < 600 && player.Position().x < past; ++i) {
    capsule.SimpleMove(Vec3(0.3f, 0, 0));
    ctx.StepFrames(1);
  }
  ASSERT_GE(player.Position().x, past);
  // Carried by the edge, down the curve of its round bottom.
  ASSERT_GT(player.Position().y, 2.5f) << "the edge carried it while it walked";
  const float stoppedAt = player.Position().x;
  for (int i = 0; i < 144; ++i) {
    capsule.SimpleMove(Vec3(0.0f));
    ctx.StepFrames(1);
  }
  EXPECT_TRUE(capsule.IsGrounded());
  if (GetParam().falls) {
    EXPECT_NEAR(player.Position().y, 0.98f, 0.02f) << "it fell to the floor";
    EXPECT_GT(player.Position().x, 0.4f) << "clear of the ledge";
  } else {
    EXPECT_GT(player.Position().y, 2.9f) << "it stands on the edge";
    EXPECT_EQ(player.Position().x, stoppedAt);
  }
}

INSTANTIATE_TEST_SUITE_P(Ledge, CharacterLedge,
                         ::testing::Values(LedgeStop{0.1f, false}, LedgeStop{0.25f, true},
                                           LedgeStop{0.35f, true}));

TEST_F(CharacterTest, HeadHitsTheCeilingAbove) {
  Place(Vec3(0, 0.98f, 50));
  const CollisionFlags flags = Capsule().Move(Vec3(0, 1, 0));
  EXPECT_TRUE(HasFlag(flags, CollisionFlags::Above));
  EXPECT_FALSE(Capsule().IsGrounded());
  EXPECT_NEAR(Pos().y + 0.9f, 2.2f - 0.08f, 0.02f);
}

TEST_F(CharacterTest, LandingRaisesAHitFromBelowMovingDown) {
  Obj("player").SetPosition(Vec3(0, 3, 0));
  Get<HitSpy>("player").hits.clear();
  const CollisionFlags flags = Capsule().Move(Vec3(0, -3, 0));
  EXPECT_EQ(flags, CollisionFlags::Below);
  const HitSpy& spy = Get<HitSpy>("player");
  ASSERT_EQ(spy.hits.size(), 1u);
  EXPECT_EQ(spy.names[0], "Floor");
  EXPECT_GT(spy.hits[0].normal.y, 0.99f);
  EXPECT_LT(spy.hits[0].moveDirection.y, 0.0f);
  EXPECT_NEAR(spy.hits[0].point.y, 0.0f, 1e-3f);
}

TEST_F(CharacterTest, VelocityIsTheLastMoveOverTheFrameTime) {
  Settle();
  StepFrames(1);
  Capsule().Move(Vec3(0.02f, 0, 0));
  EXPECT_NEAR(Capsule().Velocity().x, 0.02f * 72.0f, 0.05f);
}

TEST_F(CharacterTest, PushedOutOfAWallItWasPutInto) {
  Obj("player").SetPosition(Vec3(2.3f, 0.98f, 0));  // half inside the wall's face at x = 2.5
  Capsule().Move(Vec3(0, 0, 0.01f));
  EXPECT_LE(Pos().x, 2.5f - 0.4f + 1e-3f);
}

TEST_F(CharacterTest, PassesThroughTriggersAndWhatItIgnores) {
  Place(Vec3(0, 0.98f, 57));
  Walk(Vec3(0, 0, 2), 72);
  EXPECT_GT(Pos().z, 58.5f) << "the mist is a trigger";
  Place(Vec3(0, 0.98f, 0));
  physics->IgnoreCollision(Capsule(),
                           *Obj("player").GetWorld().FindByPath("/Wall")->Find<Collider>());
  Walk(Vec3(2, 0, 0), 144);
  EXPECT_GT(Pos().x, 3.5f);
}

TEST_F(CharacterTest, RaisesTriggerEventsLikeABody) {
  // The capsule carries no spy here; the mist volume gets one.
  auto& mist = *engine.GetWorld().FindByPath("/Mist");
  auto& spy = static_cast<TriggerSpy&>(
      engine.GetWorld().AddComponent(mist, *TestRegistry().Find("TriggerSpy")));
  Place(Vec3(0, 0.98f, 57));
  Walk(Vec3(0, 0, 2), 72 * 4);
  EXPECT_EQ(spy.Count(Hook::TriggerEnter, "Player"), 1);
  EXPECT_EQ(spy.Count(Hook::TriggerExit, "Player"), 1);
  EXPECT_GT(spy.stays, 50);
}

}  // namespace
}  // namespace eva::test
