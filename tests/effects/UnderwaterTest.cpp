// Underwater zones against the render service's fog: above, below and exactly on the water
// plane, the scene's own fog put back, tilted and upside-down planes, and several zones.
#include <fmt/core.h>

#include "effects/Underwater.h"
#include "host/render/RenderService.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// A diver with an Underwater zone and water planes; `fog` is the scene's fog setting (or empty),
// `planes` the water planes' JSON objects, `zones` the diver's components.
struct Pool : HostContext {
  Pool(std::string_view fog, std::string_view planes, std::string_view zones) {
    UseServices();
    Load(fmt::format(R"({{{}"objects": [{},
      {{"name": "Diver", "id": "diver", "position": [0, 2, 0], "components": [{}]}}]}})",
                     fog.empty() ? "" : fmt::format(R"("settings": {{"fog": {}}}, )", fog), planes,
                     zones));
    render = engine.FindService<RenderService>();
  }
  void DiveTo(float y) {
    Obj("diver").SetPosition({3.0f, y, -2.0f});
    StepFrames(1);
  }
  const FogSettings& Fog() { return render->Fog(); }
  RenderService* render = nullptr;
};

constexpr const char* kWater = R"({"name": "Water", "id": "water", "position": [0, 1, 0],
  "components": [{"kind": "MeshFilter", "fields": {"mesh": "plane"}}, {"kind": "MeshRenderer"}]})";
constexpr const char* kZone = R"({"kind": "Underwater", "fields": {"waterPlane": "water"}})";

TEST(Underwater, SceneWithoutFogTurnsBlueBelowTheSurfaceAndOffAgainAbove) {
  Pool pool("", kWater, kZone);
  pool.StepFrames(1);
  EXPECT_FALSE(pool.Fog().enabled);
  pool.DiveTo(0.5f);
  EXPECT_TRUE(pool.Fog().enabled);
  EXPECT_EQ(pool.Fog().color, (Color{0, 0, 1, 1}));
  EXPECT_FLOAT_EQ(pool.Fog().density, 0.075f);
  pool.DiveTo(1.0f);  // exactly on the surface: above water
  EXPECT_FALSE(pool.Fog().enabled);
  pool.DiveTo(0.999f);
  EXPECT_TRUE(pool.Fog().enabled);
  pool.DiveTo(5.0f);
  EXPECT_FALSE(pool.Fog().enabled);
  EXPECT_EQ(pool.Errors(), 0u) << pool.LogText();
}

TEST(Underwater, TheScenesOwnFogComesBackAboveWater) {
  Pool pool(R"({"enabled": true, "color": [0.5, 0.5, 0.5, 1], "mode": "Linear", "density": 0.01,
                "start": 2, "end": 40})",
            kWater, kZone);
  pool.DiveTo(-3.0f);
  EXPECT_EQ(pool.Fog().mode, FogMode::ExponentialSquared);
  EXPECT_FLOAT_EQ(pool.Fog().density, 0.075f);
  pool.DiveTo(3.0f);
  EXPECT_TRUE(pool.Fog().enabled);
  EXPECT_EQ(pool.Fog().color, (Color{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_FLOAT_EQ(pool.Fog().density, 0.01f);
  EXPECT_EQ(pool.Fog().mode, FogMode::Linear);
  EXPECT_FLOAT_EQ(pool.Fog().start, 2.0f);
  EXPECT_FLOAT_EQ(pool.Fog().end, 40.0f);
  // The zone writes every frame: a change by anything else lasts only until the next frame.
  pool.render->Fog().density = 0.5f;
  pool.StepFrames(1);
  EXPECT_FLOAT_EQ(pool.Fog().density, 0.01f);
}

// Under water is below the plane's own horizontal plane; turned upside down, the water stays below.
TEST(Underwater, TiltedScaledAndUpsideDownPlanes) {
  struct Case {
    const char* name;
    const char* transform;
    Vec3 diver;
    bool under;
  };
  const Case cases[] = {
      {"level", R"("position": [0, 1, 0])", {50, 0.9f, 50}, true},
      {"tilted, above its slope",
       R"("position": [0, 0, 0], "rotation": [0, 0, 45])",
       {-1, 0.5f, 0},
       false},
      {"tilted, below its slope",
       R"("position": [0, 0, 0], "rotation": [0, 0, 45])",
       {1, 0.5f, 0},
       true},
      {"scaled", R"("position": [0, 1, 0], "scale": [3, 0.1, 3])", {0, 0.95f, 0}, true},
      {"upside down, below",
       R"("position": [0, 1, 0], "rotation": [180, 0, 0])",
       {0, 0.5f, 0},
       true},
      {"upside down, above",
       R"("position": [0, 1, 0], "rotation": [180, 0, 0])",
       {0, 1.5f, 0},
       false},
  };
  for (const Case& c : cases) {
    Pool pool("",
              fmt::format(R"({{"name": "Water", "id": "water", {}, "components": [
      {{"kind": "MeshFilter", "fields": {{"mesh": "plane"}}}}, {{"kind": "MeshRenderer"}}]}})",
                          c.transform),
              kZone);
    pool.Obj("diver").SetPosition(c.diver);
    pool.StepFrames(1);
    EXPECT_EQ(pool.Fog().enabled, c.under) << c.name;
  }
}

