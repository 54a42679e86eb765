// ScrollUV, ReverseNormals (drawn and collided with from inside), randomParticleRotation,
// the ConGUI effect browser and WavySprite's grid and material.
#include <fmt/core.h>

#include "effects/ConGUI.h"
#include "effects/VisualScripts.h"
#include "effects/WavySprite.h"
#include "host/core/Random.h"
#include "host/physics/Colliders.h"
#include "host/physics/Rigidbody.h"
#include "host/render/Gui.h"
#include "host/render/Renderers.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

TEST(ScrollUV, OffsetIsTheClockTimesTheSpeedOnTheOwnMaterial) {
  HostContext ctx;
  ctx.Load(R"({"objects": [
    {"name": "Fall", "id": "fall", "components": [{"kind": "MeshFilter", "fields": {"mesh": "quad"}},
      {"kind": "MeshRenderer", "fields": {"materials": [{"shader": "Unlit/Texture"}]}}, {"kind": "ScrollUV"}]},
    {"name": "Other", "id": "other", "components": [{"kind": "MeshFilter", "fields": {"mesh": "quad"}},
      {"kind": "MeshRenderer", "fields": {"materials": [{"shader": "Unlit/Texture"}]}}]},
    {"name": "Bare", "components": [{"kind": "ScrollUV"}]}]})");
  ctx.StepFrames(216, 72.0);  // game clock 3
  ASSERT_NEAR(ctx.engine.GetTime().Clock(), 3.0, 1e-9);
  auto& r = ctx.Get<MeshRenderer>("fall");
  ASSERT_NE(r.OwnCopy(0), nullptr);
  EXPECT_NEAR(r.OwnCopy(0)->textureOffset.x, 1.5f, 1e-5f);
  EXPECT_NEAR(r.OwnCopy(0)->textureOffset.y, 1.5f, 1e-5f);
  EXPECT_EQ(ctx.Get<MeshRenderer>("other").OwnCopy(0), nullptr);  // shared material untouched
  EXPECT_EQ(ctx.Errors(), 0u) << ctx.LogText();
}

// The sphere's own copy is reversed (normals negated, winding swapped), the shared primitive is
// not, and a ball dropped inside the reversed shell lands on its inner bottom.
TEST(ReverseNormals, SeenAndCollidedWithFromInside) {
  HostContext ctx;
  ctx.UseServices();
  ctx.Load(R"({"objects": [
    {"name": "Dome", "id": "dome", "scale": [10, 10, 10], "components": [
      {"kind": "MeshFilter", "fields": {"mesh": "sphere"}}, {"kind": "MeshRenderer"},
      {"kind": "MeshCollider", "fields": {"mesh": "cube"}}, {"kind": "ReverseNormals"}]},
    {"name": "Plain", "id": "plain", "components": [{"kind": "MeshFilter", "fields": {"mesh": "sphere"}}]},
    {"name": "Ball", "id": "ball", "position": [0, 0, 0], "components": [
      {"kind": "SphereCollider", "fields": {"radius": 0.25}}, {"kind": "Rigidbody"}]},
    {"name": "Lone", "components": [{"kind": "ReverseNormals"}]}]})");
  ctx.StepFrames(1);
  auto& filter = ctx.Get<MeshFilter>("dome");
  const Mesh& reversed = *filter.SharedMesh();
  const Mesh& plain = *ctx.Get<MeshFilter>("plain").SharedMesh();
  ASSERT_TRUE(filter.HasOwnMesh());
  ASSERT_EQ(reversed.normals.size(), plain.normals.size());
  for (std::size_t i = 0; i < plain.normals.size(); ++i)
    ASSERT_EQ(reversed.normals[i], -plain.normals[i]) << i;
  const auto& a = reversed.GetTriangles(0);
  const auto& b = plain.GetTriangles(0);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); i += 3) {
    ASSERT_EQ(a[i], b[i + 1]);
    ASSERT_EQ(a[i + 1], b[i]);
    ASSERT_EQ(a[i + 2], b[i + 2]);
  }
  EXPECT_TRUE(ctx.Get<MeshCollider>("dome").HasOwnMesh());
  // The collider is the sphere now (it was authored as a cube of half-size 5, bottom at y = -5):
  // the ball rests on the sphere's inner bottom, 5 below the centre, less the ball's radius.
  ctx.Simulate(3.0);
  const float restY = ctx.Obj("ball").Position().y;
  EXPECT_LT(restY, -4.6f);
  EXPECT_GT(restY, -4.8f);
  EXPECT_EQ(ctx.Errors(), 0u) << ctx.LogText();
}

