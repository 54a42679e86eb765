// The effects where a player meets them in the demo (scenes/): the flooded room of "Eva2", the
// lamps and the light show of "Eva3", the typed level titles, and the effect browser "Effects"
// reached from the menu.
#include <fmt/core.h>

#include "effects/ConGUI.h"
#include "effects/FloatingPhysics.h"
#include "effects/LightEffects.h"
#include "effects/TextTypewriterEffect.h"
#include "host/physics/Rigidbody.h"
#include "host/render/Camera.h"
#include "host/render/RenderService.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

struct Demo : HostContext {
  explicit Demo(std::string_view scene) { StartDemo(scene); }
  const FogSettings& Fog() { return engine.FindService<RenderService>()->Fog(); }
};

TEST(EffectsDemo, TheFloodedRoomIsBlueUnderWaterAndTheCratesBob) {
  Demo demo("Eva2");
  demo.StepFrames(10);
  EXPECT_TRUE(demo.Fog().enabled);
  EXPECT_EQ(demo.Fog().color, (Color{0.05f, 0.25f, 0.6f, 1}));
  // The head out of the water: the scene's own grey fog.
  demo.Find("/Level/Player")->SetPosition({0, 2.5f, 0});
  demo.StepFrames(1);
  EXPECT_EQ(demo.Fog().color, (Color{0.62f, 0.7f, 0.78f, 1}));
  EXPECT_FLOAT_EQ(demo.Fog().density, 0.03f);
  auto* crate = demo.FindComponent<FloatingPhysicsCSharp>("/Level/Crate0");
  ASSERT_NE(crate, nullptr);
  const float y0 = demo.Find("/Level/Crate0")->Position().y;
  demo.RunUntil(1.0);
  EXPECT_GT(demo.Find("/Level/Crate0")->Position().y, y0 + 0.1f);  // rising in the first half
  EXPECT_EQ(demo.Errors(), 0u) << demo.LogText();
}

// The raft's volume opens the sluice; the inflow (tagged "Water") starts both the raft's and the
// water's animation. The player rides up out of the water: the scene's fog, and the wind that the
// head hushed under water sounds again.
TEST(EffectsDemo, TheSluiceRaisesTheRaftAndTheWaterTogether) {
  Demo demo("Eva2");
  demo.StepFrames(2);
  EXPECT_FALSE(demo.Find("/Wind")->ActiveSelf());  // the head starts under water
  EXPECT_FALSE(demo.Find("/Level/Inflow")->ActiveSelf());
  demo.Find("/Level/Player")->SetPosition({0, 1.18f, 6.5f});  // on the raft's deck
  demo.StepFrames(3);
  EXPECT_TRUE(demo.Find("/Level/Inflow")->ActiveSelf());
  demo.RunUntil(demo.engine.GetTime().Clock() + 5.2);
  EXPECT_FLOAT_EQ(demo.Find("/Level/Water")->Position().y, 2.8f);
  EXPECT_FLOAT_EQ(demo.Find("/Level/Raft")->Position().y, 2.8f);
  // Carried up standing on the deck, whose top is now at 3.0: the capsule's bottom (0.9 below its
  // centre) is on it, within the skin width (0.08).
  const float bottom = demo.Find("/Level/Player")->Position().y - 0.9f;
  EXPECT_GE(bottom, 3.0f - 1e-4f);
  EXPECT_LE(bottom, 3.08f + 1e-4f);
  EXPECT_EQ(demo.Fog().color, (Color{0.62f, 0.7f, 0.78f, 1}));
  EXPECT_TRUE(demo.Find("/Wind")->ActiveSelf());
  EXPECT_EQ(demo.Errors(), 0u) << demo.LogText();
}

TEST(EffectsDemo, LampsFlickerApartAndTheLightShowBlacksOutThenFades) {
  Demo demo("Eva3");
  demo.StepFrames(2);
  auto* show = demo.FindComponent<Light>("/Level/LightShow");
  ASSERT_NE(show, nullptr);
  EXPECT_FALSE(show->Enabled());  // the half-second blackout
  demo.RunUntil(1.0);
  EXPECT_TRUE(show->Enabled());
  EXPECT_LT(show->intensity, 1.5f);
  demo.RunUntil(2.0);
  const float held = show->intensity;  // held from 1.5 s for 1.5 s
  demo.RunUntil(2.9);
  EXPECT_EQ(show->intensity, held);
  std::vector<float> lamps;
  for (int i = 0; i < 5; ++i) {
    const Light* l = demo.FindComponent<Light>(fmt::format("/Level/Lamp{}/Glow", i));
    ASSERT_NE(l, nullptr);
    EXPECT_GE(l->intensity, 0.4f);
    EXPECT_LE(l->intensity, 1.2f);
    lamps.push_back(l->intensity);
  }
  EXPECT_NE(lamps[0], lamps[1]);
}

TEST(EffectsDemo, LevelTitlesAreTypedOnArrival) {
  Demo demo("Eva3");
  demo.StepFrames(1);
  auto* hint = demo.FindComponent<Text>("/Hint");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text.find("Eva3"), std::string::npos);
  demo.RunUntil(0.5);
  EXPECT_LT(hint->text.size(), 20u);
  EXPECT_EQ(hint->text.rfind("Eva", 0), 0u);
  demo.RunUntil(5.0);
  EXPECT_EQ(hint->text.rfind("Eva3: The Hunter. Lead the red hunter onto the spikes", 0), 0u);
}

TEST(EffectsDemo, TheEffectBrowserFromTheMenuAndBack) {
  Demo demo("MenuP");
  demo.StepFrames(2);
  demo.Tap(Key::B);
  demo.StepFrames(2);
  ASSERT_EQ(demo.engine.ActiveSceneName(), "Effects");
  demo.StepFrames(1);
  auto* ui = demo.FindComponent<ConGUI>("/Browser");
  ASSERT_NE(ui, nullptr);
  demo.engine.GetInput().ClickGui(ConGUI::kNext);
  demo.StepFrames(2);
  ASSERT_TRUE(ui->nowEffectObj);
  EXPECT_EQ(ui->nowEffectObj->Name(), "Light show");
  demo.engine.GetInput().ClickGui(ConGUI::kNext);
  demo.StepFrames(2);
  EXPECT_EQ(ui->nowEffectObj->Name(), "Wavy flag");
  EXPECT_TRUE(ui->haveProFlg);
  demo.Tap(Key::Escape);
  demo.StepFrames(2);
  EXPECT_EQ(demo.engine.ActiveSceneName(), "MenuP");
  EXPECT_EQ(demo.Errors(), 0u) << demo.LogText();
}

}  // namespace
}  // namespace eva::test
