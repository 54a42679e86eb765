// Spawners, launchers, bullets and movers: the spawn frames of both spawner kinds at 72 frames per
// second, the launchers' fireRate on the simulated Go controller, bullets on real Bullet physics
// (their 2 s lifetime, their first solid contact, what a pause does to them), MoveF's launch,
// Mover's reversals, and copies that change the world around the spawner that made them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "hazards/Projectiles.h"
#include "host/physics/Rigidbody.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// Copies a spawner made so far: roots named like the template.
std::size_t Copies(World& world, std::string_view name) {
  return static_cast<std::size_t>(
      std::count_if(world.Roots().begin(), world.Roots().end(),
                    [&](const SceneObject* o) { return o->Name() == name; }));
}

struct SpawnerCase {
  const char* kind;
  int periodFrames;  // the period in whole frames at 72 fps
};
void PrintTo(const SpawnerCase& c, std::ostream* os) {
  *os << c.kind;
}

class SpawnFrames : public HostTest, public ::testing::WithParamInterface<SpawnerCase> {};

// Woken at game clock 10.0 (the end of frame 720) at 72 fps. The clock of frame f is f / 72 s, so
// "later than t + P" is first true in the frame P x 72 + 1 frames after t's: with a one-second
// period frames 793, 866, 939, ... (a frame that lands on the deadline does not pass it, however
// the clock's round-off fell). One copy per frame at most. Deactivated for longer than a period
// it spawns in its first active frame again, and counts on from there.
TEST_P(SpawnFrames, FirstFramePastEachPeriod) {
  const SpawnerCase& c = GetParam();
  Load(fmt::format(R"({{"objects": [
    {{"name": "Turret", "id": "turret", "active": false, "position": [1, 2, 3],
      "rotation": [0, 90, 0], "components": [{{"kind": "{}", "fields": {{"Enemy": "shot"}}}}]}}],
    "templates": [{{"name": "Shot", "id": "shot"}}]}})",
                   c.kind));
  StepFrames(720);
  ASSERT_NEAR(engine.GetTime().Clock(), 10.0, 1e-12);
  Obj("turret").SetActive(true);

  std::vector<std::int64_t> expected, spawned;
  for (std::int64_t f = 720 + c.periodFrames; f <= 720 + 6 * c.periodFrames; f += c.periodFrames)
    expected.push_back(f);
  std::size_t copies = 0;
  while (Frame() < expected.back()) {
    StepFrames(1);
    const std::size_t now = Copies(world(), "Shot");
    ASSERT_LE(now, copies + 1) << "frame " << Frame();
    if (now > copies) spawned.push_back(Frame());
    copies = now;
  }
  EXPECT_EQ(spawned, expected);

  // Each copy stands at the spawner's world pose.
  const SceneObject* copy = world().Roots().back();
  EXPECT_EQ(copy->Position(), Vec3(1, 2, 3));
  EXPECT_NEAR(copy->EulerAngles().y, 90.0f, 1e-3f);

  Obj("turret").SetActive(false);
  StepFrames(2 * c.periodFrames);
  EXPECT_EQ(Copies(world(), "Shot"), copies) << "nothing while inactive";
  Obj("turret").SetActive(true);
  const std::int64_t back = Frame() + 1;
  spawned.clear();
  while (Frame() < back + c.periodFrames) {
    StepFrames(1);
    const std::size_t now = Copies(world(), "Shot");
    if (now > copies) spawned.push_back(Frame());
    copies = now;
  }
  EXPECT_EQ(spawned, (std::vector<std::int64_t>{back, back + c.periodFrames}));
  EXPECT_EQ(Errors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpawnFrames,
                         ::testing::Values(SpawnerCase{"SpawnerTorreta", 73},
                                           SpawnerCase{"Spawner", 15 * 72 + 1}),
                         [](const auto& info) { return std::string(info.param.kind); });

// A pause holds the game clock, so a spawner spawns nothing while it lasts and as soon as the
// clock passes its deadline after it.
TEST(Spawner, PausedGameNeverSpawnsThenSpawnsWhenTheClockPasses) {
  HostContext game;
  game.Load(R"({"objects": [{"name": "Spawner", "components": [
      {"kind": "Spawner", "fields": {"Enemy": "shot"}}]}],
    "templates": [{"name": "Shot", "id": "shot"}]})");
  game.StepFrames(720);  // the clock at 10 s; the deadline is 15 s
  game.engine.SetTimeScale(0.0f);
  game.StepFrames(72 * 30);
  EXPECT_EQ(Copies(game.world(), "Shot"), 0u);
  game.engine.SetTimeScale(1.0f);
  game.StepFrames(360);  // clock 15 s: on the deadline, not past it
  EXPECT_EQ(Copies(game.world(), "Shot"), 0u);
  game.StepFrames(1);
  EXPECT_EQ(Copies(game.world(), "Shot"), 1u);
}

