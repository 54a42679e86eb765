// Services run in the phases they declare, by order key, and read their own section of a scene's
// settings: the way a new service (the headset runtime's next backend) is added without core.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/Registry.h"
#include "host/scene_io/SceneFile.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// Writes "<phase>:<name>" for every phase function the engine calls in the phases named by
// `slots`. It defines every phase's function, so it declares every phase: those `slots` leaves
// out at key 0, and a call there is not noted.
class PhaseProbe final : public EngineService {
 public:
  PhaseProbe(std::string name, std::vector<PhaseSlot> slots, std::vector<std::string>& trace)
      : m_name(std::move(name)), m_slots(std::move(slots)), m_trace(trace) {}
  std::vector<PhaseSlot> Phases() const override {
    std::vector<PhaseSlot> all = m_slots;
    for (std::size_t p = 0; p < kPhaseCount; ++p)
      if (!Noted(static_cast<Phase>(p))) all.push_back({static_cast<Phase>(p), 0});
    return all;
  }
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

 private:
  bool Noted(Phase p) const {
    for (const PhaseSlot& s : m_slots)
      if (s.phase == p) return true;
    return false;
  }
  void Note(Phase p) {
    if (Noted(p)) m_trace.push_back(std::string(PhaseName(p)) + ":" + m_name);
  }
  std::string m_name;
  std::vector<PhaseSlot> m_slots;
  std::vector<std::string>& m_trace;
};

// Reads its settings section at each scene load; runs in no phase.
class WeatherProbe final : public EngineService {
 public:
  void OnSceneLoaded(const SceneSettings& settings) override {
    weather = settings.Get<TestWeather>();
  }
  TestWeather weather;
};

// Defines a phase's function, then leaves the phase out of Phases() (here the fixed step, which
// it declares at first, and the late-frame render, which it never does).
class ForgetfulProbe final : public EngineService {
 public:
  explicit ForgetfulProbe(bool declareFixedStep) : m_declareFixedStep(declareFixedStep) {}
  std::vector<PhaseSlot> Phases() const override {
    if (m_declareFixedStep) return {{Phase::FixedStep, 0}};
    return {};
  }
  void OnFixedStep(float) override {}

 private:
  bool m_declareFixedStep;
};
class ForgetfulRenderer final : public EngineService {
 public:
  std::vector<PhaseSlot> Phases() const override { return {{Phase::Present, 0}}; }
  void OnRender() override {}
  void OnPresent() override {}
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

// A phase function the service defines but does not declare would never be called: the service
// is refused at install, by name, and nothing of it is kept.
TEST(ServicePhases, AServiceDefiningAPhaseFunctionItDoesNotDeclareIsRefused) {
  Engine engine(TestRegistry());
  const auto refusal = [&](auto install) -> std::string {
    try {
      install();
    } catch (const std::logic_error& e) {
      return e.what();
    }
    return "accepted";
  };
  EXPECT_NE(refusal([&] {
              engine.AddService(std::make_unique<ForgetfulProbe>(false));
            }).find("defines the fixed step phase's function but does not declare the phase"),
            std::string::npos);
  EXPECT_NE(refusal([&] {
              engine.AddService(std::make_unique<ForgetfulRenderer>());
            }).find("defines the render phase's function"),
            std::string::npos);
  EXPECT_EQ(engine.FindService<ForgetfulProbe>(), nullptr);
  EXPECT_EQ(refusal([&] { engine.AddService(std::make_unique<ForgetfulProbe>(true)); }),
            "accepted");
  // The game's own services pass.
  TempDir dir;
  GameOptions options;
  options.prefsPath = dir.Path() / "prefs.sqlite";
  Engine game(TestRegistry());
  EXPECT_EQ(refusal([&] { InstallServices(game, options); }), "accepted");
}

class ServiceSettings : public HostTest {};

// A section registered outside core reaches the service as the scene wrote it, or as its defaults
// when the scene has none; the loader reports its errors with file and JSON path, and the schema
// carries its codec's schema.
TEST_F(ServiceSettings, ARegisteredSectionIsReadCheckedAndInTheSchema) {
  auto& probe = engine.AddService(std::make_unique<WeatherProbe>());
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
