// The engine log: repeated errors folded into summaries, buffered output that loses no error
// line, and the activity lines of --log-activity.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include "host/core/Engine.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

using Texts = std::vector<std::string>;

// "frame: text" of every captured line of `level`.
Texts Stamped(const EngineLog& log, LogLevel level) {
  Texts out;
  for (const LogLine& l : log.Lines())
    if (l.level == level) out.push_back(std::to_string(l.frame) + ": " + l.text);
  return out;
}

// A broken reference in a frame hook fails every frame, paused or not (frame hooks run at time
// scale 0, and the windows are timed in unscaled seconds).
TEST(LogRepeats, AFrameHookErrorIsWrittenOnceThenSummarisedEveryTenSeconds) {
  for (const float scale : {1.0f, 0.0f}) {
    SCOPED_TRACE(scale);
    HostContext host;
    host.engine.SetTimeScale(scale);
    host.world().AddComponent<Follower>(host.world().CreateObject("Seeker"));
    host.StepFrames(1800);  // 25 s
    host.engine.Log().Flush();
    const std::string e = "Follower on \"/Seeker\", frame: target is not set";
    EXPECT_EQ(Stamped(host.engine.Log(), LogLevel::Error),
              (Texts{"1: " + e, "721: " + e + " (repeated 719 times in the last 10 s)",
                     "1441: " + e + " (repeated 720 times in the last 10 s)",
                     "1800: " + e + " (repeated 360 times in the last 5 s)"}));
    EXPECT_EQ(host.Errors(), 1800u);
  }
}

class LogRepeat : public HostTest {};

TEST_F(LogRepeat, AWindowWithoutRepeatsForgetsTheLine) {
  Component& q = world().AddComponent<Quiet>(world().CreateObject("O"));
  for (int frame = 1; frame <= 1500; ++frame) {
    StepFrames(1);
    if (frame == 1 || frame == 100 || frame == 1500) world().ReportError(q, "frame", "boom");
  }
  EXPECT_EQ(Stamped(engine.Log(), LogLevel::Error),
            (Texts{"1: Quiet on \"/O\", frame: boom",
                   "721: Quiet on \"/O\", frame: boom (repeated 1 time in the last 10 s)",
                   "1500: Quiet on \"/O\", frame: boom"}));
}

// Texts fold only with lines of the same source, level and text: two components of one kind
// failing alike are two lines, one component failing in two hooks is two lines, and info lines
// (the game's own messages) are never folded.
TEST_F(LogRepeat, FoldingIsBySourceLevelAndText) {
  SceneObject& o = world().CreateObject("O");
  Component& a = world().AddComponent<Quiet>(o);
  Component& b = world().AddComponent<Quiet>(o);
  StepFrames(1);
  for (int i = 0; i < 3; ++i) {
    world().ReportError(a, "frame", "boom");
    world().ReportError(b, "frame", "boom");
    world().ReportError(a, "late-frame", "boom");
    engine.Log().Warning("scene list is short");
    engine.Log().Error("scene list is short");
    engine.Log().Info("Game saved!");
  }
  engine.Log().Flush();
  Texts texts;
  for (const LogLine& l : engine.Log().Lines())
    texts.push_back(std::string(LogLevelName(l.level)) + " " + l.text);
  const std::string s = " (repeated 2 times in the last 0 s)";
  EXPECT_EQ(texts,
            (Texts{"error Quiet on \"/O\", frame: boom", "error Quiet on \"/O\", frame: boom",
                   "error Quiet on \"/O\", late-frame: boom", "warning scene list is short",
                   "error scene list is short", "info Game saved!", "info Game saved!",
                   "info Game saved!", "error Quiet on \"/O\", frame: boom" + s,
                   "error Quiet on \"/O\", frame: boom" + s,
                   "error Quiet on \"/O\", late-frame: boom" + s, "warning scene list is short" + s,
                   "error scene list is short" + s}));
}

// A scene switch writes the old scene's summaries before the new scene's lines.
TEST(LogRepeats, ASceneSwitchWritesTheOpenSummaries) {
  HostContext host(
      {{"A", R"({"objects": [{"name": "SceneA", "components": [{"kind": "Follower"}]}]})"},
       {"B", R"({"objects": [{"name": "SceneB"}]})"}},
      HostOptions{.services = false});
  host.Start("A");
  host.StepFrames(99);
  host.engine.RequestLoad("B");
  host.StepFrames(1);
  const std::string e = "Follower on \"/SceneA\", frame: target is not set";
  Texts all;
  for (const LogLine& l : host.engine.Log().Lines())
    all.push_back(std::to_string(l.frame) + ": " + l.text);
  EXPECT_EQ(all, (Texts{"0: Loaded scene \"A\" (build index 0)", "1: " + e,
                        "100: " + e + " (repeated 99 times in the last 1.4 s)",
                        "100: Loaded scene \"B\" (build index 1)"}));
}

