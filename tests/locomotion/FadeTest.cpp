// VRFadeScript: the overlay's alpha frame by frame as drawn (the render service's frame list),
// the opening fade of the enable hook, T = 0, FadeOut and its log, overlapping fades and the one
// flag they share, and hooks that take the fade's object away while it runs.
#include "locomotion/VRFadeScript.h"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "host/render/Material.h"
#include "host/render/RenderAssets.h"
#include "host/render/RenderService.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// The frame time is a float sum of 1/72 s: alphas near 0 carry its round-off.
constexpr float kSumRoundOff = 1e-6f;

constexpr const char* kHead = R"({"objects": [
  {"name": "Head", "id": "head", "components": [
    {"kind": "Camera"},
    {"kind": "VRFadeScript", "fields": {"fadeTime": 0.3, "fadeColor": [0.2, 0.3, 0.4, 0.8]}}]}]})";

class Fade : public HostTest {
 protected:
  void SetUp() override {
    UseServices();  // the null renderer: the frame list shows what the fade drew
    render = engine.FindService<RenderService>();
    ASSERT_NE(render, nullptr);
  }
  void LoadHead(std::string_view json = kHead) {
    Load(json);
    fade = &Get<VRFadeScript>("head");
  }
  // The colour of the fade's quad in the frame just drawn, or none when it drew nothing.
  std::optional<Color> Drawn() {
    for (const OverlayBatch& b : render->LastFrame().overlays) {
      if (b.material != fade->fadeMaterial.get()) continue;
      EXPECT_EQ(b.triangles.size(), 6u);  // one quad
      return b.triangles.front().color;
    }
    return std::nullopt;
  }
  void Start(Routine r) { fade->StartRoutine(std::move(r)); }

  RenderService* render = nullptr;
  VRFadeScript* fade = nullptr;
};

// The enable hook's fade over fadeTime 0.3 s (21.6 frames at 72 fps): frame 1 draws fadeColor
// with its own alpha, frame k then 1 - (k - 1) / 21.6, and frame 23 nothing.
TEST_F(Fade, OpeningFadeInFrameByFrame) {
  LoadHead();
  ASSERT_NE(fade->fadeMaterial, nullptr);
  EXPECT_EQ(fade->fadeMaterial->shader->name, "Unlit/TransparentColor");
  EXPECT_TRUE(fade->isFading);
  StepFrames(1);
  ASSERT_TRUE(Drawn());
  EXPECT_EQ(*Drawn(), (Color{0.2f, 0.3f, 0.4f, 0.8f}));
  // The quad spans the screen: clip space -1 to 1 on both axes.
  const auto& quad = render->LastFrame().overlays.front().triangles;
  EXPECT_EQ(quad[0].clip.x / quad[0].clip.w, -1.0f);
  EXPECT_EQ(quad[0].clip.y / quad[0].clip.w, -1.0f);
  EXPECT_EQ(quad[2].clip.x / quad[2].clip.w, 1.0f);
  EXPECT_EQ(quad[2].clip.y / quad[2].clip.w, 1.0f);
  for (int k = 2; k <= 22; ++k) {
    StepFrames(1);
    ASSERT_TRUE(Drawn()) << "frame " << k;
    EXPECT_EQ(Drawn()->r, 0.2f);
    EXPECT_NEAR(Drawn()->a, 1.0f - static_cast<float>(k - 1) / 21.6f, kSumRoundOff) << k;
  }
  EXPECT_FALSE(fade->isFading);
  EXPECT_EQ(fade->fadeMaterial->color.a, 0.0f);  // the last step wrote clear
  StepFrames(1);
  EXPECT_FALSE(Drawn());
  EXPECT_EQ(Errors(), 0u) << LogText();
}