TEST(Underwater, WithoutARendererTheHeightDecidesAndWithoutAPlaneNothingIsWritten) {
  Pool bare("",
            R"({"name": "Water", "id": "water", "position": [0, 1, 0], "rotation": [0, 0, 80]})",
            kZone);
  bare.DiveTo(0.5f);  // below by height, although above the tilted plane at x = 3
  EXPECT_TRUE(bare.Fog().enabled);
  Pool none(R"({"enabled": false})", kWater, R"({"kind": "Underwater"})");
  none.render->Fog().enabled = true;
  none.DiveTo(-5.0f);
  none.DiveTo(5.0f);
  EXPECT_TRUE(none.Fog().enabled);  // left as it was
  EXPECT_EQ(none.Errors(), 0u) << none.LogText();
}

// Two zones: underwater while below either one's water, whichever runs last; a zone that starts
// while the other's fog is on saves the scene's fog, not the underwater one.
TEST(Underwater, TwoZonesAgreeWhateverTheirOrder) {
  const std::string planes = std::string(kWater) + R"(,
    {"name": "Deep", "id": "deep", "position": [0, -10, 0], "components": [
      {"kind": "MeshFilter", "fields": {"mesh": "plane"}}, {"kind": "MeshRenderer"}]},
    {"name": "Late", "id": "late", "active": false, "position": [0, 0, 0], "components": [
      {"kind": "Underwater", "fields": {"waterPlane": "deep", "fogColor": [0, 1, 0, 1]}}]})";
  Pool pool(
      R"({"enabled": true, "color": [0.5, 0.5, 0.5, 1], "density": 0.01})", planes,
      std::string(kZone) +
          R"(, {"kind": "Underwater", "fields": {"waterPlane": "deep", "fogColor": [1, 0, 0, 1]}})");
  pool.DiveTo(0.0f);  // under the first zone's water, above the second's
  EXPECT_EQ(pool.Fog().color, (Color{0, 0, 1, 1}));
  pool.DiveTo(-20.0f);  // under both: the first in scene order
  EXPECT_EQ(pool.Fog().color, (Color{0, 0, 1, 1}));
  pool.DiveTo(0.0f);
  pool.Obj("late").SetActive(true);  // starts while the blue fog is on; its object is above "deep"
  pool.StepFrames(2);
  EXPECT_EQ(pool.Fog().color, (Color{0, 0, 1, 1}));
  pool.DiveTo(5.0f);
  EXPECT_EQ(pool.Fog().color, (Color{0.5f, 0.5f, 0.5f, 1}));
  auto& late = pool.Get<Underwater>("late");
  EXPECT_TRUE(late.defaultFog);
  EXPECT_EQ(late.defaultFogColor, (Color{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_FLOAT_EQ(late.defaultFogDensity, 0.01f);
}

// Disabled while under water, the zone leaves the underwater fog on; with another zone live, the
// live one decides alone.
TEST(Underwater, ADisabledZoneStopsWriting) {
  Pool pool("", kWater, kZone);
  pool.DiveTo(0.0f);
  pool.Get<Underwater>("diver").SetEnabled(false);
  pool.DiveTo(5.0f);
  EXPECT_TRUE(pool.Fog().enabled);
  pool.Get<Underwater>("diver").SetEnabled(true);
  pool.StepFrames(1);
  EXPECT_FALSE(pool.Fog().enabled);
}

}  // namespace
}  // namespace eva::test
