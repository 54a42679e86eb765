// The F3 frame statistics: what the GUI layer draws (headless, from its recording) and what
// reaches the picture (offscreen, the GL backend on SDL's offscreen driver).
#include <algorithm>
#include <cmath>

#include "host/render/Gui.h"
#include "host/render/RenderService.h"
#include "host/render/StatsOverlay.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

std::size_t CountOf(const GuiLayer& gui, GuiElement::Kind kind) {
  const auto& drawn = gui.DrawnLastFrame();
  return static_cast<std::size_t>(std::count_if(
      drawn.begin(), drawn.end(), [&](const GuiElement& e) { return e.kind == kind; }));
}

const GuiElement* BarsOf(const GuiLayer& gui) {
  for (const GuiElement& e : gui.DrawnLastFrame())
    if (e.kind == GuiElement::Kind::Bars) return &e;
  return nullptr;
}

TEST(StatsOverlay, F3ShowsTheCountsAndAGraphOfTheLastSecondsAndHidesThemAgain) {
  HostContext ctx;
  ctx.UseServices();
  ctx.LoadFixture("render/stats_overlay.json");
  GuiLayer& gui = *ctx.engine.FindService<GuiLayer>();
  ctx.StepFrames(3);
  // Off: nothing drawn, no clock read by the frame loop.
  EXPECT_EQ(ctx.engine.Timings(), nullptr);
  EXPECT_EQ(BarsOf(gui), nullptr);

  ctx.Tap(Key::F3);
  ctx.StepFrames(1);
  ASSERT_NE(ctx.engine.Timings(), nullptr);
  EXPECT_TRUE(gui.Stats().Shown());
  // The frame that turned it on has no finished timings yet: an empty graph.
  ASSERT_NE(BarsOf(gui), nullptr);
  EXPECT_EQ(BarsOf(gui)->value, 0.0f);
  EXPECT_TRUE(gui.HasLabel("objects 2  bodies 1  draw calls 1  voices 0")) << ctx.LogText();
  // One legend entry per phase, with its swatch; one bar per frame since, up to the graph's span.
  for (std::string_view phase : kFramePhaseNames) {
    const auto& drawn = gui.DrawnLastFrame();
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const GuiElement& e) {
      return e.kind == GuiElement::Kind::Label && e.text.starts_with(std::string(phase) + " ");
    })) << phase;
  }
  EXPECT_EQ(CountOf(gui, GuiElement::Kind::Rect), 1 + kFramePhaseCount);
  // Each frame draws the one before it: ten frames on, nine of them have finished.
  ctx.StepFrames(10);
  EXPECT_EQ(BarsOf(gui)->value, 9.0f);
  const int span = static_cast<int>(std::lround(StatsOverlay::kSeconds * kFps));
  ctx.StepFrames(span + 20);
  EXPECT_NEAR(BarsOf(gui)->value, span, 1.0f);

  ctx.Tap(Key::F3);
  ctx.StepFrames(1);
  EXPECT_FALSE(gui.Stats().Shown());
  EXPECT_EQ(BarsOf(gui), nullptr);
  EXPECT_EQ(CountOf(gui, GuiElement::Kind::Label), 0u);
  EXPECT_EQ(ctx.Errors(), 0u);
}

Color PixelAt(const Image& img, int x, int yFromTop) {
  const std::size_t i =
      (static_cast<std::size_t>(img.height - 1 - yFromTop) * static_cast<std::size_t>(img.width) +
       static_cast<std::size_t>(x)) *
      4;
  return {img.rgba[i] / 255.0f, img.rgba[i + 1] / 255.0f, img.rgba[i + 2] / 255.0f, 1.0f};
}

TEST(StatsOverlay, DrawsItsPanelAndBarsIntoThePicture) {
  constexpr int kWidth = 320, kHeight = 240;
  HostContext ctx;
  GameOptions o;
  o.render = "offscreen";
  o.width = kWidth;
  o.height = kHeight;
  ctx.UseServices(o);
  RenderService& render = *ctx.engine.FindService<RenderService>();
  if (render.Backend().Name() != "gl") GTEST_SKIP() << "no offscreen OpenGL on this machine";
  ctx.LoadFixture("render/stats_overlay.json");
  ctx.Tap(Key::F3);
  ctx.StepFrames(40);
  const fs::path file = ctx.Dir() / "stats.png";
  ASSERT_TRUE(render.RequestScreenshot(file));
  ctx.StepFrames(1);
  std::string error;
  const auto image = LoadImageFile(file, error);
  ASSERT_TRUE(image) << error;
  ASSERT_EQ(image->width, kWidth);

  // The panel (300 x 200 px at the bottom-left) darkens the background by 0.6 of black.
  const Color panel = PixelAt(*image, 307, 228);
  EXPECT_NEAR(panel.r, 0.2f * 0.4f, 0.02f);
  EXPECT_NEAR(panel.g, 0.4f * 0.4f, 0.02f);
  EXPECT_NEAR(panel.b, 0.8f * 0.4f, 0.02f);
  const Color outside = PixelAt(*image, 315, 5);
  EXPECT_NEAR(outside.b, 0.8f, 0.02f);
  // The bars: pixels of phase colours in the graph, above the panel's lower margin.
  int coloured = 0;
  for (int y = 120; y < 220; ++y)
    for (int x = 16; x < 304; ++x) {
      const Color c = PixelAt(*image, x, y);
      if (std::abs(c.b - panel.b) > 0.05f || std::abs(c.r - panel.r) > 0.05f) ++coloured;
    }
  EXPECT_GT(coloured, 40);
}

}  // namespace
}  // namespace eva::test