// T = 0 sets the colour and the flag and ends at once: nothing is drawn. A fade-in of a given
// time ignores fadeTime; FadeIn() follows fadeTime as it changes.
TEST_F(Fade, ZeroTimeAndTheTimeEachFadeReads) {
  LoadHead();
  StepFrames(23);  // the opening fade is over
  fade->fadeMaterial->color = {1, 1, 1, 1};
  Start(fade->FadeIn(0.0f));
  EXPECT_FALSE(fade->isFading);
  EXPECT_EQ(fade->fadeMaterial->color, fade->fadeColor);
  StepFrames(1);
  EXPECT_FALSE(Drawn());

  Start(fade->FadeIn());  // over fadeTime, read at every step
  StepFrames(4);
  fade->fadeTime = 0.05f;  // 3.6 frames: already passed after 4
  StepFrames(1);
  EXPECT_FALSE(fade->isFading);
  EXPECT_EQ(fade->fadeMaterial->color.a, 0.0f);
}

// FadeOut rises from 0 to 1 and logs each alpha; at its end the overlay goes at once, the view
// uncovered right after it was fully covered.
TEST_F(Fade, FadeOutRisesLogsAndEndsUncovered) {
  LoadHead();
  StepFrames(23);
  Start(fade->FadeOut(0.1f));  // 7.2 frames
  StepFrames(1);
  EXPECT_EQ(Drawn()->a, 0.0f);
  EXPECT_EQ(Drawn()->b, 0.4f);
  for (int k = 2; k <= 8; ++k) {
    StepFrames(1);
    ASSERT_TRUE(Drawn()) << k;
    EXPECT_NEAR(Drawn()->a, static_cast<float>(k - 1) / 7.2f, kSumRoundOff) << k;
  }
  EXPECT_FALSE(fade->isFading);
  EXPECT_EQ(fade->fadeMaterial->color.a, 1.0f);
  StepFrames(1);
  EXPECT_FALSE(Drawn());
  std::vector<std::string> alphas;  // the info lines that are a number and nothing else
  for (const std::string& line : Lines(LogLevel::Info)) {
    char* end = nullptr;
    std::strtof(line.c_str(), &end);
    if (!line.empty() && end == line.c_str() + line.size()) alphas.push_back(line);
  }
  ASSERT_EQ(alphas.size(), 8u) << LogText();
  EXPECT_EQ(alphas.front(), "0.13888888");  // 1/72 s of 0.1 s
  EXPECT_EQ(alphas.back(), "1");
}

// Two fades share one flag: the overlay stops being drawn when the earlier ends, while the later
// goes on writing the colour; the later's end clears the flag again.
TEST_F(Fade, OverlappingFadesShareTheFlag) {
  LoadHead();
  StepFrames(23);
  Start(fade->FadeIn(0.3f));
  StepFrames(10);
  Start(fade->FadeIn(0.3f));  // restarts the colour at fadeColor
  EXPECT_EQ(fade->fadeMaterial->color.a, 0.8f);
  StepFrames(1);
  EXPECT_EQ(Drawn()->a, 0.8f);
  StepFrames(1);
  // Both write at the end of every frame, the later last: its colour is drawn.
  EXPECT_NEAR(Drawn()->a, 1.0f - 1.0f / 21.6f, kSumRoundOff);
  StepFrames(10);  // the first has ended at the end of its 22nd frame
  EXPECT_FALSE(fade->isFading);
  StepFrames(1);
  EXPECT_FALSE(Drawn());
  const float a = fade->fadeMaterial->color.a;
  StepFrames(1);
  EXPECT_LT(fade->fadeMaterial->color.a, a);  // the later one still changes the colour
  EXPECT_FALSE(Drawn());
  StepFrames(10);
  EXPECT_FALSE(fade->isFading);
  EXPECT_EQ(fade->fadeMaterial->color.a, 0.0f);
}

// Re-enabling repeats the opening fade; a component added at run time starts one too.
TEST_F(Fade, EnablingStartsAFreshFadeOverFadeTime) {
  LoadHead();
  StepFrames(23);
  fade->SetEnabled(false);
  fade->SetEnabled(true);
  EXPECT_TRUE(fade->isFading);
  StepFrames(22);
  EXPECT_FALSE(fade->isFading);

  SceneObject& eye = world().CreateObject("Eye");
  eye.SetActive(true);
  auto& added = world().AddComponent<VRFadeScript>(eye);
  EXPECT_TRUE(added.isFading);
  EXPECT_EQ(added.fadeMaterial->color, added.fadeColor);
  StepFrames(140);  // the default 2 s is 144 frames
  EXPECT_TRUE(added.isFading);
  EXPECT_NEAR(added.fadeMaterial->color.a, 1.0f - 140.0f / 144.0f, 10 * kSumRoundOff);  // 140 sums
  StepFrames(6);
  EXPECT_FALSE(added.isFading);
}

