// The engine's motion components: ConstantMotion's rates and axes, and the Animator's keys,
// looping, resuming and scene-data errors.
#include <fmt/core.h>

#include "host/motion/Animator.h"
#include "host/motion/ConstantMotion.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

float DegreesBetween(const Quat& a, const Quat& b) {
  const float d = std::min(1.0f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b))));
  return glm::degrees(2.0f * std::acos(d));
}

void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-3f) {
  EXPECT_LT(glm::length(actual - expected), tolerance)
      << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") instead of (" << expected.x
      << ", " << expected.y << ", " << expected.z << ")";
}

class Motion : public HostTest {};

// --- ConstantMotion
// -------------------------------------------------------------------------------

// A mover turned a quarter about y: its own forward is world +X.
TEST_F(Motion, LinearRateInOwnOrWorldAxes) {
  for (const char* space : {"Self", "World"}) {
    SCOPED_TRACE(space);
    Load(fmt::format(R"({{"objects": [{{"name": "M", "id": "m", "rotation": [0, 90, 0],
      "components": [{{"kind": "ConstantMotion",
        "fields": {{"linearRate": [0, 0, 2], "linearSpace": "{}"}}}}]}}]}})",
                     space));
    StepFrames(36);
    ExpectNear(Obj("m").Position(), space == std::string("Self") ? Vec3(1, 0, 0) : Vec3(0, 0, 1));
    world().Clear();
  }
}

// A mover rolled a quarter about z turns about its own y or the world's y.
TEST_F(Motion, AngularRateInOwnOrWorldAxes) {
  for (const char* space : {"Self", "World"}) {
    SCOPED_TRACE(space);
    Load(fmt::format(R"({{"objects": [{{"name": "M", "id": "m", "rotation": [0, 0, 90],
      "components": [{{"kind": "ConstantMotion",
        "fields": {{"angularRate": [0, 90, 0], "angularSpace": "{}"}}}}]}}]}})",
                     space));
    const Quat start = Obj("m").Rotation();
    StepFrames(72);
    const Quat turn = AngleAxis(90.0f, kUp);
    const Quat expected = space == std::string("Self") ? start * turn : turn * start;
    EXPECT_LT(DegreesBetween(Obj("m").Rotation(), expected), 0.05f);
    world().Clear();
  }
}

// The angular rate is an angular velocity: a rate about two axes ends in the same pose whatever
// the frame rate.
TEST_F(Motion, AngularRateDoesNotDependOnTheFrameRate) {
  Quat poses[2];
  int i = 0;
  for (const double fps : {72.0, 10.0}) {
    Load(R"({"objects": [{"name": "M", "id": "m", "components": [
      {"kind": "ConstantMotion", "fields": {"angularRate": [40, 70, 0]}}]}]})");
    const double t0 = engine.GetTime().Clock();
    RunUntil(t0 + 2.0, fps);
    poses[i++] = Obj("m").Rotation();
    world().Clear();
  }
  EXPECT_LT(DegreesBetween(poses[0], poses[1]), 0.05f);
}

// Disabled, or with the time scale at 0, the object keeps its pose.
TEST_F(Motion, ConstantMotionStandsStillWhenDisabledOrFrozen) {
  Load(R"({"objects": [{"name": "M", "id": "m", "components": [
    {"kind": "ConstantMotion", "fields": {"linearRate": [1, 0, 0], "linearSpace": "World",
      "angularRate": [0, 45, 0]}}]}]})");
  StepFrames(72);
  ExpectNear(Obj("m").Position(), Vec3(1, 0, 0));
  Get<ConstantMotion>("m").SetEnabled(false);
  const Quat pose = Obj("m").Rotation();
  StepFrames(72);
  ExpectNear(Obj("m").Position(), Vec3(1, 0, 0));
  EXPECT_EQ(Obj("m").Rotation(), pose);
  Get<ConstantMotion>("m").SetEnabled(true);
  engine.SetTimeScale(0.0f);
  StepFrames(72);
  ExpectNear(Obj("m").Position(), Vec3(1, 0, 0));
  engine.SetTimeScale(1.0f);
  StepFrames(72);
  ExpectNear(Obj("m").Position(), Vec3(2, 0, 0));
}

// --- Animator
// -------------------------------------------------------------------------------------

constexpr const char* kAnimated = R"({"objects": [{"name": "A", "id": "a", "scale": [1, 2, 1],
  "components": [{"kind": "Animator", "enabled": %s, "fields": {"loop": %s, "keys": [
    {"time": 0, "position": [0, 0, 0]},
    {"time": 1, "position": [2, 0, 0], "rotation": [0, 90, 0]},
    {"time": 2, "position": [2, 2, 0], "rotation": [0, 180, 0]}]}}]}]})";

std::string Animated(bool enabled, bool loop) {
  std::string s = kAnimated;
  s.replace(s.find("%s"), 2, enabled ? "true" : "false");
  s.replace(s.find("%s"), 2, loop ? "true" : "false");
  return s;
}

struct Pose {
  double time;
  Vec3 position;
  float yaw;
};