TEST(LogOutput, InfoLinesAreBufferedAndAnErrorWritesEverythingOut) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const auto written = [&] {
    std::fflush(file);
    const long size = std::ftell(file);
    std::string text(static_cast<std::size_t>(size), '\0');
    std::rewind(file);
    const std::size_t got = std::fread(text.data(), 1, text.size(), file);
    text.resize(got);
    std::fseek(file, 0, SEEK_END);
    return text;
  };
  {
    EngineLog log;
    log.SetStream(file);
    log.SetStamp(3, 0.5);
    log.Info("one");
    log.Info("two");
    EXPECT_EQ(written(), "");
    log.Error("three");
    EXPECT_EQ(written(),
              "[     3     0.500] info    one\n[     3     0.500] info    two\n"
              "[     3     0.500] error   three\n");
    log.Info("four");
    log.Flush();
    EXPECT_NE(written().find("info    four\n"), std::string::npos);
    log.Info("five");
  }  // the log's end writes out the rest
  EXPECT_TRUE(written().ends_with("info    five\n"));
  std::fclose(file);
}

// A frame's info lines reach the stream in one write at the frame's end, however many there are
// (here a key press and release, each logged by two controllers: four lines in one frame).
TEST(LogOutput, AFrameIsWrittenOutInOneWriteAtItsEnd) {
  std::vector<std::string> writes;
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char* data, std::size_t n) -> ssize_t {
    static_cast<std::vector<std::string>*>(cookie)->emplace_back(data, n);
    return static_cast<ssize_t>(n);
  };
  std::FILE* stream = fopencookie(&writes, "w", io);
  ASSERT_NE(stream, nullptr);
  {
    HostContext game;
    game.UseServices();
    game.Load(R"({"objects": [
      {"name": "Head", "id": "head"},
      {"name": "A", "components": [{"kind": "CharacterController"},
        {"kind": "FPSController2", "fields": {"cameraObject": "head"}}]},
      {"name": "B", "position": [5, 0, 0], "components": [{"kind": "CharacterController"},
        {"kind": "FPSController2", "fields": {"cameraObject": "head"}}]}]})");
    game.StepFrames(1);
    game.engine.Log().SetStream(stream);
    game.Tap(Key::W);
    game.StepFrames(1);
    ASSERT_EQ(writes.size(), 1u) << ::testing::PrintToString(writes);
    EXPECT_EQ(std::count(writes[0].begin(), writes[0].end(), '\n'), 4);
    game.engine.Log().SetStream(nullptr);
  }
  std::fclose(stream);
}

// exit() and std::terminate skip the destructors: the handlers still write out the buffer.
TEST(LogOutputDeathTest, BufferedLinesReachTheStreamOnExitAndTerminate) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static EngineLog* log = new EngineLog();
        log->SetStream(stderr);
        log->Info("written before exit");
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "written before exit");
  EXPECT_DEATH(
      {
        static EngineLog* log = new EngineLog();
        log->SetStream(stderr);
        log->Info("written before terminate");
        std::terminate();
      },
      "written before terminate");
}

// A crash writes the lines the log still holds, with async-signal-safe calls, before the
// signal's own action: a fault and a signal sent by a call.
TEST(LogOutputDeathTest, ACrashSignalWritesTheHeldLinesFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto crash = [](const char* line, bool fault) {
    EngineLog::InstallCrashHandlers();
    static EngineLog* log = new EngineLog();
    log->SetStream(stderr);
    log->Info(line);
    if (fault) {  // a store to a page that may not be touched: a real SIGSEGV
      void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      ASSERT_NE(page, MAP_FAILED);
      *static_cast<volatile int*>(page) = 1;
    }
    std::raise(SIGABRT);
  };
  EXPECT_DEATH(crash("held when the fault came", true), "held when the fault came");
  EXPECT_DEATH(crash("held when abort came", false), "held when abort came");
}