// A spawner without its template: no copy, one error line (folded while it repeats), and the
// game goes on.
TEST(Spawner, WithoutATemplateMakesNothingAndSaysSo) {
  HostContext game;
  game.Load(R"({"objects": [{"name": "Turret", "components": [{"kind": "SpawnerTorreta"}]}]})");
  game.StepFrames(200);
  EXPECT_EQ(game.world().Roots().size(), 1u);
  ASSERT_GE(game.Errors(), 1u);
  EXPECT_EQ(game.Lines(LogLevel::Error).front().find("SpawnerTorreta on \"/Turret\", frame: Enemy"),
            0u)
      << game.LogText();
}

// Bullets on real physics: a turret at the origin fires along +z once a second.
class Bullets : public HostTest {
 protected:
  void SetUp() override { UseServices(); }

  // The turret and a bullet template; `walls` adds objects to the scene.
  void LoadRange(std::string_view walls, std::string_view bulletExtra = "") {
    Load(fmt::format(R"({{"settings": {{"gravity": [0, 0, 0]}}, "objects": [
      {{"name": "Turret", "id": "turret", "position": [0, 1, 0], "components": [
        {{"kind": "SpawnerTorreta", "fields": {{"Enemy": "shot"}}}}]}}{}],
      "templates": [{{"name": "Shot", "id": "shot", "tag": "bullet", "components": [
        {{"kind": "Rigidbody"}}, {{"kind": "SphereCollider", "fields": {{"radius": 0.1}}}},
        {{"kind": "Bullet"}}{}]}}]}})",
                     walls, bulletExtra));
  }
  // Steps to the frame in which the turret's first copy appears; returns it.
  SceneObject& FirstShot() {
    while (Copies(world(), "Shot") == 0) StepFrames(1);
    return *world().Roots().back();
  }
};

// With nothing in its way a bullet goes 2 s of scaled time after its start-up (in the frame of
// its spawn, before the render phase): it exists at the end of frame start + 143 and is gone at
// the end of start + 144.
// Its push adds `speed` newtons in every frame, each acting over one 0.02 s step: 0.4 m/s a frame
// on its 1 kg, 28.8 m/s after a second at 72 frames per second, less the pushes of the last one
// or two frames, which wait for the next step.
TEST_F(Bullets, WithNothingInTheWayGoTwoSecondsAfterStartUp) {
  LoadRange("");
  const ObjectRef shot = FirstShot();
  const std::int64_t start = Frame();
  StepFrames(1);
  StepFrames(71);  // one second of pushes
  const float speed = shot->Find<Rigidbody>()->Velocity().z;
  const float push = 20.0f * 0.02f;
  EXPECT_LE(speed, 72 * push + 1e-3f);
  EXPECT_GE(speed, 70 * push - 1e-3f);
  EXPECT_NEAR(shot->Find<Rigidbody>()->Velocity().x, 0.0f, 1e-4f);
  StepFrames(static_cast<int>(start + 143 - Frame()));
  EXPECT_TRUE(static_cast<bool>(shot));
  StepFrames(1);
  EXPECT_FALSE(static_cast<bool>(shot)) << "gone in frame " << start + 144;
  EXPECT_EQ(Errors(), 0u);
}

// A bullet goes in the frame of its first solid contact; a trigger volume on the way does not
// stop it.
TEST_F(Bullets, GoAtTheirFirstSolidContactNotAtATrigger) {
  LoadRange(R"(,
    {"name": "Gate", "id": "gate", "position": [0, 1, 3], "components": [
      {"kind": "BoxCollider", "fields": {"isTrigger": true, "size": [2, 2, 0.5]}},
      {"kind": "TriggerSpy"}]},
    {"name": "Wall", "id": "wall", "position": [0, 1, 8], "components": [
      {"kind": "BoxCollider", "fields": {"size": [4, 4, 1]}}, {"kind": "CollisionSpy"}]})");
  const ObjectRef shot = FirstShot();
  const auto& wall = Get<CollisionSpy>("wall");
  while (wall.log.empty()) {
    ASSERT_TRUE(static_cast<bool>(shot)) << "gone before it touched the wall, frame " << Frame();
    StepFrames(1);
  }
  EXPECT_FALSE(static_cast<bool>(shot)) << "gone in the frame of the contact, " << Frame();
  EXPECT_EQ(wall.log[0].other, "Shot");
  EXPECT_EQ(Get<TriggerSpy>("gate").enters, 1);
  EXPECT_EQ(Errors(), 0u);
}

