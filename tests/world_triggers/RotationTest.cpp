// `rotation`: turning steps by repeating calls, clickOn/clickOff, the disable hook, and the speed
// at frame rates below the calls' rate.
#include <fmt/core.h>

#include "host/core/Math.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// How far apart two rotations are, in degrees.
float DegreesBetween(const Quat& a, const Quat& b) {
  const float d = std::min(1.0f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b))));
  return glm::degrees(2.0f * std::acos(d));
}

std::string Spinner(float x, float y, float z, bool active = true) {
  return fmt::format(R"({{"objects": [{{"name": "Spinner", "id": "s", "active": {}, "components": [
    {{"kind": "rotation", "fields": {{"xRotation": {}, "yRotation": {}, "zRotation": {}}}}}]}}],
    "bindings": [{{"key": "E", "call": "s", "operation": "clickOn"}},
                 {{"key": "Q", "call": "s", "operation": "clickOff"}}]}})",
                     active, x, y, z);
}

class RotationAtFrameRate : public HostTest, public ::testing::WithParamInterface<double> {};

// yRotation 3 at 0.0167 s per step is about 180 degrees per second; frames longer than a step
// get several steps, so the object turns as far at any frame rate: 29 steps in half a second.
TEST_P(RotationAtFrameRate, TurnsAbout180DegreesPerSecond) {
  const double fps = GetParam();
  Load(Spinner(0, 3, 0));
  StepFrames(1, fps);
  EXPECT_NEAR(Obj("s").LocalEulerAngles().y, 3.0f, 1e-3f) << "the first step comes at once";
  const double t0 = engine.GetTime().Clock();
  const Quat start = Obj("s").LocalRotation();
  RunUntil(t0 + 0.5, fps);
  EXPECT_LT(DegreesBetween(AngleAxis(29 * 3.0f, kUp) * start, Obj("s").LocalRotation()), 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Fps, RotationAtFrameRate, ::testing::Values(72.0, 60.0, 30.0, 10.0),
                         [](const auto& info) { return fmt::format("{}fps", info.param); });

class Rotation : public HostTest {
 protected:
  // Degrees turned about y over `frames` frames.
  float Turned(int frames) {
    const Quat before = Obj("s").LocalRotation();
    StepFrames(frames);
    return DegreesBetween(before, Obj("s").LocalRotation());
  }
};

// clickOn adds a repeating call (two turn twice as fast), clickOff cancels them all; controls
// bound in scene data call both.
TEST_F(Rotation, ClickOnAddsCallsAndClickOffStopsThem) {
  Load(Spinner(0, 1, 0));
  StepFrames(1);
  EXPECT_NEAR(Turned(36), 30.0f, 1.5f);
  engine.GetInput().TapKey(Key::E);
  EXPECT_NEAR(Turned(36), 60.0f, 3.0f);
  Comp("s", "rotation").Kind().operations[0].call(Comp("s", "rotation"));  // clickOn
  EXPECT_NEAR(Turned(36), 90.0f, 4.5f);
  engine.GetInput().TapKey(Key::Q);
  StepFrames(1);
  EXPECT_EQ(Turned(72), 0.0f);
}

// Deactivating the object (its disable hook) cancels the turning for good: the start-up hook
// does not run again, so after re-activation it stays still until clickOn.
TEST_F(Rotation, ReactivatedSpinnerWaitsForClickOn) {
  Load(Spinner(0, 2, 0));
  StepFrames(10);
  Obj("s").SetActive(false);
  Obj("s").SetActive(true);
  EXPECT_EQ(Turned(72), 0.0f);
  engine.GetInput().TapKey(Key::E);
  EXPECT_NEAR(Turned(18), 30.0f, 2.0f);
}

// A spinner that starts inactive turns from its first active frame.
TEST_F(Rotation, StartsTurningWhenFirstActivated) {
  Load(Spinner(0, 2, 0, false));
  StepFrames(10);
  Obj("s").SetActive(true);
  EXPECT_NEAR(Turned(18), 30.0f, 2.0f);
}

// Regression: a turn about x used to stall at 90 degrees, because the angles read back past 90
// are (180 - x, 180, 180) and adding to them moves back. Sixty steps of 3 degrees (the first
// one and 59 in the following second) are a half turn about x.
TEST_F(Rotation, TurnsAboutXPastNinetyDegrees) {
  Load(Spinner(3, 0, 0));
  StepFrames(1);
  RunUntil(engine.GetTime().Clock() + 1.0);
  EXPECT_LT(DegreesBetween(AngleAxis(180.0f, kRight), Obj("s").LocalRotation()), 0.01f);
}

// Something else turning the object in between: the next step adds to the new pose.
TEST_F(Rotation, StepsFromAPoseSetByOthers) {
  Load(Spinner(0, 3, 0));
  StepFrames(1);
  Obj("s").SetLocalEulerAngles(Vec3(0, 90, 0));
  StepFrames(1);
  EXPECT_NEAR(Obj("s").LocalEulerAngles().y, 93.0f, 3.01f);
  EXPECT_GE(Obj("s").LocalEulerAngles().y, 90.0f);
}

}  // namespace
}  // namespace eva::test
