// Floating bodies under real physics: the velocity of each step, the phase's cycle, the twist
// period, the drift, and the two names of the one behaviour.
#include <cmath>

#include <fmt/core.h>

#include "effects/FloatingPhysics.h"
#include "host/physics/Rigidbody.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

std::string Crate(std::string_view kind, std::string_view fields, std::string_view id = "crate",
                  Vec3 at = {0, 2, 0}, std::string_view rotation = "[0, 0, 0]") {
  return fmt::format(R"({{"name": "{0}", "id": "{0}", "position": [{2}, {3}, {4}], "rotation": {5},
    "components": [{{"kind": "BoxCollider"}}, {{"kind": "Rigidbody"}},
                   {{"kind": "{1}", "fields": {{{6}}}}}]}})",
                     id, kind, at.x, at.y, at.z, rotation, fields);
}

// The phases the velocity is made from at a 0.02 s step: 0.02, 0.04, ... up to the last below pi,
// then 0 twice, then 0.02 again; the vertical speed is sin(2 phase) and the drift is held.
TEST(Buoyancy, VelocityOfEveryStepFollowsThePhase) {
  for (const char* kind : {"FloatingPhysicsCSharp", "floating_object_js"}) {
    HostContext ctx;
    ctx.UseServices();
    ctx.Load(fmt::format(R"({{"objects": [{}]}})", Crate(kind, R"("verticalDistance": 2)")));
    auto& body = ctx.Get<Rigidbody>("crate");
    auto& f = static_cast<FloatingPhysics&>(ctx.Comp("crate", kind));
    // One reference phase per step, in single precision as the component adds it.
    float phase = 0.0f;
    int sw = 0;
    for (int step = 1; step <= 340; ++step) {
      ctx.PhysicsSteps(1);
      if (phase < FloatingPhysics::kPi && sw == 0) phase += 0.02f;
      const float s = phase;
      if (s >= FloatingPhysics::kPi) sw = 1;
      if (s <= 0.0f) sw = 0;
      if (s >= 0.0f && sw == 1) phase = 0.0f;
      ASSERT_FLOAT_EQ(f.sine, phase) << kind << " step " << step;
      const Vec3 v = body.Velocity();
      // The body's velocity after the step is the one set (gravity is off, nothing touches it).
      EXPECT_NEAR(v.x, f.xMovement, 1e-5f) << step;
      EXPECT_NEAR(v.y, std::sin(2.0f * phase) * 2.0f, 1e-5f) << step;
      EXPECT_NEAR(v.z, 0.0f, 1e-5f) << step;
    }
    // 157 steps climb to 3.14 (the last below pi), the 158th reaches pi and resets, the 159th
    // holds 0, the 160th starts again.
    EXPECT_EQ(ctx.Errors(), 0u) << ctx.LogText();
  }
}

// The pure phase sequence, exact: 0.02 ... 3.14, 0, 0, 0.02.
TEST(Buoyancy, PhaseCycleAtAFiftyHertzStep) {
  FloatingPhysicsCSharp f;
  Vec3 v;
  std::vector<float> phases;
  for (int i = 0; i < 161; ++i) {
    f.Advance(0.02f, v);
    phases.push_back(f.sine);
  }
  EXPECT_NEAR(phases[0], 0.02f, 1e-6f);
  EXPECT_LT(phases[156], FloatingPhysics::kPi);
  EXPECT_NEAR(phases[156], 3.14f, 1e-3f);
  EXPECT_EQ(phases[157], 0.0f);
  EXPECT_EQ(phases[158], 0.0f);
  EXPECT_NEAR(phases[159], 0.02f, 1e-6f);
  EXPECT_EQ(v.y, std::sin(2.0f * phases[160]));
}

// The twist is due every 10 s of steps: at the 500th step, the 1000th, ...
TEST(Buoyancy, TwistEveryTenSeconds) {
  FloatingPhysicsCSharp f;
  Vec3 v;
  std::vector<int> twists;
  for (int step = 1; step <= 1600; ++step)
    if (f.Advance(0.02f, v)) twists.push_back(step);
  ASSERT_EQ(twists.size(), 3u);
  // Float sums of 0.02 reach 10 one step either side of the 500th; the period stays 500 steps.
  EXPECT_NEAR(twists[0], 500, 1);
  EXPECT_NEAR(twists[1] - twists[0], 500, 1);
  EXPECT_NEAR(twists[2] - twists[1], 500, 1);
}