// A pause (time scale 0) stops a bullet's push and its lifetime: after a pause of a second the
// next step carries one frame's push, not the pushes of every paused frame, and the bullet goes
// one second later than it would have.
TEST_F(Bullets, APauseStopsThePushAndTheLifetime) {
  LoadRange("");
  const ObjectRef shot = FirstShot();
  const std::int64_t start = Frame();
  StepFrames(1);
  StepFrames(36);
  const float before = shot->Find<Rigidbody>()->Velocity().z;
  engine.SetTimeScale(0.0f);
  StepFrames(72);
  EXPECT_EQ(shot->Find<Rigidbody>()->Velocity().z, before);
  engine.SetTimeScale(1.0f);
  StepFrames(2);                     // at least one step, at most two frames' pushes in it
  const float push = 20.0f * 0.02f;  // one frame's push on 1 kg over a 0.02 s step
  EXPECT_LE(shot->Find<Rigidbody>()->Velocity().z - before, 2 * push + 1e-4f);
  StepFrames(static_cast<int>(start + 72 + 143 - Frame()));
  EXPECT_TRUE(static_cast<bool>(shot));
  StepFrames(1);
  EXPECT_FALSE(static_cast<bool>(shot));
}

// A bullet template without a rigid body: one error line per bullet at its start-up, no push,
// and the bullet still goes 2 s later.
TEST(Bullet, WithoutARigidBodyStillGoesOnTime) {
  HostContext game;
  game.UseServices();
  game.Load(R"({"objects": [{"name": "Shot", "id": "shot", "components": [{"kind": "Bullet"}]}]})");
  game.StepFrames(144);
  EXPECT_TRUE(game.Exists("shot"));
  game.StepFrames(1);
  EXPECT_FALSE(game.Exists("shot"));
  ASSERT_EQ(game.Errors(), 1u) << game.LogText();
  EXPECT_EQ(game.ErrorsContaining("Bullet on \"/Shot\", start: \"/Shot\" has no Rigidbody"), 1u)
      << game.LogText();
}

// MoveF sets 1 unit per second along its forward axis, once: gravity takes over after.
TEST(MoveF, LaunchesForwardOnceAtStartUp) {
  HostContext game;
  game.UseServices();
  game.Load(R"({"objects": [
    {"name": "Dart", "id": "dart", "rotation": [0, 90, 0], "components": [
      {"kind": "Rigidbody"}, {"kind": "MoveF"}]},
    {"name": "Stone", "id": "stone", "components": [{"kind": "MoveF"}]}]})");
  game.StepFrames(1);
  Rigidbody& body = game.Get<Rigidbody>("dart");
  EXPECT_NEAR(body.Velocity().x, 1.0f, 1e-5f);
  EXPECT_NEAR(body.Velocity().z, 0.0f, 1e-5f);
  game.PhysicsSteps(50);
  EXPECT_NEAR(body.Velocity().x, 1.0f, 1e-4f);
  EXPECT_LT(body.Velocity().y, -9.0f) << "gravity acts as usual";
  EXPECT_EQ(game.ErrorsContaining("MoveF on \"/Stone\", start: \"/Stone\" has no Rigidbody"), 1u)
      << game.LogText();
}

