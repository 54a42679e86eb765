// SpikeTrap's cycle (fixed, randomised, with its object switched off or its spike destroyed from
// inside hooks), Knight's lanes and contact lines on real Bullet contacts, Rotar's two spaces.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "hazards/Knight.h"
#include "hazards/SpikeTrap.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// One stretch of the spike's state: active or not, and how long it lasted.
struct Stretch {
  bool active;
  double seconds;
};

// Steps `seconds` at 72 fps and cuts the spike's state into stretches, timed by the game clock
// of the frame in which each began. The first and last stretches are cut off by the run.
std::vector<Stretch> Watch(HostContext& ctx, std::string_view spike, double seconds) {
  std::vector<Stretch> out;
  bool state = false;
  double since = 0.0;
  for (int f = 0; f < static_cast<int>(seconds * kFps); ++f) {
    ctx.StepFrames(1);
    const bool now = ctx.Obj(spike).ActiveSelf();
    const double clock = ctx.engine.GetTime().Clock();
    if (f == 0 || now != state) {
      if (f > 0) out.push_back({state, clock - since});
      state = now;
      since = clock;
    }
  }
  out.push_back({state, ctx.engine.GetTime().Clock() - since});
  return out;
}

std::string Show(const std::vector<Stretch>& s) {
  std::string text;
  for (const Stretch& x : s) text += fmt::format("{}{:.3f} ", x.active ? "+" : "-", x.seconds);
  return text;
}

std::string TrapScene(std::string_view fields, bool spikeIsTheTrap = false) {
  return fmt::format(R"({{"objects": [
    {{"name": "Spike", "id": "spike"}},
    {{"name": "Trap", "id": "trap",
      "components": [{{"kind": "SpikeTrap", "fields": {{"spike": "{}"{}}}}}]}}]}})",
                     spikeIsTheTrap ? "trap" : "spike", fields);
}

TEST(SpikeTrapCycle, OutAndInForItsDurationsFromTheStartUpFrame) {
  struct Case {
    const char* fields;
    bool first;
    double firstSeconds, secondSeconds;
  };
  const Case cases[] = {
      {"", true, 2.0, 2.0},
      {R"(, "startActive": false, "activeDuration": 1, "inactiveDuration": 3)", false, 3.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    HostContext ctx;
    ctx.Load(TrapScene(c.fields));
    const std::vector<Stretch> s = Watch(ctx, "spike", 12.5);
    ASSERT_GE(s.size(), 4u) << Show(s);
    // From the start-up frame (the first frame) on.
    EXPECT_EQ(s[0].active, c.first);
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
      EXPECT_EQ(s[i].active, i % 2 == 0 ? c.first : !c.first);
      // A delayed call comes due in the first frame at or after its time: one frame late at most.
      const double expected = i % 2 == 0 ? c.firstSeconds : c.secondSeconds;
      EXPECT_GE(s[i].seconds, expected - 1e-6) << Show(s);
      EXPECT_LE(s[i].seconds, expected + kFrame + 1e-6) << Show(s);
    }
    EXPECT_EQ(ctx.Get<SpikeTrap>("trap").GetStatus(), ctx.Obj("spike").ActiveSelf());
  }
}

TEST(SpikeTrapCycle, RandomisedPeriodsStayWithinAQuarterAndFiveQuartersOfTheirDurations) {
  HostContext ctx;
  ctx.Load(TrapScene(R"(, "randomize": true, "activeDuration": 4, "inactiveDuration": 2)"));
  const std::vector<Stretch> s = Watch(ctx, "spike", 240);
  std::vector<double> out, in;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) (s[i].active ? out : in).push_back(s[i].seconds);
  ASSERT_GE(out.size(), 30u);
  for (const auto& [periods, duration] : {std::pair{&out, 4.0}, std::pair{&in, 2.0}}) {
    SCOPED_TRACE(duration);
    const auto [lo, hi] = std::minmax_element(periods->begin(), periods->end());
    EXPECT_GE(*lo, 0.25 * duration - 1e-6) << Show(s);
    EXPECT_LE(*hi, 1.25 * duration + kFrame + 1e-6) << Show(s);
    // Drawn anew each time over the whole range, not one draw kept or the middle taken.
    EXPECT_LT(*lo, 0.5 * duration);
    EXPECT_GT(*hi, 1.0 * duration);
  }
}

