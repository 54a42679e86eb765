// LightFlicker on noise and the Lighting show's fades, pulses and timed events, frame by frame.
#include <fmt/core.h>

#include "effects/LightEffects.h"
#include "host/core/Noise.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

struct Lamp : HostContext {
  explicit Lamp(std::string_view fields, float intensity = 1.0f,
                std::string_view kind = "Lighting") {
    Load(fmt::format(R"({{"objects": [{{"name": "Lamp", "id": "lamp", "components": [
      {{"kind": "Light", "fields": {{"intensity": {}}}}}, {{"kind": "{}", "fields": {{{}}}}}]}}]}})",
                     intensity, kind, fields));
  }
  Light& light() { return Get<Light>("lamp"); }
  float I() { return light().intensity; }
  Lighting& show() { return Get<Lighting>("lamp"); }
};

TEST(PerlinNoise, StaysWithinZeroAndOneAndIsSmooth) {
  float lo = 1, hi = 0, jump = 0;
  float prev = PerlinNoise(17.3f, 0.0f);
  for (int i = 1; i < 20000; ++i) {
    const float n = PerlinNoise(17.3f, static_cast<float>(i) * 0.01f);
    lo = std::min(lo, n);
    hi = std::max(hi, n);
    jump = std::max(jump, std::fabs(n - prev));
    prev = n;
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 1.0f);
  EXPECT_LT(lo, 0.25f);  // it uses most of the range
  EXPECT_GT(hi, 0.75f);
  EXPECT_LT(jump, 0.05f);  // a 0.01 step never jumps
  EXPECT_EQ(PerlinNoise(3.0f, 5.0f), 0.5f);
}

TEST(LightFlicker, StaysWithinItsBoundsAndLightsFlickerApart) {
  HostContext ctx;
  ctx.Load(R"({"objects": [
    {"name": "A", "id": "a", "components": [{"kind": "Light"}, {"kind": "LightFlicker"}]},
    {"name": "B", "id": "b", "components": [{"kind": "Light"}, {"kind": "LightFlicker"}]},
    {"name": "One", "id": "one", "components": [{"kind": "Light", "fields": {"intensity": 0.3}},
      {"kind": "LightFlicker", "fields": {"minIntensity": 1, "maxIntensity": 1}}]}]})");
  float lo = 1, hi = 0;
  int apart = 0;
  for (int f = 0; f < 720; ++f) {
    ctx.StepFrames(1);
    const float a = ctx.Get<Light>("a").intensity, b = ctx.Get<Light>("b").intensity;
    lo = std::min(lo, a);
    hi = std::max(hi, a);
    apart += std::fabs(a - b) > 0.01f ? 1 : 0;
    ASSERT_EQ(ctx.Get<Light>("one").intensity, 1.0f);
    ASSERT_EQ(a, ctx.Get<LightFlicker>("a").IntensityAt(ctx.engine.GetTime().Clock()));
  }
  EXPECT_GE(lo, 0.25f);
  EXPECT_LE(hi, 0.5f);
  EXPECT_GT(hi - lo, 0.05f);  // it flickers
  EXPECT_GT(apart, 500);
  EXPECT_NE(ctx.Get<LightFlicker>("a").random, ctx.Get<LightFlicker>("b").random);
}

TEST(LightFlicker, TimeScaleZeroFreezesTheNoise) {
  Lamp lamp("", 1.0f, "LightFlicker");
  lamp.StepFrames(10);
  const float held = lamp.I();
  lamp.engine.SetTimeScale(0.0f);
  lamp.StepFrames(30);
  EXPECT_EQ(lamp.I(), held);
}

// Defaults on a light of 1: down by 1/72 a frame, at 0 from the 72nd frame on, never below.
TEST(Lighting, DefaultFadeReachesZeroInOneSecondAndStays) {
  Lamp lamp("");
  lamp.StepFrames(36);
  EXPECT_NEAR(lamp.I(), 0.5f, 1e-4f);
  lamp.StepFrames(36);
  EXPECT_NEAR(lamp.I(), 0.0f, 1e-4f);
  lamp.StepFrames(100);
  EXPECT_EQ(lamp.I(), 0.0f);
}

// The blackout: off for the first 0.3 s without fading, then on and fading.
TEST(Lighting, BlackoutAtTheStart) {
  Lamp lamp(R"("flashFlg": true)");
  lamp.StepFrames(1);
  EXPECT_FALSE(lamp.light().Enabled());
  lamp.RunUntil(0.29);
  EXPECT_FALSE(lamp.light().Enabled());
  EXPECT_EQ(lamp.I(), 1.0f);
  lamp.RunUntil(0.32);
  EXPECT_TRUE(lamp.light().Enabled());
  EXPECT_LT(lamp.I(), 1.0f);
}

// Deactivated during the blackout, the light comes back on rather than staying dark for good.
TEST(Lighting, DeactivatedDuringTheBlackoutTheLightComesBack) {
  Lamp lamp(R"("flashFlg": true, "lighting": 0)");
  lamp.StepFrames(5);
  lamp.Obj("lamp").SetActive(false);
  lamp.Obj("lamp").SetActive(true);
  lamp.StepFrames(60);
  EXPECT_TRUE(lamp.light().Enabled());
  EXPECT_FALSE(lamp.show().InBlackout());
}