// Each channel runs between the keys that set it and holds outside them; the scale, set by no
// key, keeps its authored value.
TEST_F(Motion, AnimatorSamplesEachChannelBetweenItsKeys) {
  Load(Animated(true, false));
  const Pose poses[] = {{0.5, {1, 0, 0}, 90}, {1.5, {2, 1, 0}, 135}, {2.5, {2, 2, 0}, 180}};
  for (const Pose& p : poses) {
    RunUntil(p.time);
    SCOPED_TRACE(fmt::format("at {} s", p.time));
    ExpectNear(Obj("a").LocalPosition(), p.position);
    EXPECT_LT(DegreesBetween(Obj("a").LocalRotation(), AngleAxis(p.yaw, kUp)), 0.05f);
    ExpectNear(Obj("a").LocalScale(), Vec3(1, 2, 1));
  }
  EXPECT_TRUE(Get<Animator>("a").Ended());
  // An ended animation leaves the transform to others.
  Obj("a").SetLocalPosition(Vec3(5, 5, 5));
  StepFrames(10);
  ExpectNear(Obj("a").LocalPosition(), Vec3(5, 5, 5));
}

TEST_F(Motion, LoopingAnimatorStartsAgain) {
  Load(Animated(true, true));
  RunUntil(2.5);
  ExpectNear(Obj("a").LocalPosition(), Vec3(1, 0, 0));
  EXPECT_FALSE(Get<Animator>("a").Ended());
  EXPECT_NEAR(Get<Animator>("a").PlayTime(), 0.5, 1e-6);
}

// Euler keys run linearly, so 0 to 360 degrees is a whole turn (half of it half-way).
TEST_F(Motion, EulerKeysMakeWholeTurns) {
  Load(R"({"objects": [{"name": "A", "id": "a", "components": [{"kind": "Animator", "fields": {
    "keys": [{"time": 0, "rotation": [0, 0, 0]}, {"time": 1, "rotation": [0, 360, 0]}]}}]}]})");
  RunUntil(0.5);
  EXPECT_LT(DegreesBetween(Obj("a").LocalRotation(), AngleAxis(180.0f, kUp)), 0.05f);
}

// Enabling resumes from where the animation was disabled; a frozen time scale holds it.
TEST_F(Motion, AnimatorResumesWhereItWasDisabled) {
  Load(Animated(false, false));
  StepFrames(72);
  ExpectNear(Obj("a").LocalPosition(), Vec3(0, 0, 0));
  Get<Animator>("a").SetEnabled(true);
  StepFrames(36);
  ExpectNear(Obj("a").LocalPosition(), Vec3(1, 0, 0));
  Get<Animator>("a").SetEnabled(false);
  StepFrames(72);
  engine.SetTimeScale(0.0f);
  Get<Animator>("a").SetEnabled(true);
  StepFrames(72);
  ExpectNear(Obj("a").LocalPosition(), Vec3(1, 0, 0));
  engine.SetTimeScale(1.0f);
  StepFrames(18);
  ExpectNear(Obj("a").LocalPosition(), Vec3(1.5f, 0, 0));
}

struct BadKeys {
  const char* keys;
  const char* message;
};
void PrintTo(const BadKeys& c, std::ostream* os) {
  *os << c.keys;
}

class AnimatorKeyErrors : public HostTest, public ::testing::WithParamInterface<BadKeys> {};

// Bad key lists are refused when the scene loads, with the file, the path and what to fix.
TEST_P(AnimatorKeyErrors, NameTheKeyAndTheFault) {
  const std::string errors = SceneErrors(fmt::format(
      R"({{"objects": [{{"name": "A", "components": [{{"kind": "Animator", "fields": {{"keys": {}}}}}]}}]}})",
      GetParam().keys));
  EXPECT_NE(errors.find("test.json: /objects/0/components/0/fields/keys: "), std::string::npos)
      << errors;
  EXPECT_NE(errors.find(GetParam().message), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AnimatorKeyErrors,
    ::testing::Values(
        BadKeys{R"([{"time": 1, "position": [0, 0, 0]}, {"time": 0.5, "position": [1, 0, 0]}])",
                "key 1: time 0.5 comes before the time 1 of key 0"},
        BadKeys{R"([{"position": [0, 0, 0]}])", "key 0: a key needs a \"time\""},
        BadKeys{R"([{"time": -1, "position": [0, 0, 0]}])", "key 0: time: expected a finite"},
        BadKeys{R"([{"time": "inf", "position": [0, 0, 0]}])", "key 0: time: expected a finite"},
        BadKeys{R"([{"time": 0}])", "key 0: a key needs at least one of"},
        BadKeys{R"([{"time": 0, "postion": [0, 0, 0]}])", "key 0: unknown member \"postion\""},
        BadKeys{R"([{"time": 0, "scale": [1, "nan", 1]}])", "key 0: scale: a transform value"},
        BadKeys{R"([{"time": 0, "rotation": [0, 90]}])", "key 0: rotation: expected [x, y, z]"},
        BadKeys{R"({"time": 0})", "expected a list of keys"}));

}  // namespace
}  // namespace eva::test
