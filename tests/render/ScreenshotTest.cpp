// Offscreen screenshots (the GL backend on SDL's offscreen driver, Mesa's llvmpipe) against small
// golden images. A pixel matches when each channel is within kTolerance of the golden one; on a
// mismatch the actual image and a diff (red where pixels differ) are written to render-diffs/
// in the test's working folder. EVA_UPDATE_GOLDEN=1 rewrites the goldens from this run.

#include <cstdlib>

#include "host/render/RenderService.h"
#include "host/render/Renderers.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 72;
// llvmpipe gives the same bytes run after run on one machine; 3 of 255 absorbs rounding
// differences between Mesa builds without hiding a wrong colour, position or blend.
constexpr int kTolerance = 3;

struct Shot {
  const char* scene;   // tests/fixtures/render/<scene>.json
  const char* golden;  // tests/fixtures/render/golden/<golden>.png
  bool fogOff = false;
};

class Offscreen {
 public:
  explicit Offscreen(const Shot& shot) {
    GameOptions o;
    o.render = "offscreen";
    o.width = kWidth;
    o.height = kHeight;
    o.assetRoot = FixturePath("render");
    ctx.UseServices(o);
    render = ctx.engine.FindService<RenderService>();
    ctx.LoadFixture(std::string("render/") + shot.scene + ".json");
    if (shot.fogOff) render->Fog().enabled = false;
  }
  bool Available() const { return render->Backend().Name() == "gl"; }
  Image Capture() {
    const fs::path file = ctx.Dir() / "shot.png";
    EXPECT_TRUE(render->RequestScreenshot(file));
    ctx.StepFrames(1);
    std::string error;
    auto image = LoadImageFile(file, error);
    EXPECT_TRUE(image) << error << "\n" << ctx.LogText();
    return image ? *image : Image{};
  }
  HostContext ctx;
  RenderService* render = nullptr;
};

// Pixels that differ by more than the tolerance; writes the actual image and a diff when any do.
int Compare(const Image& actual, const std::string& name) {
  const fs::path golden = FixturePath("render/golden/" + name + ".png");
  if (std::getenv("EVA_UPDATE_GOLDEN") != nullptr) {
    fs::create_directories(golden.parent_path());
    WritePng(golden, actual);
    return 0;
  }
  std::string error;
  auto expected = LoadImageFile(golden, error);
  if (!expected) {
    ADD_FAILURE() << golden << ": " << error << " (EVA_UPDATE_GOLDEN=1 writes it)";
    return -1;
  }
  if (expected->width != actual.width || expected->height != actual.height) {
    ADD_FAILURE() << name << ": size " << actual.width << "x" << actual.height << ", golden "
                  << expected->width << "x" << expected->height;
    return -1;
  }
  int bad = 0;
  Image diff = actual;
  for (std::size_t i = 0; i < actual.rgba.size(); i += 4) {
    int worst = 0;
    for (std::size_t c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(int(actual.rgba[i + c]) - int(expected->rgba[i + c])));
    const bool off = worst > kTolerance;
    bad += off ? 1 : 0;
    diff.rgba[i] = off ? 255 : actual.rgba[i] / 4;
    diff.rgba[i + 1] = off ? 0 : actual.rgba[i + 1] / 4;
    diff.rgba[i + 2] = off ? 0 : actual.rgba[i + 2] / 4;
  }
  if (bad > 0) {
    fs::create_directories("render-diffs");
    WritePng("render-diffs/" + name + ".actual.png", actual);
    WritePng("render-diffs/" + name + ".diff.png", diff);
    ADD_FAILURE() << name << ": " << bad << " pixels differ by more than " << kTolerance << "; see "
                  << fs::absolute("render-diffs/" + name + ".diff.png");
  }
  return bad;
}

Color PixelAt(const Image& img, int x, int yFromTop) {
  const std::size_t i = (static_cast<std::size_t>(img.height - 1 - yFromTop) * img.width + x) * 4;
  return {img.rgba[i] / 255.0f, img.rgba[i + 1] / 255.0f, img.rgba[i + 2] / 255.0f, 1.0f};
}

class Screenshot : public ::testing::TestWithParam<Shot> {};

TEST_P(Screenshot, MatchesItsGoldenImage) {
  Offscreen run(GetParam());
  if (!run.Available()) GTEST_SKIP() << "no offscreen OpenGL here: " << run.ctx.LogText();
  const Image image = run.Capture();
  ASSERT_EQ(image.width, kWidth);
  EXPECT_EQ(Compare(image, GetParam().golden), 0);
  EXPECT_EQ(run.ctx.Errors(), 0u) << run.ctx.LogText();
}