// Three enablings with only y set: three turns about the own Y axis from the seeded generator,
// adding up, the X and Z axes untouched even past 90 degrees.
TEST(RandomParticleRotation, TurnsAddUpOverEnablings) {
  HostContext ctx;
  ctx.Load(R"({"objects": [{"name": "Spark", "id": "spark", "rotation": [0, 0, 120], "components": [
    {"kind": "randomParticleRotation", "fields": {"y": true}}]},
    {"name": "None", "id": "none", "rotation": [10, 20, 30], "components": [{"kind": "randomParticleRotation"}]}]})");
  Random expected(ctx.engine.Options().randomSeed);
  float total = expected.Value() * 360.0f;
  auto& spin = ctx.Get<randomParticleRotation>("spark");
  for (int i = 0; i < 2; ++i) {
    spin.SetEnabled(false);
    spin.SetEnabled(true);
    total += expected.Value() * 360.0f;
  }
  const Quat want = QuatFromEuler({0, 0, 120}) * glm::angleAxis(glm::radians(total), Vec3{0, 1, 0});
  const Quat got = ctx.Obj("spark").LocalRotation();
  EXPECT_NEAR(std::fabs(glm::dot(want, got)), 1.0f, 1e-5f);
  // The own Y axis (tilted by 120 degrees about Z) is still where it was: turns were about it.
  EXPECT_NEAR(glm::length(ctx.Obj("spark").TransformDirection({0, 1, 0}) -
                          QuatFromEuler({0, 0, 120}) * Vec3{0, 1, 0}),
              0.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(glm::dot(ctx.Obj("none").LocalRotation(), QuatFromEuler({10, 20, 30}))),
              1.0f, 1e-6f);
}

struct Browser : HostContext {
  explicit Browser(std::string_view templates = R"(["fire", "smoke", "spark"])") {
    UseServices();
    Load(fmt::format(R"({{"objects": [
      {{"name": "Pivot", "id": "pivot", "children": [
        {{"name": "Camera", "id": "cam", "position": [0, 1, -5], "components": [{{"kind": "Camera"}}]}}]}},
      {{"name": "Browser", "id": "ui", "components": [{{"kind": "ConGUI", "fields": {{
        "mainCamera": "cam", "cameraTrs": "pivot", "effectObj": {},
        "effectObProj": ["smokeDistorted"]}}}}]}}],
      "templates": [{{"name": "Fire", "id": "fire"}}, {{"name": "Smoke", "id": "smoke"}},
        {{"name": "Spark", "id": "spark"}}, {{"name": "Smoke", "id": "smokeDistorted", "position": [0, 9, 0]}}]}})",
                     templates));
    StepFrames(1);
  }
  ConGUI& ui() { return Get<ConGUI>("ui"); }
  void Click(std::string_view label) {
    engine.GetInput().ClickGui(label);
    StepFrames(1);
  }
  std::string Shown() {
    SceneObject* o = ui().nowEffectObj.TryGet();
    return o ? o->Name() : "";
  }
  GuiLayer& gui() { return *engine.FindService<GuiLayer>(); }
};

TEST(ConGUI, ArrowsWrapAtBothEnds) {
  Browser b;
  EXPECT_EQ(b.Shown(), "");    // nothing until a button is pressed
  b.Click(ConGUI::kPrevious);  // from the first to the last
  EXPECT_EQ(b.ui().arrayNo, 2);
  EXPECT_EQ(b.Shown(), "Spark");
  b.Click(ConGUI::kNext);  // from the last to the first
  EXPECT_EQ(b.ui().arrayNo, 0);
  EXPECT_EQ(b.Shown(), "Fire");
  b.Click(ConGUI::kNext);
  EXPECT_EQ(b.Shown(), "Smoke");
  EXPECT_TRUE(b.ui().haveProFlg);
  b.StepFrames(1);
  bool distortion = false;
  for (const GuiElement& e : b.gui().DrawnLastFrame())
    distortion |= e.kind == GuiElement::Kind::Button && e.text == ConGUI::kDistortion;
  EXPECT_TRUE(distortion);
  b.Click(ConGUI::kDistortion);
  b.StepFrames(1);  // the copy it replaced is destroyed at the end of the frame
  EXPECT_EQ(b.ui().nowEffectObj->Position().y, 9.0f);
  int copies = 0;
  b.world().ForEachObject([&](SceneObject& o) { copies += o.Name() == "Smoke" ? 1 : 0; });
  EXPECT_EQ(copies, 1);
  b.Click("Smoke");  // the name button shows the current template again
  EXPECT_EQ(b.ui().nowEffectObj->Position().y, 0.0f);
  EXPECT_EQ(b.Errors(), 0u) << b.LogText();
}