// Mover travels MovingDirection x smoothed frame time x speed per physics step (1/72 of a unit
// at speed 1 and 72 frames per second, not the step's 0.02) and reverses at the first step past
// a bound: it peaks within one move above 3 and bottoms within one move below 0.5, twice over.
// Tilted, it moves along its own up axis and reverses on its world height. Deactivated on the
// way down, it carries on down when it comes back.
TEST(Mover, ReversesAtThreeAndHalf) {
  for (const float tilt : {0.0f, 60.0f}) {
    SCOPED_TRACE(fmt::format("tilted {} degrees", tilt));
    HostContext game;
    game.Load(fmt::format(R"({{"objects": [{{"name": "Lift", "id": "lift", "rotation": [{}, 0, 0],
      "components": [{{"kind": "Mover", "fields": {{"speed": 1}}}}]}}]}})",
                          tilt));
    SceneObject& lift = game.Obj("lift");
    const float move = 1.0f / 72.0f;
    const Vec3 up = lift.Up();
    game.PhysicsSteps(10);
    EXPECT_NEAR(lift.Position().y, 10 * move * up.y, 1e-5f);
    EXPECT_NEAR(lift.Position().z, 10 * move * up.z, 1e-5f);

    std::vector<float> turns;  // heights where the direction changed
    float last = lift.Position().y;
    bool rising = true;
    while (turns.size() < 4) {
      game.PhysicsSteps(1);
      const float y = lift.Position().y;
      if ((y < last) == rising) {
        turns.push_back(last);
        rising = !rising;
      }
      last = y;
      ASSERT_LT(game.PhysicsStepCount(), 5000);
    }
    const float stride = move * up.y;
    for (std::size_t i = 0; i < turns.size(); i += 2) {
      EXPECT_GT(turns[i], 3.0f);
      EXPECT_LE(turns[i], 3.0f + stride + 1e-5f);
      EXPECT_LT(turns[i + 1], 0.5f);
      EXPECT_GE(turns[i + 1], 0.5f - stride - 1e-5f);
    }
    EXPECT_NEAR(lift.Position().z / lift.Position().y, up.z / up.y, 1e-3f);

    game.PhysicsSteps(20);  // rising again; on to the top and a little way down
    while (game.Get<Mover>("lift").MovingDirection.y > 0) game.PhysicsSteps(1);
    game.PhysicsSteps(5);
    lift.SetActive(false);
    const float stopped = lift.Position().y;
    game.StepFrames(72);
    EXPECT_EQ(lift.Position().y, stopped);
    lift.SetActive(true);
    game.PhysicsSteps(3);
    EXPECT_LT(lift.Position().y, stopped);
  }
}

struct FireCase {
  const char* name;
  float fireRate;
  std::vector<int> pulls;  // frames after the first pull
  std::vector<int> shots;  // the pulls that fire
};
void PrintTo(const FireCase& c, std::ostream* os) {
  *os << c.name;
}

class LauncherFire : public ::testing::TestWithParam<FireCase> {};

// Trigger pulls on the Go's controller at 72 frames per second: a pull fires when the clock is
// past the last shot + fireRate (36 frames land on 0.5 s and do not pass it), and a pull that
// comes too early is lost. Both names are the same kind.
TEST_P(LauncherFire, OneShotPerPullAtMostOncePerFireRate) {
  const FireCase& c = GetParam();
  for (const char* kind : {"Dispara", "Caminar"}) {
    SCOPED_TRACE(kind);
    HostContext game;
    GameOptions options;
    options.headset = "go";
    game.UseServices(options);
    game.Load(fmt::format(R"({{"objects": [
      {{"name": "Gun", "position": [0, 1.5, 0], "rotation": [0, 45, 0], "components": [
        {{"kind": "{}", "fields": {{"bullet": "shot", "fireRate": {}}}}}]}}],
      "templates": [{{"name": "Shot", "id": "shot"}}]}})",
                          kind, c.fireRate));
    game.StepFrames(100);
    const std::int64_t first = game.Frame() + 1;
    std::vector<int> shots;
    std::size_t copies = 0;
    for (int f = 0; f <= c.pulls.back(); ++f) {
      if (std::find(c.pulls.begin(), c.pulls.end(), f) != c.pulls.end())
        game.engine.GetInput().TapControllerButton("RightGo/PrimaryIndexTrigger");
      game.StepFrames(1);
      const std::size_t now = Copies(game.world(), "Shot");
      if (now > copies) shots.push_back(static_cast<int>(game.Frame() - first));
      copies = now;
    }
    EXPECT_EQ(shots, c.shots);
    const SceneObject* copy = game.world().Roots().back();
    EXPECT_EQ(copy->Position(), Vec3(0, 1.5f, 0));
    EXPECT_NEAR(copy->EulerAngles().y, 45.0f, 1e-3f);
    EXPECT_EQ(game.Errors(), 0u) << game.LogText();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherFire,
    ::testing::Values(FireCase{"EveryPullAtRateZero", 0.0f, {0, 1, 2, 10}, {0, 1, 2, 10}},
                      FireCase{"PullAfterPoint3IsLost", 0.5f, {0, 22}, {0}},
                      FireCase{"PullAfterPoint6Fires", 0.5f, {0, 22, 44}, {0, 44}},
                      FireCase{"PullOnTheDeadlineIsLost", 0.5f, {0, 36, 37}, {0, 37}},
                      FireCase{"LostPullsAreNotQueued", 0.5f, {0, 10, 20, 30, 40}, {0, 40}}),
    [](const auto& info) { return std::string(info.param.name); });