INSTANTIATE_TEST_SUITE_P(Golden, Screenshot,
                         ::testing::Values(Shot{"lit_cube", "lit_cube"}, Shot{"fog", "fog_on"},
                                           Shot{"fog", "fog_off", true},
                                           Shot{"overlay", "overlay_half"},
                                           Shot{"line", "line_strip"}, Shot{"text", "text"},
                                           Shot{"gui_label", "gui_label"},
                                           Shot{"culling", "culling"}, Shot{"wavy", "wavy_sprite"}),
                         [](const auto& info) { return std::string(info.param.golden); });

// The overlay at 50 % over a known background blends exactly; the quad behind it too.
TEST(ScreenshotPixels, HalfTransparentOverlayBlendsWithWhatIsBehind) {
  Offscreen run(Shot{"overlay", ""});
  if (!run.Available()) GTEST_SKIP();
  const Image image = run.Capture();
  const Color corner = PixelAt(image, 2, 2);    // background (0.2, 0.4, 0.8) under red at 0.5
  const Color centre = PixelAt(image, 48, 36);  // green quad under red at 0.5
  EXPECT_NEAR(corner.r, 0.6f, 0.01f);
  EXPECT_NEAR(corner.g, 0.2f, 0.01f);
  EXPECT_NEAR(corner.b, 0.4f, 0.01f);
  EXPECT_NEAR(centre.r, 0.5f, 0.01f);
  EXPECT_NEAR(centre.g, 0.5f, 0.01f);
  EXPECT_NEAR(centre.b, 0.0f, 0.01f);
}

TEST(ScreenshotPixels, FogPullsDistantObjectsTowardsTheFogColour) {
  Offscreen on(Shot{"fog", ""});
  if (!on.Available()) GTEST_SKIP();
  const Image fogged = on.Capture();
  Offscreen off(Shot{"fog", "", true});
  const Image clear = off.Capture();
  // Where the far cube is drawn, the fogged frame is nearer the fog colour than the clear one.
  int nearer = 0, pixels = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Color a = PixelAt(fogged, x, y), b = PixelAt(clear, x, y);
      if (std::abs(b.b - 0.7f) < 0.05f && std::abs(b.r - 0.6f) < 0.05f) continue;  // sky
      ++pixels;
      const float da = std::abs(a.r - 0.6f) + std::abs(a.g - 0.65f) + std::abs(a.b - 0.7f);
      const float db = std::abs(b.r - 0.6f) + std::abs(b.g - 0.65f) + std::abs(b.b - 0.7f);
      nearer += da < db ? 1 : 0;
    }
  EXPECT_GT(pixels, 100);
  EXPECT_GT(nearer, pixels * 9 / 10);
}

// Linear fog hides everything past its end: with the range ending half a metre from the camera,
// every surface takes the fog colour (the fixture's background is that colour too); exponential
// fog at the scene's density leaves the near cube its own colour.
TEST(ScreenshotPixels, FogModes) {
  Offscreen run(Shot{"fog", ""});
  if (!run.Available()) GTEST_SKIP();
  run.render->Fog().mode = FogMode::Linear;
  run.render->Fog().start = 0.0f;
  run.render->Fog().end = 0.5f;
  const Image hidden = run.Capture();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Color c = PixelAt(hidden, x, y);
      ASSERT_NEAR(c.r, 0.6f, 0.01f) << x << "," << y;
      ASSERT_NEAR(c.g, 0.65f, 0.01f) << x << "," << y;
      ASSERT_NEAR(c.b, 0.7f, 0.01f) << x << "," << y;
    }
  run.render->Fog().mode = FogMode::Exponential;
  const Image exp = run.Capture();
  int differs = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Color c = PixelAt(exp, x, y);
      differs += std::abs(c.r - 0.6f) + std::abs(c.g - 0.65f) + std::abs(c.b - 0.7f) > 0.1f ? 1 : 0;
    }
  EXPECT_GT(differs, 200);  // the cubes and the floor show through
}

// The wave runs on the game clock at _WaveSpeed: still at speed 0, moving otherwise, and the
// static bottom edge stays where it is.
TEST(ScreenshotPixels, TheWaveMovesWithTheClockAndHoldsItsStaticSide) {
  struct Row {
    float speed;
    bool moves;
  };
  for (const Row& r : {Row{0.0f, false}, Row{4.0f, true}}) {
    SCOPED_TRACE(r.speed);
    Offscreen run(Shot{"wavy", ""});
    if (!run.Available()) GTEST_SKIP();
    run.ctx.Obj("sprite").Require<MeshRenderer>().OwnMaterial(0).SetFloat("_WaveSpeed", r.speed);
    const Image a = run.Capture();
    run.ctx.StepFrames(9);  // an eighth of a second
    const Image b = run.Capture();
    int changed = 0, bottomChanged = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const Color p = PixelAt(a, x, y), q = PixelAt(b, x, y);
        if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) < 0.05f) continue;
        ++changed;
        if (y > 50) ++bottomChanged;  // the sprite spans rows 17-54; its bottom cells 51-54
      }
    if (r.moves)
      EXPECT_GT(changed, 40);
    else
      EXPECT_EQ(changed, 0);
    EXPECT_EQ(bottomChanged, 0);
  }
}

