// Headset display set-up on the simulated runtime: what each headset reports after Setentaydos
// and RenderScale started, and that the settings outlive the scene.
#include <cmath>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "host/xr/HeadsetRuntime.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// Each test runs a small JSON scene against a simulated headset picked by name, then reads the
// display frequency, foveation and eye-texture scale back from the HeadsetRuntime service. A frame
// is stepped after the start, before anything is compared. The service belongs to the engine
// rather than to a scene, which lets a test compare its state across a scene change. The scene
// text here serves the first two tests; the others write their own.
constexpr const char* kDisplay = R"({"objects": [{"name": "Display", "components": [
    {"kind": "Setentaydos"}, {"kind": "RenderScale", "fields": {"m_RenderScale": 0.7}}]},
    {"name": "Next", "id": "next", "active": false, "components": [{"kind": "Eva1"}]}],
  "bindings": [{"key": "Return", "activate": "next"}]})";

// Only "go" ends with raised settings and logged changes. The "rift" row must still report 90, so
// a component that wrote 72 to every headset would fail there.
TEST(Headset, SetentaydosRaisesOnlyTheOculusGo) {
  struct Row {
    const char* headset;
    float frequency;
    FoveationLevel foveation;
    std::size_t changeLines;  // frequency and foveation lines in the log
  };
  for (const Row& row :
       {Row{"go", 72.0f, FoveationLevel::High, 2}, Row{"rift", 90.0f, FoveationLevel::Off, 0},
        Row{"none", 0.0f, FoveationLevel::Off, 0}}) {
    SCOPED_TRACE(row.headset);
    HostContext game({{"MenuP", kDisplay}, {"Eva1", R"({"objects": []})"}},
                     {.headset = row.headset});
    game.Start();
    game.StepFrames(1);
    auto& headset = game.engine.RequireService<HeadsetRuntime>();
    EXPECT_EQ(headset.DisplayFrequency(), row.frequency);
    EXPECT_EQ(headset.Foveation(), row.foveation);
    const auto& log = game.engine.Log();
    // The two counts are added, so a row with 0 proves that neither setting was logged as changed.
    EXPECT_EQ(log.CountContaining(LogLevel::Info, "headset: display frequency") +
                  log.CountContaining(LogLevel::Info, "headset: foveation level"),
              row.changeLines)
        << game.LogText();
  }
}

TEST(Headset, RenderScaleSetsTheEyeTextureAndTheSettingsOutliveTheScene) {
  HostContext game({{"MenuP", kDisplay}, {"Eva1", R"({"objects": []})"}}, {.headset = "go"});
  auto& headset = game.engine.RequireService<HeadsetRuntime>();
  // Read before the scene starts, so it is the unscaled size from which the expected sizes below
  // are worked out.
  const EyeTextureSize full = headset.DefaultEyeTextureSize();
  ASSERT_GT(full.width, 0);
  game.Start();
  game.StepFrames(1);
  EXPECT_FLOAT_EQ(headset.EyeTextureScale(), 0.7f);
  // Width and height are scaled and rounded separately, to the nearest pixel: a side of 1001 would
  // give 700.7 and so 701.
  EXPECT_EQ(headset.CurrentEyeTextureSize(),
            (EyeTextureSize{static_cast<int>(std::lround(full.width * 0.7)),
                            static_cast<int>(std::lround(full.height * 0.7))}));
  EXPECT_EQ(game.Count(fmt::format("headset: eye-texture resolution scale 1 -> 0.7 (each eye "
                                   "{}x{} -> {}x{})",
                                   full.width, full.height, headset.CurrentEyeTextureSize().width,
                                   headset.CurrentEyeTextureSize().height)),
            1u)
      << game.LogText();
  // Return activates the inactive "Next" object, whose component switches to scene "Eva1". That
  // scene has no objects, so nothing in it can set the values again.
  game.Tap(Key::Return);
  game.StepFrames(2);
  ASSERT_EQ(game.engine.ActiveSceneName(), "Eva1");
  EXPECT_FLOAT_EQ(headset.EyeTextureScale(), 0.7f);
  EXPECT_EQ(headset.DisplayFrequency(), 72.0f);
  EXPECT_EQ(headset.Foveation(), FoveationLevel::High);
}

TEST(Headset, RenderScaleWithItsDefaultKeepsTheFullSize) {
  HostContext game(
      {{"MenuP", R"({"objects": [{"name": "D", "components": [{"kind": "RenderScale"}]}]})"}},
      {.headset = "rift"});
  game.Start();
  game.StepFrames(1);
  auto& headset = game.engine.RequireService<HeadsetRuntime>();
  EXPECT_EQ(headset.EyeTextureScale(), 1.0f);
  EXPECT_EQ(headset.CurrentEyeTextureSize(), headset.DefaultEyeTextureSize());
  // Asking for the scale already in force must not log a change.
  EXPECT_EQ(game.engine.Log().CountContaining(LogLevel::Info, "eye-texture"), 0u);
}

TEST(Headset, AScaleOutOfRangeFromSceneDataIsRefusedOrClampedWithAWarning) {
  struct Row {
    const char* value;
    float expected;
  };
  // Values are pasted into the scene as raw JSON. JSON has no literal for not-a-number, so that
  // row carries its own quotes and arrives as text.
  for (const Row& row : {Row{"0", 1.0f}, Row{"-0.5", 1.0f}, Row{"\"nan\"", 1.0f}, Row{"3", 2.0f}}) {
    SCOPED_TRACE(row.value);
    // Doubled braces come out of fmt as single ones; the lone pair takes the value, so the last
    // row yields "m_RenderScale": 3, which ends up as 2.
    HostContext game({{"MenuP", fmt::format(R"({{"objects": [{{"name": "D", "components": [
                      {{"kind": "RenderScale", "fields": {{"m_RenderScale": {}}}}}]}}]}})",
                                            row.value)}},
                     {.headset = "go"});
    game.Start();
    game.StepFrames(1);
    EXPECT_EQ(game.engine.RequireService<HeadsetRuntime>().EyeTextureScale(), row.expected);
    EXPECT_EQ(game.engine.Log().WarningCount(), 1u) << game.LogText();
  }
}

}  // namespace
}  // namespace eva::test