// Delayed calls go on while the trap's object is inactive: a trap that switches itself, or whose
// object something else switches off from a hook, keeps its cycle.
TEST(SpikeTrapCycle, KeepsCyclingWhileItsOwnObjectIsInactive) {
  {
    SCOPED_TRACE("the spike is the trap's own object");
    HostContext ctx;
    ctx.Load(TrapScene(R"(, "activeDuration": 1, "inactiveDuration": 1)", true));
    const std::vector<Stretch> s = Watch(ctx, "trap", 6.5);
    ASSERT_EQ(s.size(), 7u) << Show(s);
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
      EXPECT_EQ(s[i].active, i % 2 == 0);
      EXPECT_NEAR(s[i].seconds, 1.0, kFrame) << Show(s);
    }
  }
  {
    SCOPED_TRACE("the trap's object switched off from a hook");
    HostContext ctx;
    ctx.Load(R"({"objects": [
      {"name": "Spike", "id": "spike"},
      {"name": "Trap", "id": "trap", "components": [
        {"kind": "SpikeTrap", "fields": {"spike": "spike", "activeDuration": 1, "inactiveDuration": 1}},
        {"kind": "Recorder"}]}]})");
    ctx.Get<Recorder>("trap").onFrame = [](Recorder& r) {
      if (r.GetTime().Clock() > 0.5) r.GetObject().SetActive(false);
    };
    const std::vector<Stretch> s = Watch(ctx, "spike", 4.5);
    EXPECT_FALSE(ctx.Obj("trap").ActiveSelf());
    ASSERT_EQ(s.size(), 5u) << Show(s);
    EXPECT_EQ(ctx.Errors(), 0u) << ctx.LogText();
  }
}

// A spike that is missing stops the cycle at the half that needs it, with one error line.
TEST(SpikeTrapCycle, AMissingSpikeEndsTheCycleWithOneLine) {
  {
    SCOPED_TRACE("never set");
    HostContext ctx;
    ctx.Load(
        R"({"objects": [{"name": "Trap", "id": "trap", "components": [{"kind": "SpikeTrap"}]}]})");
    ctx.StepFrames(6 * 72);
    EXPECT_EQ(ctx.Errors(), 1u) << ctx.LogText();
    EXPECT_EQ(ctx.ErrorsContaining("SpikeTrap on \"/Trap\", start: spike"), 1u) << ctx.LogText();
    EXPECT_FALSE(ctx.Get<SpikeTrap>("trap").IsInvoking("SetInactive"));
  }
  {
    SCOPED_TRACE("destroyed from a hook while it is out");
    HostContext ctx;
    ctx.Load(TrapScene(R"(, "activeDuration": 1, "inactiveDuration": 1)"));
    ctx.StepFrames(36);
    ctx.world().Destroy(ctx.Obj("spike"));
    ctx.StepFrames(6 * 72);
    SpikeTrap& trap = ctx.Get<SpikeTrap>("trap");
    EXPECT_EQ(ctx.Errors(), 1u) << ctx.LogText();
    EXPECT_EQ(ctx.ErrorsContaining("SpikeTrap on \"/Trap\", delayed call: spike"), 1u)
        << ctx.LogText();
    EXPECT_FALSE(trap.IsInvoking("SetActive"));
    EXPECT_FALSE(trap.IsInvoking("SetInactive"));
  }
}

class KnightLanes : public HostTest {};

