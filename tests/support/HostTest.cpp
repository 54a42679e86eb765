/*
 * Drives one engine for a test: it builds scenes from JSON text, a fixture or a scene list, steps
 * frames, raises events by hand and reads objects, trace and log back. The constructor adds a
 * service that counts fixed steps, and PhysicsSteps waits on that count. Services go in first,
 * then the scene list, then Start, the order StartDemo follows. Broken scenes and stalled clocks
 * become gtest failures, while lookups that must return a reference throw when nothing is found.
 */
#include "support/HostTest.h"

#include <cmath>
#include <cstdlib>
#include <functional>

#include "host/audio/AudioService.h"
#include "host/core/Registry.h"
#include "host/input/Timeline.h"
#include "host/input/TimelinePlayer.h"
#include "host/physics/PhysicsService.h"
#include "host/scene_io/SceneFile.h"

namespace eva::test {

fs::path FixturePath(std::string_view relative) {
  return fs::path(EVA_FIXTURES) / relative;
}

TempDir::TempDir() {
  // mkdtemp writes the final name over the six X's in place, so the pattern has to be a mutable
  // string and the folder's name is read back from it.
  std::string pattern = (fs::temp_directory_path() / "eva-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary folder";
  m_path = pattern;
}

TempDir::~TempDir() {
  // With an error_code, remove_all does not throw on a file system error; an exception leaving a
  // destructor would end the test process.
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

namespace {

// Counts the engine's fixed steps (the physics steps, when physics runs).
class FixedStepCounter final : public EngineService {
 public:
  explicit FixedStepCounter(int& count) : m_count(count) {}
  std::vector<PhaseSlot> Phases() const override { return {{Phase::FixedStep, 0}}; }
  void OnFixedStep(float /*dt*/) override { ++m_count; }

 private:
  // Refers to HostContext::m_fixedSteps, which is declared before the engine that owns this
  // service and so outlives it.
  int& m_count;
};

// A scene list of JSON texts; "use" paths resolve in `root`.
class TextScenes final : public SceneSource {
 public:
  TextScenes(HostContext::SceneTexts scenes, fs::path root)
      : m_scenes(std::move(scenes)), m_root(std::move(root)) {}
  int Count() const override { return static_cast<int>(m_scenes.size()); }
  std::string NameAt(int index) const override {
    // The cast turns a negative index into a huge one, so at() throws for it just as it does past
    // the end.
    return m_scenes.at(static_cast<std::size_t>(index)).first;
  }
  // With duplicate names the first scene wins. Start relies on -1 for an unknown name.
  int IndexOf(std::string_view name) const override {
    for (std::size_t i = 0; i < m_scenes.size(); ++i)
      if (m_scenes[i].first == name) return static_cast<int>(i);
    return -1;
  }
  // Parses now and builds later: the engine gets a function to call when it wants the scene. On a
  // parse failure that function is empty, the messages are appended to `error`, and the test fails
  // even if the caller ignores both.
  std::function<void(Engine&)> Prepare(int index, std::string& error) override {
    const auto& [name, text] = m_scenes.at(static_cast<std::size_t>(index));
    std::vector<SceneError> errors;
    auto scene = ParseSceneText(TestRegistry(), text, name + ".json", m_root, errors);
    if (!scene) {
      for (const SceneError& e : errors) error += e.Text() + "; ";
      ADD_FAILURE() << "scene " << name << ": " << error;
      return {};
    }
    // The lambda holds its own copy of the pointer, so the parsed scene lives as long as the
    // returned function.
    return [scene](Engine& engine) { BuildScene(*scene, engine); };
  }

 private:
  HostContext::SceneTexts m_scenes;
  fs::path m_root;
};

}  // namespace

HostContext::HostContext() : engine(TestRegistry()) {
  // The trace is shared by the whole process. Making a second context therefore also drops entries
  // that the first has not taken yet.
  Trace().clear();
  engine.AddService(std::make_unique<FixedStepCounter>(m_fixedSteps));
  InstallMotionServices(engine);
}

HostContext::HostContext(SceneTexts scenes, HostOptions options) : HostContext() {
  UseScenes(std::move(scenes));
  if (options.services) {
    GameOptions game;
    game.headset = options.headset;
    UseServices(std::move(game));
  }
}

HostContext::~HostContext() = default;

void HostContext::UseServices(GameOptions options) {
  // Asking for PrefsPath() creates the temporary folder, so a caller that names its own store does
  // not cause one here.
  if (options.prefsPath.empty()) options.prefsPath = PrefsPath();
  InstallSystemServices(engine, options);
  physics = engine.FindService<PhysicsService>();
  audio = engine.FindService<AudioService>();
}

fs::path HostContext::PrefsPath() {
  return Dir() / "prefs.sqlite";
}

const fs::path& HostContext::Dir() {
  // Made on first use and then kept, so the preferences store and the files named by scene texts
  // share one folder.
  if (!m_dir) m_dir = std::make_unique<TempDir>();
  return m_dir->Path();
}

// --- scenes -------------------------------------------------------------------------------------

void HostContext::Build(const std::shared_ptr<ParsedScene>& scene) {
  // The assertion returns from this method on a null scene, so the dereference below is not
  // reached.
  ASSERT_TRUE(scene);
  BuildScene(*scene, engine);
}

void HostContext::Load(std::string_view json) {
  std::vector<SceneError> errors;
  auto scene = ParseSceneText(TestRegistry(), json, "test.json", Dir(), errors);
  for (const SceneError& e : errors) ADD_FAILURE() << e.Text();
  Build(scene);
}

void HostContext::LoadFixture(std::string_view path) {
  const fs::path file = FixturePath(path);
  std::vector<SceneError> errors;
  // Files the scene names are looked up beside the fixture itself, not in Dir() as for Load.
  auto scene = ParseSceneFile(TestRegistry(), file, file.parent_path(), errors);
  for (const SceneError& e : errors) ADD_FAILURE() << e.Text();
  Build(scene);
}

std::string HostContext::SceneErrors(std::string_view json) {
  std::vector<SceneError> errors;
  // The parsed scene is dropped, as the messages are the result. The root is "." because a static
  // method has no Dir().
  ParseSceneText(TestRegistry(), json, "test.json", ".", errors);
  std::string text;
  for (const SceneError& e : errors) text += e.Text() + "\n";
  return text;
}

void HostContext::UseScenes(SceneTexts scenes) {
  m_scenes = std::make_unique<TextScenes>(std::move(scenes), Dir());
  // The engine gets a plain pointer; m_scenes stays the owner and must hold the source while the
  // engine uses it.
  engine.SetSceneSource(m_scenes.get());
}

void HostContext::UseSceneFolder(std::string_view path) {
  std::vector<SceneError> errors;
  auto source = DirectorySceneSource::Open(TestRegistry(), FixturePath(path), errors);
  for (const SceneError& e : errors) ADD_FAILURE() << e.Text();
  // Returns before m_scenes is assigned, so a list set earlier stays in place when this one cannot
  // be opened.
  ASSERT_TRUE(source) << "no scene list in " << path;
  m_scenes = std::move(source);
  engine.SetSceneSource(m_scenes.get());
}

void HostContext::StartDemo(std::string_view scene, GameOptions options) {
  // Replaces any assetRoot the caller passed; the path climbs from tests/fixtures to the top
  // folder's scenes/.
  options.assetRoot = FixturePath("../../scenes");
  UseServices(std::move(options));
  UseSceneFolder("../../scenes");
  Start(scene);
}

void HostContext::Start(std::string_view scene) {
  ASSERT_TRUE(m_scenes) << "no scene list: UseScenes or UseSceneFolder first";
  const int index = scene.empty() ? 0 : m_scenes->IndexOf(scene);
  ASSERT_GE(index, 0) << "no scene " << scene;
  ASSERT_TRUE(engine.LoadNow(index)) << LogText();
}

// --- stepping -----------------------------------------------------------------------------------

void HostContext::StepFrames(int n, double fps) {
  for (int i = 0; i < n; ++i) engine.Step(1.0 / fps);
}

void HostContext::Simulate(double seconds) {
  // Rounds up to whole frames. Half a second is 36 frames, but the division may give a hair more
  // than 36, which ceil would turn into 37; the 1e-6 takes that away. 0.51 s is 36.72 frames and
  // runs 37.
  StepFrames(static_cast<int>(std::ceil(seconds / kFrame - 1e-6)));
}

void HostContext::RunUntil(double seconds, double fps) {
  // The small slack stops an extra frame when the summed frame times fall just short of the target
  // through rounding.
  while (engine.GetTime().Clock() + 1e-9 < seconds) {
    const double before = engine.GetTime().Clock();
    engine.Step(1.0 / fps);
    // A clock that did not move, as at time scale 0, would keep this loop running forever.
    if (engine.GetTime().Clock() == before) {
      ADD_FAILURE() << "RunUntil(" << seconds << "): the game clock is frozen at " << before;
      return;
    }
  }
}

void HostContext::PhysicsSteps(int n) {
  // The target counts from the steps already run. Whole frames are stepped, so a frame holding
  // several fixed steps can carry the count past it.
  const int target = m_fixedSteps + n;
  while (m_fixedSteps < target) {
    // Tested before every frame, since a component may set the scale to 0 while the loop runs.
    if (engine.GetTime().TimeScale() == 0.0f) {
      ADD_FAILURE() << "PhysicsSteps(" << n << ") at time scale 0: no fixed step would run";
      return;
    }
    engine.Step(kFrame);
  }
}

// --- input --------------------------------------------------------------------------------------

void HostContext::PlayTimeline(std::string_view path) {
  std::string error;
  auto timeline = InputTimeline::Load(FixturePath(path).string(), error);
  ASSERT_TRUE(timeline) << error;
  // The qualifier is needed: inside this class the plain name finds the member, which hides the
  // free function.
  eva::PlayTimeline(engine, std::move(*timeline));
}

// --- events -------------------------------------------------------------------------------------

void HostContext::Raise(Hook hook, std::string_view id, Collider& other) {
  world().RaiseEvent(Obj(id), hook, [&](Component& c) {
    switch (hook) {
      case Hook::TriggerEnter:
        c.OnTriggerEnter(other);
        break;
      case Hook::TriggerStay:
        c.OnTriggerStay(other);
        break;
      case Hook::TriggerExit:
        c.OnTriggerExit(other);
        break;
      default:
        // Just the three trigger hooks take a Collider here; another hook fails the test for every
        // component the event reaches.
        ADD_FAILURE() << HookName(hook) << " is not a trigger event";
        break;
    }
  });
}

void HostContext::Raise(std::string_view id, const Collision& collision) {
  world().RaiseEvent(Obj(id), Hook::CollisionEnter,
                     [&](Component& c) { c.OnCollisionEnter(collision); });
}

void HostContext::Raise(std::string_view id, const CapsuleHit& hit) {
  world().RaiseEvent(Obj(id), Hook::CapsuleHit, [&](Component& c) { c.OnCapsuleHit(hit); });
}

// --- objects ------------------------------------------------------------------------------------

SceneObject& HostContext::Obj(std::string_view id) {
  SceneObject* o = world().FindById(id);
  if (o == nullptr) throw std::runtime_error("no object with id " + std::string(id));
  return *o;
}

Component& HostContext::Comp(std::string_view id, std::string_view kind) {
  Component* c = Obj(id).FindByKind(kind);
  if (c == nullptr) throw std::runtime_error(std::string(id) + " has no " + std::string(kind));
  return *c;
}

void* HostContext::FieldAddress(Component& c, std::string_view name) {
  const FieldInfo* f = c.Kind().FindField(name);
  if (f == nullptr) throw std::runtime_error("no field " + std::string(name));
  // The constness dropped here was added by the lookup, as the component came in non-const.
  // FieldOf casts the result unchecked, so its M must be the field's exact type.
  return const_cast<void*>(f->address(c));
}

// --- recorders ----------------------------------------------------------------------------------

Recorder& HostContext::AddRecorder(SceneObject& o, std::string label) {
  auto& r = world().AddComponent<Recorder>(o);
  r.label = std::move(label);
  return r;
}

std::vector<std::string> HostContext::Take(bool withPhysics) {
  std::vector<std::string> t;
  for (auto& e : Trace())
    if (withPhysics || !e.ends_with(":physics")) t.push_back(std::move(e));
  // Also discards the physics entries that were filtered out; a later Take(true) does not bring
  // them back.
  Trace().clear();
  return t;
}

// --- log ----------------------------------------------------------------------------------------

std::vector<std::string> HostContext::Lines(LogLevel level) {
  std::vector<std::string> out;
  for (const LogLine& l : engine.Log().Lines())
    if (l.level == level) out.push_back(l.text);
  return out;
}

std::vector<std::string> HostContext::Lines() {
  std::vector<std::string> out;
  for (const LogLine& l : engine.Log().Lines()) out.push_back(l.text);
  return out;
}

std::string HostContext::LogText() {
  std::string s;
  for (const LogLine& l : engine.Log().Lines()) s += EngineLog::FormatText(l) + "\n";
  return s;
}

}  // namespace eva::test