// On a slope the body keeps to the wave and does not slide down; no drift and no twist when
// scaled to 0; two bodies draw differently.
TEST(Buoyancy, SlopeZeroScalesAndIndependentDraws) {
  HostContext ctx;
  ctx.UseServices();
  ctx.Load(fmt::format(
      R"({{"objects": [
      {{"name": "Slope", "id": "slope", "rotation": [0, 0, 30], "components": [{{"kind": "BoxCollider", "fields": {{"size": [20, 1, 20]}}}}]}},
      {}, {}, {}, {}]}})",
      Crate("FloatingPhysicsCSharp", "", "a", {0, 6, 5}),
      Crate("FloatingPhysicsCSharp", "", "b", {0, 6, 8}),
      Crate("floating_object_js", R"("horizontalSpeed": 0, "spinSpeed": 0)", "still", {0, 6, -5}),
      Crate("floating_object_js", R"("horizontalSpeed": 0, "spinSpeed": 0)", "onSlope", {0, 0, 0},
            "[0, 0, 30]")));
  // Resting on the slope: its centre one box height along the slope's normal.
  ctx.Obj("onSlope").SetPosition(ctx.Obj("slope").Up() * 1.001f);
  ctx.PhysicsSteps(1);
  auto& a = ctx.Get<FloatingPhysicsCSharp>("a");
  auto& b = ctx.Get<FloatingPhysicsCSharp>("b");
  auto& still = ctx.Get<floating_object_js>("still");
  EXPECT_NE(a.xMovement, b.xMovement);
  EXPECT_NE(a.xtorque, b.xtorque);
  EXPECT_NE(a.ytorque, a.ztorque);
  EXPECT_GE(a.xMovement, -0.5f);
  EXPECT_LE(a.xMovement, 0.5f);
  EXPECT_EQ(still.xMovement, 0.0f);
  EXPECT_EQ(still.xtorque, 0.0f);
  const Vec3 start = ctx.Obj("still").Position();
  const Vec3 slopeStart = ctx.Obj("onSlope").Position();
  const Vec3 driftStart = ctx.Obj("a").Position();
  ctx.PhysicsSteps(159);  // one whole cycle of the wave: back at the start height
  // The steps' sines over a cycle sum to about 0 (single-precision phases): a millimetre.
  EXPECT_NEAR(ctx.Obj("still").Position().y, start.y, 1e-3f);
  EXPECT_EQ(ctx.Obj("still").Position().x, start.x);
  EXPECT_LT(glm::length(ctx.Get<Rigidbody>("still").AngularVelocity()), 1e-4f);
  EXPECT_NEAR(ctx.Obj("onSlope").Position().x, slopeStart.x, 1e-3f);
  EXPECT_NEAR(ctx.Obj("onSlope").Position().y, slopeStart.y, 1e-3f);
  // The drift: xMovement for 159 steps of 0.02 s, along X only.
  const Vec3 moved = ctx.Obj("a").Position() - driftStart;
  EXPECT_NEAR(moved.x, a.xMovement * 159 * 0.02f, 1e-4f);
  EXPECT_NEAR(moved.z, 0.0f, 1e-4f);
}

TEST(Buoyancy, NoBodyNothingMoves) {
  HostContext ctx;
  ctx.UseServices();
  ctx.Load(R"({"objects": [{"name": "Loose", "id": "loose", "position": [0, 1, 0],
    "components": [{"kind": "floating_object_js"}]}]})");
  ctx.PhysicsSteps(50);
  EXPECT_EQ(ctx.Obj("loose").Position(), (Vec3{0, 1, 0}));
  EXPECT_EQ(ctx.Errors(), 0u) << ctx.LogText();
}

}  // namespace
}  // namespace eva::test