// nextFire survives deactivation; without its template a pull fails with one error line (each
// pull, folded in the log) and spends the shot; without a headset runtime a launcher never
// fires, and never gets as far as its template.
TEST(Launcher, KeepsNextFireAcrossDeactivationAndNeedsAHeadsetAndATemplate) {
  for (const bool headset : {true, false}) {
    SCOPED_TRACE(headset ? "simulated Go" : "no headset runtime");
    HostContext game;
    if (headset) {
      GameOptions options;
      options.headset = "go";
      game.UseServices(options);
    }
    game.Load(R"({"objects": [
      {"name": "Gun", "id": "gun", "components": [
        {"kind": "Dispara", "fields": {"bullet": "shot", "fireRate": 2}}]},
      {"name": "Empty", "id": "empty", "components": [{"kind": "Caminar"}]}],
      "templates": [{"name": "Shot", "id": "shot"}]})");
    const auto pull = [&] {
      game.engine.GetInput().TapControllerButton("RightGo/PrimaryIndexTrigger");
      game.StepFrames(1);
    };
    game.StepFrames(10);
    pull();
    game.Obj("gun").SetActive(false);
    game.StepFrames(36);
    game.Obj("gun").SetActive(true);
    game.StepFrames(1);
    pull();  // half a second after the shot: too early
    EXPECT_EQ(Copies(game.world(), "Shot"), headset ? 1u : 0u);
    game.StepFrames(144);
    pull();
    EXPECT_EQ(Copies(game.world(), "Shot"), headset ? 2u : 0u);
    EXPECT_EQ(game.Errors(), headset ? 3u : 0u) << game.LogText();
    EXPECT_EQ(game.ErrorsContaining("Caminar on \"/Empty\", frame: bullet is not set"),
              headset ? 1u : 0u)
        << game.LogText();
  }
}

// The world changed around a spawner from inside hooks. A copy whose start-up destroys the
// spawner that made it (as a bullet may): the spawner goes at the end of that frame, the copy
// lives on and goes on time. A spawner destroyed by an earlier frame hook in the frame it is due
// still spawns in that frame (the destroy takes effect at the end of the frame); one deactivated
// there is skipped and spawns nothing.
TEST(SpawnerCopies, DestroyTheirSpawner) {
  HostContext game;
  game.Load(R"({"objects": [
    {"name": "Turret", "id": "turret", "components": [
      {"kind": "SpawnerTorreta", "fields": {"Enemy": "shot"}}]}],
    "templates": [{"name": "Shot", "id": "shot", "components": [
      {"kind": "DestroyControllercheck", "fields": {"objectToDestroy": "turret"}},
      {"kind": "DestroyDelayed"}]}]})");
  game.StepFrames(73);
  ASSERT_EQ(Copies(game.world(), "Shot"), 1u);
  const ObjectRef shot = game.world().Roots().back();
  EXPECT_FALSE(game.Exists("turret"));  // the copy started in the frame of its spawn
  game.StepFrames(143);
  EXPECT_TRUE(static_cast<bool>(shot));
  game.StepFrames(1);
  EXPECT_FALSE(static_cast<bool>(shot));
  EXPECT_EQ(game.world().Roots().size(), 0u);
  EXPECT_EQ(game.Errors(), 0u) << game.LogText();
}

TEST(SpawnerCopies, SpawnerDestroyedOrDeactivatedInTheFrameItIsDue) {
  for (const bool destroy : {true, false}) {
    SCOPED_TRACE(destroy ? "destroyed" : "deactivated");
    HostContext game;
    game.Load(R"({"objects": [
      {"name": "Hand", "id": "hand", "components": [{"kind": "Recorder"}]},
      {"name": "Turret", "id": "turret", "components": [
        {"kind": "SpawnerTorreta", "fields": {"Enemy": "shot"}}]}],
      "templates": [{"name": "Shot", "id": "shot"}]})");
    game.StepFrames(72);
    game.Get<Recorder>("hand").onFrame = [&](Recorder&) {
      if (destroy)
        game.world().Destroy(game.Obj("turret"));
      else
        game.Obj("turret").SetActive(false);
    };
    game.StepFrames(1);
    EXPECT_EQ(Copies(game.world(), "Shot"), destroy ? 1u : 0u);
    EXPECT_EQ(game.Exists("turret"), !destroy);
    game.Get<Recorder>("hand").onFrame = nullptr;
    game.StepFrames(200);
    EXPECT_EQ(Copies(game.world(), "Shot"), destroy ? 1u : 0u);
    EXPECT_EQ(game.Errors(), 0u) << game.LogText();
  }
}

}  // namespace
}  // namespace eva::test