// A line written while a hook runs names that component (kind and object path, the "kind" and
// "object" members of a jsonl line); the engine's own lines name none.
TEST(LogWriters, ALineNamesTheComponentWhoseHookWroteIt) {
  HostContext game;
  game.Load(R"({"objects": [{"name": "Level", "children": [
    {"name": "Player", "components": [{"kind": "CharacterController"},
                                      {"kind": "FPSController2"}]}]}]})");
  game.StepFrames(1);
  const auto& lines = game.engine.Log().Lines();
  const auto line = [&](std::string_view text) {
    const auto it =
        std::find_if(lines.begin(), lines.end(), [&](const LogLine& l) { return l.text == text; });
    return it != lines.end() ? *it : LogLine{};
  };
  const LogLine wake = line("Controller Slopelimit45");
  EXPECT_EQ(wake.kind, "FPSController2");
  EXPECT_EQ(wake.object, "/Level/Player");
  EXPECT_EQ(EngineLog::FormatJson(wake),
            R"({"frame":0,"time":0.0,"level":"info","kind":"FPSController2",)"
            R"("object":"/Level/Player","text":"Controller Slopelimit45"})");
  const LogLine loaded = line("Loaded scene \"test\" (build index 0)");
  EXPECT_EQ(loaded.kind, "");
  EXPECT_EQ(EngineLog::FormatJson(loaded).find("kind"), std::string::npos);
}

// Activity logging is an engine option, so these tests make their own engines.
void Frames(Engine& engine, int n) {
  for (int i = 0; i < n; ++i) engine.Step(kFrame);
}

TEST(LogActivity, ActivationEnablingAndDestroyNameTheObjectAndTheCause) {
  EngineOptions options;
  options.logActivity = true;
  Engine engine(TestRegistry(), options);
  World& w = engine.GetWorld();
  SceneObject& sw = w.CreateObject("Switch");
  SceneObject& door = w.CreateObject("Door", nullptr, false);
  w.CreateObject("Light", &door);
  Recorder& doorRecorder = w.AddComponent<Recorder>(door);
  SceneObject& junk = w.CreateObject("Junk");
  Recorder& r = w.AddComponent<Recorder>(sw);
  r.target = door;
  r.onFrame = [&](Recorder& self) {
    if (engine.GetTime().FrameCount() != 1) return;
    door.SetActive(true);
    doorRecorder.SetEnabled(false);
    w.Destroy(junk);
    self.Invoke("UseTarget", 0.0);  // toggles the door back off in this frame's routines
  };
  EXPECT_EQ(Stamped(engine.Log(), LogLevel::Info),
            (Texts{"0: activated \"/Switch\"", "0: activated \"/Junk\""}));
  engine.Log().ClearCapture();
  Frames(engine, 2);
  const std::string frame = " (by Recorder on \"/Switch\", frame)";
  const std::string call = " (by Recorder on \"/Switch\", delayed call)";
  EXPECT_EQ(Stamped(engine.Log(), LogLevel::Info),
            (Texts{"1: activated \"/Door\"" + frame, "1: activated \"/Door/Light\"" + frame,
                   "1: disabled Recorder on \"/Door\"" + frame, "1: deactivated \"/Door\"" + call,
                   "1: deactivated \"/Door/Light\"" + call, "1: deactivated \"/Junk\"",
                   "1: destroyed \"/Junk\""}));
}

// A scene list whose scenes are built in code: a root with a child in each.
class TwoScenes : public SceneSource {
 public:
  int Count() const override { return 2; }
  std::string NameAt(int index) const override { return index == 0 ? "A" : "B"; }
  int IndexOf(std::string_view name) const override {
    return name == "A" ? 0 : name == "B" ? 1 : -1;
  }
  std::function<void(Engine&)> Prepare(int, std::string&) override {
    return
        [](Engine& e) { e.GetWorld().CreateObject("Child", &e.GetWorld().CreateObject("Root")); };
  }
};

// Building a scene and tearing one down write no activity lines: the authored state is in the
// scene file.
TEST(LogActivity, SceneBuildAndTeardownAreQuiet) {
  EngineOptions options;
  options.logActivity = true;
  Engine engine(TestRegistry(), options);
  TwoScenes scenes;
  engine.SetSceneSource(&scenes);
  ASSERT_TRUE(engine.LoadNow(0));
  engine.RequestLoad("B");
  Frames(engine, 2);
  EXPECT_EQ(
      Stamped(engine.Log(), LogLevel::Info),
      (Texts{"0: Loaded scene \"A\" (build index 0)", "1: Loaded scene \"B\" (build index 1)"}));
}

TEST(LogActivity, OffByDefault) {
  Engine engine(TestRegistry());
  World& w = engine.GetWorld();
  SceneObject& o = w.CreateObject("O");
  o.SetActive(false);
  o.SetActive(true);
  w.Destroy(o);
  Frames(engine, 1);
  EXPECT_TRUE(engine.Log().Lines().empty());
}

}  // namespace
}  // namespace eva::test