// A frame hook that destroys or deactivates the head while a fade runs: the routine ends for
// good, the material goes with the component, nothing is drawn and nothing fails.
TEST_F(Fade, HeadTakenAwayMidFade) {
  for (const bool destroy : {true, false}) {
    SCOPED_TRACE(destroy);
    HostContext h;
    h.UseServices();
    h.Load(kHead);
    auto* r = h.engine.FindService<RenderService>();
    SceneObject& head = h.Obj("head");
    Recorder& hook = h.AddRecorder(h.world().CreateObject("Hook"), "hook");
    hook.GetObject().SetActive(true);
    int frames = 0;
    hook.onFrame = [&](Recorder&) {
      if (++frames != 5) return;
      if (destroy)
        h.world().Destroy(head);
      else
        head.SetActive(false);
    };
    h.StepFrames(6);
    EXPECT_TRUE(r->LastFrame().overlays.empty());
    h.StepFrames(30);
    EXPECT_EQ(h.Errors(), 0u) << h.LogText();
    if (!destroy) {
      EXPECT_TRUE(head.Find<VRFadeScript>()->isFading);  // the routine was dropped mid-fade
      head.SetActive(true);  // ... and the enable hook's new fade ends and clears it
      h.StepFrames(22);
      EXPECT_FALSE(head.Find<VRFadeScript>()->isFading);
    }
  }
}

// On the GL renderer (SDL's offscreen driver): frame 1 blends fadeColor at its own alpha over
// the camera's background, frame 2 at 1 - 1/144 (nearly covered), and after the fade the
// background is back. Skipped where there is no offscreen OpenGL.
TEST(FadeOnScreen, TheOverlayBlendsOverTheView) {
  HostContext h;
  GameOptions o;
  o.render = "offscreen";
  o.width = 32;
  o.height = 24;
  h.UseServices(o);
  auto* render = h.engine.FindService<RenderService>();
  if (render->Backend().Name() != "gl") GTEST_SKIP() << "no offscreen OpenGL here";
  h.Load(R"({"objects": [{"name": "Head", "components": [
    {"kind": "Camera", "fields": {"backgroundColor": [0.2, 0.4, 0.8, 1]}},
    {"kind": "VRFadeScript", "fields": {"fadeTime": 2, "fadeColor": [1, 0, 0, 0.5]}}]}]})");
  const auto centre = [&] {
    const fs::path file = h.Dir() / "shot.png";
    EXPECT_TRUE(render->RequestScreenshot(file));
    h.StepFrames(1);
    std::string error;
    auto image = LoadImageFile(file, error);
    EXPECT_TRUE(image) << error;
    const std::size_t i = (static_cast<std::size_t>(12) * 32 + 16) * 4;
    return Vec3(image->rgba[i], image->rgba[i + 1], image->rgba[i + 2]) / 255.0f;
  };
  // 8-bit channels: within 1.5 / 255 of the exact blend.
  const float k8Bit = 1.5f / 255.0f;
  const Vec3 first = centre();
  EXPECT_NEAR(first.x, 0.6f, k8Bit);
  EXPECT_NEAR(first.y, 0.2f, k8Bit);
  EXPECT_NEAR(first.z, 0.4f, k8Bit);
  const Vec3 second = centre();
  const float a = 1.0f - 1.0f / 144.0f;
  EXPECT_NEAR(second.x, a + (1 - a) * 0.2f, k8Bit);
  EXPECT_NEAR(second.z, (1 - a) * 0.8f, k8Bit);
  h.StepFrames(144);
  const Vec3 after = centre();
  EXPECT_NEAR(after.x, 0.2f, k8Bit);
  EXPECT_NEAR(after.z, 0.8f, k8Bit);
  EXPECT_EQ(h.Errors(), 0u) << h.LogText();
}

}  // namespace
}  // namespace eva::test
