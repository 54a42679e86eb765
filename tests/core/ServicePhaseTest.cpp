// Services run in the phases they declare, by order key, and read their own section of a scene's
// settings: the way a new service (the headset runtime's next backend) is added without core.
#include <memory>
#include <string>
#include <vector>

#include "host/core/Registry.h"
#include "host/scene_io/SceneFile.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// Writes "<phase>:<name>" for every phase function the engine calls, declared or not.
class PhaseProbe final : public EngineService {
 public:
  PhaseProbe(std::string name, std::vector<PhaseSlot> slots, std::vector<std::string>& trace)
      : m_name(std::move(name)), m_slots(std::move(slots)), m_trace(trace) {}
  std::vector<PhaseSlot> Phases() const override { return m_slots; }
  void OnInput() override { Note(Phase::Input); }
  void OnFrameBegin() override { Note(Phase::FrameBegin); }
  void OnFixedStep(float) override { Note(Phase::FixedStep); }
  void OnAfterPhysics() override { Note(Phase::AfterPhysics); }
  void OnAfterRoutines() override { Note(Phase::AfterRoutines); }
  void OnRender() override { Note(Phase::Render); }
  bool RunGui(World&) override {
    Note(Phase::Gui);
    return false;
  }
  void OnPresent() override { Note(Phase::Present); }
  void OnSceneLoaded(const SceneSettings& settings) override {
    weather = settings.Get<TestWeather>();
  }

  TestWeather weather;

 private:
  void Note(Phase p) { m_trace.push_back(std::string(PhaseName(p)) + ":" + m_name); }
  std::string m_name;
  std::vector<PhaseSlot> m_slots;
  std::vector<std::string>& m_trace;
};

// Two probes per ordering question: rising keys whatever the installation order, equal keys in
// installation order, a phase not declared never called, every phase reachable.
TEST(ServicePhases, RunByOrderKeyThenInstallationOrderInTheirDeclaredPhasesOnly) {
  Engine engine(TestRegistry());
  std::vector<std::string> trace;
  const auto add = [&](std::string name, std::vector<PhaseSlot> slots) {
    engine.AddService(std::make_unique<PhaseProbe>(std::move(name), std::move(slots), trace));
  };
  add("late", {{Phase::Input, 50}, {Phase::AfterRoutines, 400}, {Phase::Present, 1}});
  add("early", {{Phase::Input, 10}, {Phase::AfterRoutines, 100}, {Phase::AfterPhysics, 0}});
  add("tie1", {{Phase::AfterRoutines, 200}, {Phase::FrameBegin, -5}, {Phase::FixedStep, 0}});
  add("tie2", {{Phase::AfterRoutines, 200}, {Phase::Render, 0}, {Phase::Gui, 0}});
  add("none", {});
  engine.Step(0.02);  // one frame with one fixed step
  const std::vector<std::string> expected{"input:early",
                                          "input:late",
                                          "frame begin:tie1",
                                          "fixed step:tie1",
                                          "after physics:early",
                                          "after routines:early",
                                          "after routines:tie1",
                                          "after routines:tie2",
                                          "after routines:late",
                                          "render:tie2",
                                          "GUI:tie2",
                                          "present:late"};
  EXPECT_EQ(trace, expected);
}

class ServiceSettings : public HostTest {};

// A section registered outside core reaches the service as the scene wrote it, or as its defaults
// when the scene has none; the loader reports its errors with file and JSON path, and the schema
// carries its codec's schema.
TEST_F(ServiceSettings, ARegisteredSectionIsReadCheckedAndInTheSchema) {
  std::vector<std::string> trace;
  auto& probe =
      engine.AddService(std::make_unique<PhaseProbe>("p", std::vector<PhaseSlot>{}, trace));
  Load(R"({"settings": {"testWeather": {"rain": 0.25, "sky": "grey"}}})");
  EXPECT_EQ(probe.weather.rain, 0.25f);
  EXPECT_EQ(probe.weather.sky, "grey");
  Load(R"({"objects": []})");
  EXPECT_EQ(probe.weather.rain, 0.0f);
  EXPECT_EQ(probe.weather.sky, "clear");

  const std::string bad = SceneErrors(R"({"settings": {"testWeather": {"rain": 2, "wind": 1}}})");
  EXPECT_NE(bad.find("/settings/testWeather/rain: expected a number from 0 to 1"),
            std::string::npos)
      << bad;
  EXPECT_NE(bad.find("/settings/testWeather/wind: unknown member"), std::string::npos) << bad;
  const std::string unknown = SceneErrors(R"({"settings": {"weather": {}}})");
  EXPECT_NE(unknown.find("/settings/weather: unknown setting (settings: gravity, navigation, fog, "
                         "testWeather)"),
            std::string::npos)
      << unknown;

  const OrderedJson schema = SceneSchema(TestRegistry());
  const OrderedJson& sections = schema["properties"]["settings"]["properties"];
  ASSERT_TRUE(sections.contains("testWeather"));
  EXPECT_EQ(sections["testWeather"]["properties"]["rain"]["maximum"], 1);
  EXPECT_TRUE(sections.contains("fog"));
}

}  // namespace
}  // namespace eva::test
