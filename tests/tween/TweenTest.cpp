// The tween layer: timing frame by frame at 72 fps under the default easing, duration 0, the
// phase a tween steps in, destroyed transforms, and what a second tween of the same property
// does (the marker restarted every frame, the smooth turn, two snap turns in one frame).
#include "host/tween/Tweens.h"

#include <cmath>

#include <gtest/gtest.h>

#include "support/HostTest.h"

namespace eva::test {
namespace {

class Tween : public HostTest {
 protected:
  Tweens& tweens() { return Tweens::Of(engine); }
  SceneObject& Make(const char* name) {
    SceneObject& o = world().CreateObject(name);
    o.SetActive(true);
    return o;
  }
  static float Yaw(const SceneObject& o) { return o.EulerAngles().y; }
};

// The angle between two rotations in degrees (from the vector part of a^-1 b, which keeps its
// precision for small angles): a slerp and a rotation built from Euler angles carry float
// round-off of about 1e-4 degrees, so rotations are compared by angle.
float AngleBetween(const Quat& a, const Quat& b) {
  const Quat d = glm::inverse(glm::normalize(a)) * glm::normalize(b);
  return glm::degrees(2.0f * std::atan2(glm::length(Vec3(d.x, d.y, d.z)), std::abs(d.w)));
}
constexpr float kAngleRoundOff = 2e-3f;

// A tween begins in the frame after it was asked for (started between frames here) and steps from
// the next one: at 72 fps a 0.05 s tween is 3.6 frames long, t = 5k/18 after its k-th step, and
// the quadratic ease-out 1 - (1 - t)^2 gives 155/324, 260/324 and 315/324; step 4 reaches the
// target.
TEST_F(Tween, MoveFollowsTheQuadraticEaseOutFrameByFrame) {
  SceneObject& marker = Make("Marker");
  marker.SetPosition({1, 2, 3});
  const Vec3 target{1 + 3.24f, 2, 3 + 6.48f};
  const TweenId id = tweens().Move(marker, target, 0.05f);
  StepFrames(1);  // begins
  EXPECT_EQ(marker.Position(), Vec3(1, 2, 3));
  EXPECT_TRUE(tweens().IsRunning(id));
  for (float e : {155.0f / 324.0f, 260.0f / 324.0f, 315.0f / 324.0f}) {
    StepFrames(1);
    SCOPED_TRACE(e);
    EXPECT_FLOAT_EQ(marker.Position().x, 1 + 3.24f * e);
    EXPECT_FLOAT_EQ(marker.Position().y, 2);
    EXPECT_FLOAT_EQ(marker.Position().z, 3 + 6.48f * e);
    EXPECT_TRUE(tweens().IsRunning(id));
  }
  StepFrames(1);
  EXPECT_EQ(marker.Position(), target);  // the last step sets the target exactly
  EXPECT_FALSE(tweens().IsRunning(id));
  EXPECT_EQ(tweens().Count(), 0u);
}

// A duration of a whole number of frames ends on that frame at any frame rate, although frame
// times are floats whose sum falls short (144 frames of 1/72 s sum to 1.9999965 in float) and
// float durations may lie above the frames (1.0f / 6 is 3.5 ticks over twelve 72-Hz frames,
// 0.1f one tick over nine 90-Hz frames); 0.1f at 72 Hz is 7.2 frames and ends on the eighth.
TEST_F(Tween, WholeFrameDurationsEndOnTheirFrame) {
  struct Case {
    double fps;
    float seconds;
    int frames;
  };
  for (const Case c :
       {Case{72, 2.0f, 144}, Case{72, 0.05f, 4}, Case{80, 0.5f, 40}, Case{120, 1.0f, 120},
        Case{144, 2.0f, 288}, Case{60, 1.0f, 60}, Case{72, 1.0f / 6, 12}, Case{90, 0.1f, 9},
        Case{90, 1.0f / 3, 30}, Case{72, 0.1f, 8}}) {
    SCOPED_TRACE(c.fps);
    SCOPED_TRACE(c.seconds);
    HostContext h;
    SceneObject& body = h.world().CreateObject("Body");
    body.SetActive(true);
    const TweenId id = Tweens::Of(h.engine).Move(body, {0, 0, 1}, c.seconds, Ease::Linear);
    h.StepFrames(c.frames, c.fps);  // it begins, then takes frames - 1 steps
    EXPECT_TRUE(Tweens::Of(h.engine).IsRunning(id));
    EXPECT_LT(body.Position().z, 1.0f);
    h.StepFrames(1, c.fps);
    EXPECT_FALSE(Tweens::Of(h.engine).IsRunning(id));
    EXPECT_EQ(body.Position().z, 1.0f);
  }
}

TEST_F(Tween, EasingsRunFromZeroToOne) {
  for (Ease ease : {Ease::OutQuad, Ease::Linear, Ease::InOutQuad}) {
    SCOPED_TRACE(static_cast<int>(ease));
    EXPECT_EQ(Evaluate(ease, 0.0f), 0.0f);
    EXPECT_EQ(Evaluate(ease, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(Evaluate(ease, 0.5f), ease == Ease::OutQuad ? 0.75f : 0.5f);
  }
  EXPECT_FLOAT_EQ(Evaluate(Ease::InOutQuad, 0.25f), 0.125f);
  EXPECT_FLOAT_EQ(Evaluate(Ease::InOutQuad, 0.75f), 0.875f);
}

// Rotations take the shorter way, also across 0 and to a negative target angle.
TEST_F(Tween, RotateTakesTheShorterWay) {
  struct Case {
    float from, to, expectedTurn;
  };
  for (const Case c :
       {Case{0, 90, 90}, Case{350, 10, 20}, Case{10, -30, -40}, Case{30, 300, -90}}) {
    SCOPED_TRACE(c.from);
    HostContext h;
    SceneObject& body = h.world().CreateObject("Body");
    body.SetActive(true);
    body.SetEulerAngles({0, c.from, 0});
    Tweens::Of(h.engine).Rotate(body, {0, c.to, 0}, 0.2f);
    h.StepFrames(1);  // begins
    // 0.2 s is 14.4 frames: t = 5k/72.
    for (int k = 1; k <= 14; ++k) {
      h.StepFrames(1);
      const float t = 5.0f * static_cast<float>(k) / 72.0f;
      const float e = 1.0f - (1.0f - t) * (1.0f - t);
      EXPECT_LT(AngleBetween(body.Rotation(), QuatFromEuler({0, c.from + c.expectedTurn * e, 0})),
                kAngleRoundOff)
          << "frame " << k;
    }
    h.StepFrames(1);
    EXPECT_LT(AngleBetween(body.Rotation(), QuatFromEuler({0, c.to, 0})), kAngleRoundOff);
    EXPECT_EQ(Tweens::Of(h.engine).Count(), 0u);
  }
}

TEST_F(Tween, LookAtTurnsAboutTheVerticalOnlyAndKeepsTheTilt) {
  SceneObject& marker = Make("Marker");
  marker.SetPosition({1, 0, 1});
  marker.SetEulerAngles({20, 0, 0});         // tilted forward
  tweens().LookAt(marker, {0, 5, 1}, 0.0f);  // to the left and high above: yaw 270
  StepFrames(1);
  EXPECT_LT(AngleBetween(marker.Rotation(), QuatFromEuler({20, 270, 0})), kAngleRoundOff);
  tweens().LookAt(marker, {1, -3, 1}, 0.0f);  // straight below: nothing to face
  StepFrames(1);
  EXPECT_LT(AngleBetween(marker.Rotation(), QuatFromEuler({20, 270, 0})), kAngleRoundOff);
}

// Duration 0 (and below, and NaN) sets the target when the tween begins, in the next tween phase,
// also while time is frozen.
TEST_F(Tween, DurationZeroCompletesAtTheNextStep) {
  SceneObject& a = Make("A");
  SceneObject& b = Make("B");
  SceneObject& c = Make("C");
  StepFrames(1);
  tweens().Move(a, {1, 0, 0}, 0.0f);
  tweens().Move(b, {2, 0, 0}, -1.0f);
  tweens().Move(c, {3, 0, 0}, std::nanf(""));
  EXPECT_EQ(a.Position().x, 0.0f);  // nothing before the step
  engine.SetTimeScale(0.0f);
  StepFrames(1);
  EXPECT_EQ(a.Position().x, 1.0f);
  EXPECT_EQ(b.Position().x, 2.0f);
  EXPECT_EQ(c.Position().x, 3.0f);
  tweens().Move(a, {5, 0, 0}, 0.1f);  // a real duration waits while time is frozen
  StepFrames(3);
  EXPECT_EQ(a.Position().x, 1.0f);
  EXPECT_EQ(tweens().Count(), 1u);
}

// A tween started from a frame hook begins in that frame's tween phase and steps from the next
// frame on; destroying the transform in the frame it was started ends it without a word.
TEST_F(Tween, StartedAndDestroyedFromHooks) {
  SceneObject& marker = Make("Marker");
  SceneObject& doomed = Make("Doomed");
  Recorder& hand = AddRecorder(Make("Hand"), "hand");
  int frame = 0;
  hand.onFrame = [&](Recorder&) {
    ++frame;
    if (frame == 2) {
      tweens().Move(marker, {3.24f, 0, 0}, 0.05f);
      tweens().Move(doomed, {1, 1, 1}, 0.05f);
      tweens().Rotate(doomed, {0, 90, 0}, 0.05f);
      world().Destroy(doomed);
    }
  };
  const ObjectRef doomedRef = doomed.Self();
  StepFrames(2);
  EXPECT_EQ(marker.Position().x, 0.0f);  // begun, no step yet
  EXPECT_FALSE(doomedRef);
  EXPECT_EQ(tweens().Count(), 3u);  // the doomed ones end at their next step
  StepFrames(1);
  EXPECT_FLOAT_EQ(marker.Position().x, 3.24f * 155.0f / 324.0f);
  EXPECT_EQ(tweens().Count(), 1u);
  StepFrames(3);
  EXPECT_EQ(marker.Position().x, 3.24f);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

// A second move of one transform replaces the first when it begins, after the first took its step
// of that frame: a marker whose 0.05 s move is restarted every frame covers, in each frame,
// 155/324 of what was left towards the aim of the frame before.
TEST_F(Tween, MoveRestartedEveryFrameChasesTheLatestTarget) {
  SceneObject& marker = Make("Marker");
  TweenId last;
  float expected = 0.0f, previousTarget = 0.0f;
  for (int k = 0; k < 20; ++k) {
    const float target = k < 10 ? 2.0f : -1.0f;  // the aim jumps halfway
    const TweenId id = tweens().Move(marker, {target, 0, 0}, 0.05f);
    if (!last.IsNull()) {
      EXPECT_FALSE(tweens().IsRunning(last));
    }
    last = id;
    EXPECT_EQ(tweens().Count(), 1u);
    StepFrames(1);
    if (k > 0) expected += (previousTarget - expected) * (155.0f / 324.0f);
    previousTarget = target;
    EXPECT_NEAR(marker.Position().x, expected, 1e-6f) << "frame " << k;
  }
  StepFrames(4);
  EXPECT_EQ(marker.Position().x, -1.0f);
}

// Position and rotation are tweened side by side; a LookAt replaces a Rotate (both turn).
TEST_F(Tween, MoveAndTurnOfOneTransformRunSideBySide) {
  SceneObject& marker = Make("Marker");
  const TweenId move = tweens().Move(marker, {0, 0, 4}, 0.05f);
  const TweenId turn = tweens().Rotate(marker, {0, 90, 0}, 0.1f);
  const TweenId look = tweens().LookAt(marker, {-1, 0, 0}, 0.1f);
  EXPECT_TRUE(tweens().IsRunning(move));
  EXPECT_FALSE(tweens().IsRunning(turn));
  EXPECT_TRUE(tweens().IsRunning(look));
  EXPECT_TRUE(tweens().IsTweening(marker, TweenProperty::Rotation));
  StepFrames(9);  // it begins; 0.1 s is 7.2 frames
  EXPECT_EQ(marker.Position(), Vec3(0, 0, 4));
  EXPECT_LT(AngleBetween(marker.Rotation(), QuatFromEuler({0, 270, 0})), kAngleRoundOff);
  EXPECT_FALSE(tweens().IsTweening(marker, TweenProperty::Rotation));
  tweens().Kill(move);  // ended already: harmless
  const TweenId again = tweens().Move(marker, {0, 0, 0}, 1.0f);
  StepFrames(2);
  const float stopped = marker.Position().z;
  tweens().Kill(again);
  StepFrames(5);
  EXPECT_EQ(marker.Position().z, stopped);
}

// Turns started from the current yaw, as the rotation module does: the smooth turn's new 0.7
// degree turn every frame (each frame the turn of the frame before takes its first step, from
// where the body is towards the yaw it read then + 0.7), and two snap turns in one frame (the
// later one wins, since both were read from the same yaw).
TEST_F(Tween, TurnsRestartedFromTheCurrentYaw) {
  SceneObject& body = Make("Body");
  const float e1 = 1.0f - (1.0f - 5.0f / 72.0f) * (1.0f - 5.0f / 72.0f);  // first frame of 0.2 s
  float yaw = 0.0f, readBefore = 0.0f;
  for (int k = 0; k < 30; ++k) {
    const Vec3 e = body.EulerAngles();
    tweens().Rotate(body, {e.x, e.y + 0.7f, e.z}, 0.2f);
    StepFrames(1);
    const float read = yaw;
    if (k > 0) yaw += (readBefore + 0.7f - yaw) * e1;
    readBefore = read;
    EXPECT_LT(AngleBetween(body.Rotation(), QuatFromEuler({0, yaw, 0})), kAngleRoundOff) << k;
  }
  StepFrames(15);  // released: the last turn completes
  EXPECT_LT(AngleBetween(body.Rotation(), QuatFromEuler({0, readBefore + 0.7f, 0})),
            kAngleRoundOff);

  const float before = Yaw(body);
  tweens().Rotate(body, {0, before - 45.0f, 0}, 0.2f);  // left hand first
  tweens().Rotate(body, {0, before + 45.0f, 0}, 0.2f);  // then the right
  StepFrames(16);
  EXPECT_LT(AngleBetween(body.Rotation(), QuatFromEuler({0, before + 45.0f, 0})), kAngleRoundOff);
  EXPECT_EQ(tweens().Count(), 0u);

  // Increments read from the target instead add up: two snap turns 7 frames apart end 90 round.
  for (int flick = 0; flick < 2; ++flick) {
    const Vec3 e = EulerFromQuat(tweens().RotationTarget(body));
    tweens().Rotate(body, {e.x, e.y + 45.0f, e.z}, 0.2f);
    StepFrames(7);
  }
  EXPECT_LT(AngleBetween(tweens().RotationTarget(body), QuatFromEuler({0, before + 135.0f, 0})),
            kAngleRoundOff);
  StepFrames(15);
  EXPECT_LT(AngleBetween(body.Rotation(), QuatFromEuler({0, before + 135.0f, 0})), kAngleRoundOff);
  EXPECT_EQ(tweens().PositionTarget(body), body.Position());
}

TEST_F(Tween, SceneSwitchDropsEveryTween) {
  HostContext h({{"One", R"({"objects": [{"name": "A", "id": "a"}]})"},
                 {"Two", R"({"objects": [{"name": "B", "id": "b"}]})"}},
                {.services = false});
  h.Start("One");
  Tweens::Of(h.engine).Move(h.Obj("a"), {1, 1, 1}, 1.0f);
  h.engine.RequestLoad("Two");
  h.StepFrames(1);
  EXPECT_EQ(Tweens::Of(h.engine).Count(), 0u);
  Tweens::Of(h.engine).Move(h.Obj("b"), {1, 1, 1}, 0.0f);
  h.StepFrames(1);
  EXPECT_EQ(h.Obj("b").Position(), Vec3(1, 1, 1));
}

}  // namespace
}  // namespace eva::test
