/*
 * Runs small games for tests: an engine over scenes given as JSON text, with a temporary folder
 * for its store. Construction wires the registry, the scene source and, if asked for, the
 * services, but loads no scene; that is left to Start, which comes before stepping frames. The log
 * accessors then read back what the engine wrote.
 */
#include "FlowTest.h"

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "host/scene_io/SceneFile.h"

namespace eva::test {

fs::path FixturePath(std::string_view relative) {
  return fs::path(EVA_FIXTURES) / relative;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "eva-flow-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary folder";
  m_path = pattern;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports failure through it instead of throwing a filesystem
  // error out of a destructor.
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

Routine TestTimer::Run() {
  co_await WaitSeconds{delay};
  target->SetActive(true);
}

const Registry& TestRegistry() {
  // Built on the first call and then shared, so scene parsing and the engines work from the same
  // set of kinds.
  static const Registry registry = [] {
    Registry r;
    RegisterAllKinds(r);
    r.Add<TestTimer>("TestTimer", "Activates target after delay seconds (test probe)")
        .Field("target", &TestTimer::target)
        .Field("delay", &TestTimer::delay);
    r.Add<FrameProbe>("FrameProbe", "Counts its hooks (test probe)");
    return r;
  }();
  return registry;
}

namespace {

class TextScenes final : public SceneSource {
 public:
  TextScenes(TestGame::SceneTexts scenes, fs::path root)
      : m_scenes(std::move(scenes)), m_root(std::move(root)) {}
  int Count() const override { return static_cast<int>(m_scenes.size()); }
  std::string NameAt(int index) const override {
    return m_scenes.at(static_cast<std::size_t>(index)).first;
  }
  // The build index is the position in the list. With duplicate names the first wins; an unknown
  // name gives -1, which Start turns into a test failure.
  int IndexOf(std::string_view name) const override {
    for (std::size_t i = 0; i < m_scenes.size(); ++i)
      if (m_scenes[i].first == name) return static_cast<int>(i);
    return -1;
  }
  std::function<void(Engine&)> Prepare(int index, std::string& error) override {
    const auto& [name, text] = m_scenes.at(static_cast<std::size_t>(index));
    std::vector<SceneError> errors;
    auto scene = ParseSceneText(TestRegistry(), text, name + ".json", m_root, errors);
    if (!scene) {
      for (const SceneError& e : errors) error += e.Text() + "; ";
      ADD_FAILURE() << "scene " << name << ": " << error;
      return {};
    }
    // Captures the parsed scene by value, so the builder still works after Prepare has returned.
    return [scene](Engine& engine) { BuildScene(*scene, engine); };
  }

 private:
  TestGame::SceneTexts m_scenes;
  fs::path m_root;
};

}  // namespace

TestGame::TestGame(SceneTexts scenes, TestGameOptions options) {
  // Must come before Init, which hands the engine a raw pointer to this source.
  m_scenes = std::make_unique<TextScenes>(std::move(scenes), m_dir.Path());
  Init(std::move(options));
}

void TestGame::Init(TestGameOptions options) {
  m_prefsPath = m_dir / "prefs.sqlite";
  m_engine = std::make_unique<Engine>(TestRegistry());
  m_engine->SetSceneSource(m_scenes.get());
  if (options.services) {
    GameOptions game;
    game.headset = options.headset;
    game.prefsPath = m_prefsPath;
    InstallServices(*m_engine, game);
  }
}

TestGame::~TestGame() {
  m_engine.reset();  // closes the store before its folder goes
}

void TestGame::Start(std::string_view scene) {
  // An empty name picks build index 0. A failed assertion below leaves only Start, not the calling
  // test.
  const int index = scene.empty() ? 0 : m_scenes->IndexOf(scene);
  ASSERT_GE(index, 0) << "no scene " << scene;
  ASSERT_TRUE(m_engine->LoadNow(index)) << LogText();
}

void TestGame::StepFrames(int frames) {
  for (int i = 0; i < frames; ++i) m_engine->Step(kFrame);
}

void TestGame::Simulate(double seconds) {
  // Rounds up to whole frames. The small subtraction absorbs division error: at 72 fps, 0.5 s
  // gives 36 frames even if the quotient comes out as 36.0000001, while 0.51 s (36.72) gives 37.
  StepFrames(static_cast<int>(std::ceil(seconds / kFrame - 1e-6)));
}

void TestGame::Tap(Key key) {
  m_engine->GetInput().TapKey(key);
}

std::vector<std::string> TestGame::Lines(LogLevel level) const {
  std::vector<std::string> out;
  for (const LogLine& l : m_engine->Log().Lines())
    if (l.level == level) out.push_back(l.text);
  return out;
}

std::vector<std::string> TestGame::Lines() const {
  std::vector<std::string> out;
  for (const LogLine& l : m_engine->Log().Lines()) out.push_back(l.text);
  return out;
}

std::string TestGame::LogText() const {
  std::string s;
  for (const LogLine& l : m_engine->Log().Lines()) s += EngineLog::FormatText(l) + "\n";
  return s;
}

}  // namespace eva::test