TEST(ConGUI, EmptyTemplateListShowsNothing) {
  Browser b("[]");
  b.Click(ConGUI::kNext);
  b.Click(ConGUI::kPrevious);
  b.Click("");
  EXPECT_EQ(b.ui().arrayNo, 0);
  EXPECT_EQ(b.Shown(), "");
  EXPECT_EQ(b.Errors(), 0u) << b.LogText();
}

// Dragging the slider down over ten frames raises the camera by 0.5 and moves it back by 3;
// back at 0 it returns to its start. At rest the camera is free for anything else to move.
TEST(ConGUI, ZoomSliderAndCameraTurn) {
  Browser b;
  for (int i = 1; i <= 10; ++i) {
    b.ui().num = static_cast<float>(i);
    b.StepFrames(1);
  }
  const Vec3 zoomed = b.Obj("cam").LocalPosition();
  EXPECT_NEAR(zoomed.y, 1.5f, 1e-5f);
  EXPECT_NEAR(zoomed.z, -8.0f, 1e-5f);
  b.ui().num = 0;
  b.StepFrames(1);
  EXPECT_NEAR(b.Obj("cam").LocalPosition().y, 1.45f, 1e-5f);  // one step back per frame...
  b.StepFrames(1);
  EXPECT_EQ(b.Obj("cam").LocalPosition(), (Vec3{0, 1, -5}));  // ...then at 0, the start
  b.Obj("cam").SetLocalPosition({2, 2, 2});
  b.StepFrames(5);
  EXPECT_EQ(b.Obj("cam").LocalPosition(), (Vec3{2, 2, 2}));
  // The pivot turns at 20 degrees per second until "Camera stop" is pressed.
  const Quat before = b.Obj("pivot").LocalRotation();
  b.StepFrames(72);
  EXPECT_NEAR(glm::degrees(glm::angle(glm::inverse(before) * b.Obj("pivot").LocalRotation())),
              20.0f, 0.01f);
  b.Click("Camera stop");
  EXPECT_EQ(b.ui().cameraRotCon, 0);
  const Quat stopped = b.Obj("pivot").LocalRotation();
  b.StepFrames(10);
  EXPECT_EQ(b.Obj("pivot").LocalRotation(), stopped);
}

TEST(WavySprite, GridMeshAndMaterialParameters) {
  HostContext ctx;
  GameOptions options;
  options.assetRoot = FixturePath("render");
  ctx.UseServices(options);
  ctx.Load(R"({"objects": [{"name": "Flag", "id": "flag", "components": [
    {"kind": "MeshFilter", "fields": {"mesh": "cube"}},
    {"kind": "WavySprite", "fields": {"texture": "checker.png", "divisionsX": 4, "divisionsY": 2,
      "waveDirection": "Horizontal", "staticSide": "Left"}}]}]})");
  ctx.StepFrames(1);
  const Mesh& m = *ctx.Get<MeshFilter>("flag").SharedMesh();
  EXPECT_EQ(m.name, "WavySpriteMesh");
  EXPECT_EQ(m.vertices.size(), 6u * 4u);
  EXPECT_EQ(m.GetTriangles(0).size(), 5u * 3u * 6u);
  const Bounds& box = m.GetBounds();
  EXPECT_NEAR(box.min.y, 0.0f, 1e-6f);
  EXPECT_NEAR(box.min.x, -box.max.x, 1e-6f);
  EXPECT_NEAR(std::max(box.max.x - box.min.x, box.max.y), 1.0f, 1e-6f);
  auto& renderer = ctx.Get<MeshRenderer>("flag");  // added by the sprite
  const Material& mat = renderer.SharedMaterial(0);
  EXPECT_EQ(mat.name, "WavySpriteMaterial");
  EXPECT_EQ(mat.shader->name, "Custom/WavySprite");
  EXPECT_EQ(mat.mainTexture, "checker.png");
  EXPECT_EQ(mat.GetFloat("_WaveDirection", -1), 1.0f);
  EXPECT_EQ(mat.GetFloat("_StaticSide", -1), 4.0f);
  EXPECT_EQ(mat.GetFloat("_WaveForce", -1), 0.03f);
  // A changed field rebuilds the grid and passes the values on.
  auto& sprite = ctx.Get<WavySprite>("flag");
  sprite.divisionsX = 0;
  sprite.waveForce = 0.5f;
  ctx.StepFrames(1);
  EXPECT_EQ(ctx.Get<MeshFilter>("flag").SharedMesh()->vertices.size(), 2u * 4u);
  EXPECT_EQ(renderer.SharedMaterial(0).GetFloat("_WaveForce"), 0.5f);
  EXPECT_EQ(sprite._waveForce, 0.5f);
  EXPECT_EQ(ctx.Errors(), 0u) << ctx.LogText();
}

}  // namespace
}  // namespace eva::test