TEST_F(KnightLanes, ArrowKeysStepLanesAlongZAndForwardAlongMinusX) {
  struct Case {
    const char* what;
    std::vector<std::vector<Key>> frames;  // keys going down together, one frame each
    int lane, column;
    Vec3 position;
  };
  const Case cases[] = {
      {"right, right: the second is refused",
       {{Key::RightArrow}, {Key::RightArrow}},
       3,
       1,
       Vec3(5, 1, 2.5f)},
      {"left three times: lane 1",
       {{Key::LeftArrow}, {Key::LeftArrow}, {Key::LeftArrow}},
       1,
       1,
       Vec3(5, 1, -0.5f)},
      {"up twice: no bound", {{Key::UpArrow}, {Key::UpArrow}}, 2, 3, Vec3(2, 1, 1)},
      {"left and right in one frame", {{Key::LeftArrow, Key::RightArrow}}, 2, 1, Vec3(5, 1, 1)},
      {"all three in one frame, from lane 1",
       {{Key::LeftArrow}, {Key::UpArrow, Key::LeftArrow, Key::RightArrow}},
       2,
       2,
       Vec3(3.5f, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostContext ctx;
    ctx.Load(R"({"objects": [{"name": "Knight", "id": "knight", "position": [5, 1, 1],
      "components": [{"kind": "Knight", "fields": {"moveDistance": 1.5}}]}]})");
    ctx.StepFrames(1);
    for (const auto& keys : c.frames) {
      for (Key k : keys) ctx.Tap(k);
      ctx.StepFrames(1);
    }
    const Knight& knight = ctx.Get<Knight>("knight");
    EXPECT_EQ(knight.currentLane, c.lane);
    EXPECT_EQ(knight.currentColumn, c.column);
    EXPECT_EQ(ctx.Obj("knight").Position(), c.position);
  }
}

// Real contacts: the knight's body lands on a box named Wall, then steps into a volume named
// Gate. Each first contact is one line.
TEST_F(KnightLanes, ContactsAreLoggedWithBothNames) {
  UseServices();
  Load(R"({"objects": [
    {"name": "Wall", "position": [0, -0.5, 0],
     "components": [{"kind": "BoxCollider", "fields": {"size": [20, 1, 20]}}]},
    {"name": "Gate", "position": [-3, 1, 0],
     "components": [{"kind": "BoxCollider", "fields": {"isTrigger": true, "size": [1, 2, 6]}}]},
    {"name": "Knight", "id": "knight", "position": [0, 0.55, 0], "components": [
      {"kind": "BoxCollider"}, {"kind": "Rigidbody", "fields": {"freezeRotation": true}},
      {"kind": "Knight", "fields": {"moveDistance": 3}}]}]})");
  Simulate(1.0);
  EXPECT_EQ(Count("Knight collision with Wall"), 1u) << LogText();
  EXPECT_EQ(Count("Knight triggered Gate"), 0u);
  Tap(Key::UpArrow);
  Simulate(0.5);
  EXPECT_NEAR(Obj("knight").Position().x, -3.0f, 0.01f);
  EXPECT_EQ(Count("Knight triggered Gate"), 1u) << LogText();
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST(RotarSpin, TwentyDegreesASecondAboutOwnOrWorldUp) {
  struct Case {
    const char* what;
    int angle;
    float timeScale;
    Quat expected;  // after one second, from a 90-degree tilt about X
  };
  const Quat tilt = glm::angleAxis(glm::radians(90.0f), Vec3(1, 0, 0));
  const Quat turn = glm::angleAxis(glm::radians(20.0f), Vec3(0, 1, 0));
  const Case cases[] = {
      {"angle 1: own up, which lies along the world horizontal", 1, 1.0f, tilt * turn},
      {"the default 90: the world vertical", 90, 1.0f, turn * tilt},
      {"paused", 1, 0.0f, tilt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostContext ctx;
    ctx.Load(fmt::format(R"({{"objects": [{{"name": "Blade", "id": "blade", "position": [1, 2, 3],
      "rotation": [90, 0, 0], "components": [{{"kind": "Rotar", "fields": {{"angle": {}}}}}]}}]}})",
                         c.angle));
    ctx.engine.SetTimeScale(c.timeScale);
    ctx.StepFrames(72);
    const SceneObject& blade = ctx.Obj("blade");
    // 72 turns of a float quaternion, renormalised.
    EXPECT_GT(std::fabs(glm::dot(blade.Rotation(), c.expected)), 1.0f - 1e-6f)
        << ctx.Obj("blade").EulerAngles().x << ", " << ctx.Obj("blade").EulerAngles().y;
    EXPECT_EQ(blade.Position(), Vec3(1, 2, 3));
  }
  // Own up is the world's Z here; the world's up stays the spin axis of the default.
  HostContext ctx;
  ctx.Load(R"({"objects": [{"name": "Blade", "id": "blade", "rotation": [90, 0, 0],
    "components": [{"kind": "Rotar", "fields": {"angle": 1}}]}]})");
  ctx.StepFrames(72 * 3);
  EXPECT_NEAR(ctx.Obj("blade").Up().z, 1.0f, 1e-5f);
}

}  // namespace
}  // namespace eva::test