TEST(Lighting, ReversalBrightensForEver) {
  Lamp lamp(R"("revOnTime": 0.5)");
  lamp.RunUntil(0.5);
  EXPECT_NEAR(lamp.I(), 0.5f, 1.0f / 72 + 1e-4f);  // the reversal lands in the frame past 0.5 s
  lamp.RunUntil(2.5);
  // Each turn (the reversal, the end) may land one frame of 1/72 late.
  EXPECT_NEAR(lamp.I(), 2.5f, 2.0f / 72 + 1e-4f);
}

// A reversal asked after the light went out brings it back.
TEST(Lighting, ReversalAfterTheLightIsOut) {
  Lamp lamp(R"("revOnTime": 2)");
  lamp.RunUntil(1.9);
  EXPECT_EQ(lamp.I(), 0.0f);
  lamp.RunUntil(3.0);
  EXPECT_NEAR(lamp.I(), 1.0f, 2.0f / 72);
}

// Pulse between 0.2 and 0.8 at rate 1: turns just above 0.8 and at or just below 0.2; with
// flashingOff 5 and power 2 the intensity jumps to 1 at 5 s and fades out at 2 per second.
TEST(Lighting, PulseAndItsEnd) {
  Lamp lamp(
      R"("flashingFlg": true, "minLight": 0.2, "maxLight": 0.8, "flashingOff": 5, "flashingOffPower": 2)",
      0.2f);
  float lo = 1, hi = 0;
  while (lamp.engine.GetTime().Clock() < 4.9) {
    lamp.StepFrames(1);
    lo = std::min(lo, lamp.I());
    hi = std::max(hi, lamp.I());
  }
  EXPECT_GT(hi, 0.8f);
  EXPECT_LE(hi, 0.8f + 1.0f / 72 + 1e-5f);
  EXPECT_LE(lo, 0.2f + 1e-5f);
  EXPECT_GE(lo, 0.2f - 1.0f / 72 - 1e-5f);
  while (lamp.show().flashingFlg) lamp.StepFrames(1);
  const double end = lamp.engine.GetTime().Clock();
  EXPECT_NEAR(end, 5.0, 1.0 / 72 + 1e-3);
  EXPECT_EQ(lamp.I(), 1.0f);  // set by the routine after the frame hooks
  EXPECT_EQ(lamp.show().lighting, 2.0f);
  lamp.StepFrames(18);
  EXPECT_NEAR(lamp.I(), 0.5f, 1e-5f);
  lamp.RunUntil(6.0);
  EXPECT_EQ(lamp.I(), 0.0f);
}

// Reversed in pulse mode, the pulse goes on between its levels instead of falling for ever.
TEST(Lighting, ReversalInPulseModeKeepsPulsing) {
  Lamp lamp(R"("flashingFlg": true, "minLight": 0.2, "maxLight": 0.8, "revOnTime": 1)", 0.5f);
  float lo = 1, hi = 0;
  lamp.RunUntil(1.1);
  while (lamp.engine.GetTime().Clock() < 5.0) {
    lamp.StepFrames(1);
    lo = std::min(lo, lamp.I());
    hi = std::max(hi, lamp.I());
  }
  EXPECT_GT(lo, 0.15f);
  EXPECT_GT(hi, 0.8f);
  EXPECT_LT(hi, 0.85f);
}

// The hold begins 1 s after start-up and lasts 2 s.
TEST(Lighting, HoldPausesTheFade) {
  Lamp lamp(R"("lighting": 0.1, "keepOnTime": 1, "keepTime": 2)");
  while (!lamp.show().lightKeepFlg) lamp.StepFrames(1);
  const float held = lamp.I();
  EXPECT_NEAR(held, 0.9f, 0.1f / 72 + 1e-4f);
  lamp.RunUntil(2.9);
  EXPECT_EQ(lamp.I(), held);
  lamp.RunUntil(4.0);
  EXPECT_NEAR(lamp.I(), held - 0.1f, 0.1f / 72 * 2);
}

// lightPower set by scene data drives that light, not the own object's.
TEST(Lighting, LightPowerFromSceneDataIsKept) {
  HostContext ctx;
  ctx.Load(R"({"objects": [
    {"name": "Bulb", "id": "bulb", "components": [{"kind": "Light"}]},
    {"name": "Show", "id": "show", "components": [{"kind": "Light"},
      {"kind": "Lighting", "fields": {"lightPower": "bulb"}}]}]})");
  ctx.StepFrames(36);
  EXPECT_NEAR(ctx.Get<Light>("bulb").intensity, 0.5f, 1e-4f);
  EXPECT_EQ(ctx.Get<Light>("show").intensity, 1.0f);
}

// Time scale 0 holds the fade and the routines' waits.
TEST(Lighting, TimeScaleZeroFreezesEverything) {
  Lamp lamp(R"("flashFlg": true, "revOnTime": 0.5)");
  lamp.StepFrames(2);
  lamp.engine.SetTimeScale(0.0f);
  lamp.Simulate(3.0);
  EXPECT_FALSE(lamp.light().Enabled());
  EXPECT_EQ(lamp.I(), 1.0f);
  EXPECT_EQ(lamp.show().lighting, 1.0f);
  lamp.engine.SetTimeScale(1.0f);
  lamp.Simulate(0.3);
  EXPECT_TRUE(lamp.light().Enabled());
}

TEST(Lighting, NoLightNothingHappens) {
  HostContext ctx;
  ctx.Load(R"({"objects": [{"name": "Dark", "components": [
    {"kind": "Lighting", "fields": {"flashFlg": true}}, {"kind": "LightFlicker"}]}]})");
  ctx.StepFrames(100);
  EXPECT_EQ(ctx.Errors(), 0u) << ctx.LogText();
}

}  // namespace
}  // namespace eva::test