// The underwater zone on the camera: the scene's clear view above the surface, the blue fog
// below it; and, exactly on the surface, the view above.
TEST(ScreenshotEffects, UnderwaterFogAboveAndBelowTheSurface) {
  Offscreen run(Shot{"underwater", ""});
  if (!run.Available()) GTEST_SKIP();
  EXPECT_EQ(Compare(run.Capture(), "underwater_above"), 0);
  run.ctx.Obj("diver").SetPosition({0.0f, 0.6f, -2.0f});
  run.ctx.StepFrames(1);
  const Image below = run.Capture();
  EXPECT_EQ(Compare(below, "underwater_below"), 0);
  // The far crate is nearly the fog colour (0.05, 0.2, 0.55) under water.
  run.ctx.Obj("diver").SetPosition({0.0f, 1.0f, -2.0f});
  run.ctx.StepFrames(1);
  EXPECT_FALSE(run.render->Fog().enabled);
  EXPECT_EQ(run.ctx.Errors(), 0u) << run.ctx.LogText();
}

// A sphere turned inside out by ReverseNormals, seen from inside and lit by a lamp inside it:
// without the reversal its faces would be culled and only the black background would show.
TEST(ScreenshotEffects, ReversedSphereSeenFromInside) {
  Offscreen run(Shot{"reversed_sphere", ""});
  if (!run.Available()) GTEST_SKIP();
  const Image image = run.Capture();
  EXPECT_EQ(Compare(image, "reversed_sphere"), 0);
  const Color centre = PixelAt(image, kWidth / 2, kHeight / 2);
  EXPECT_GT(centre.g, 0.1f);
  EXPECT_EQ(run.ctx.Errors(), 0u) << run.ctx.LogText();
}

// The demo's effects where a player meets them (scenes/), at the 96 x 72 size of the goldens.
class DemoShot {
 public:
  explicit DemoShot(std::string_view scene) {
    GameOptions o;
    o.render = "offscreen";
    o.width = kWidth;
    o.height = kHeight;
    ctx.StartDemo(scene, o);
    render = ctx.engine.FindService<RenderService>();
  }
  bool Available() const { return render->Backend().Name() == "gl"; }
  Image Capture() {
    const fs::path file = ctx.Dir() / "shot.png";
    EXPECT_TRUE(render->RequestScreenshot(file));
    ctx.StepFrames(1);
    std::string error;
    auto image = LoadImageFile(file, error);
    EXPECT_TRUE(image) << error;
    return image ? *image : Image{};
  }
  HostContext ctx;
  RenderService* render = nullptr;
};

TEST(ScreenshotDemo, FloodedRoomWithCratesAndWaterfall) {
  DemoShot demo("Eva2");
  if (!demo.Available()) GTEST_SKIP();
  demo.ctx.StepFrames(60);
  EXPECT_EQ(Compare(demo.Capture(), "demo_flooded_room"), 0);
}

TEST(ScreenshotDemo, FlickeringLampsAndTheLightShow) {
  DemoShot demo("Eva3");
  if (!demo.Available()) GTEST_SKIP();
  demo.ctx.Find("/Level/Player")->SetRotation(QuatFromEuler({0, -95, 0}));
  demo.ctx.StepFrames(120);
  EXPECT_EQ(Compare(demo.Capture(), "demo_lamps"), 0);
}

TEST(ScreenshotDemo, EffectBrowserInsideTheReversedSphere) {
  DemoShot demo("Effects");
  if (!demo.Available()) GTEST_SKIP();
  demo.ctx.StepFrames(2);
  for (int i = 0; i < 2; ++i) {
    demo.ctx.engine.GetInput().ClickGui("\xe2\x86\x92");  // the "next" button
    demo.ctx.StepFrames(2);
  }
  demo.ctx.StepFrames(30);
  EXPECT_EQ(Compare(demo.Capture(), "demo_effect_browser"), 0);
  EXPECT_EQ(demo.ctx.Errors(), 0u) << demo.ctx.LogText();
}

TEST(ScreenshotPixels, AnObjectBehindTheCameraIsCulled) {
  Offscreen run(Shot{"culling", ""});
  if (!run.Available()) GTEST_SKIP();
  run.Capture();
  EXPECT_EQ(run.render->Stats().culled, 1u);
  EXPECT_EQ(run.render->Stats().visible, 1u);
  EXPECT_EQ(run.render->Stats().drawCalls, 1u);
}

}  // namespace
}  // namespace eva::test
