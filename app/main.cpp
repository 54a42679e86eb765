// The eva executable: run scenes headless, check scene files, list kinds, print the schema.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <CLI/CLI.hpp>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/input/Timeline.h"
#include "host/render/Desktop.h"
#include "host/render/RenderService.h"
#include "host/scene_io/SceneFile.h"

namespace fs = std::filesystem;
using namespace eva;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitGameErrors = 1;
constexpr int kExitBadInput = 2;

struct RunOptions {
  std::string sceneDir = "scenes";
  std::string start;
  long long frames = -1;
  double fps = 72.0;
  std::string input;
  std::string prefs;
  std::string logFormat = "text";
  std::string dump;
  std::string headset;
  bool failOnError = false;
  bool logActivity = false;
  unsigned seed = 1;
  std::string audio = "openal";
  bool logAudio = false;
  std::string screenshot;  // FRAME:FILE.png[,FRAME:FILE.png...]
  std::string size;        // WIDTHxHEIGHT
  bool fullscreen = false;
  bool noVsync = false;
  bool debugDraw = false;
  std::string record;
};

// "72:a.png,144:b.png" -> {72: a.png, 144: b.png}.
bool ParseScreenshots(const std::string& text, std::map<long long, std::vector<std::string>>& out) {
  std::stringstream s(text);
  std::string item;
  while (std::getline(s, item, ',')) {
    const auto colon = item.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == item.size()) return false;
    try {
      std::size_t used = 0;
      const long long frame = std::stoll(item.substr(0, colon), &used);
      if (used != colon || frame < 1) return false;
      out[frame].push_back(item.substr(colon + 1));
    } catch (const std::exception&) {
      return false;
    }
  }
  return !out.empty();
}

bool ParseSize(const std::string& text, int& w, int& h) {
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  try {
    std::size_t a = 0, b = 0;
    w = std::stoi(text.substr(0, x), &a);
    h = std::stoi(text.substr(x + 1), &b);
    return a == x && b == text.size() - x - 1 && w >= 1 && h >= 1 && w <= 16384 && h <= 16384;
  } catch (const std::exception&) {
    return false;
  }
}

bool ParseFrameList(const std::string& text, std::set<long long>& out) {
  std::stringstream s(text);
  std::string item;
  while (std::getline(s, item, ',')) {
    try {
      std::size_t used = 0;
      const long long v = std::stoll(item, &used);
      if (used != item.size() || v < 0) return false;
      out.insert(v);
    } catch (const std::exception&) {
      return false;
    }
  }
  return !out.empty();
}

int Run(const RunOptions& o, bool windowed) {
  const Registry& registry = GameRegistry();
  std::set<long long> dumpFrames;
  if (!o.dump.empty() && !ParseFrameList(o.dump, dumpFrames)) {
    fmt::print(stderr, "eva: --dump expects frame numbers separated by commas, got \"{}\"\n",
               o.dump);
    return kExitBadInput;
  }
  std::map<long long, std::vector<std::string>> screenshots;
  if (!o.screenshot.empty() && !ParseScreenshots(o.screenshot, screenshots)) {
    fmt::print(stderr,
               "eva: --screenshot expects FRAME:FILE.png items separated by commas (frames from "
               "1), got \"{}\"\n",
               o.screenshot);
    return kExitBadInput;
  }
  int width = windowed ? 1280 : 320, height = windowed ? 720 : 240;
  if (!o.size.empty() && !ParseSize(o.size, width, height)) {
    fmt::print(stderr, "eva: --size expects WIDTHxHEIGHT (1 to 16384 each), got \"{}\"\n", o.size);
    return kExitBadInput;
  }
  if (!(o.fps > 0.0 && o.fps <= 10000.0)) {
    fmt::print(stderr, "eva: --fps must lie in (0, 10000], got {}\n", o.fps);
    return kExitBadInput;
  }
  std::vector<SceneError> errors;
  auto scenes = DirectorySceneSource::Open(registry, o.sceneDir, errors);
  if (!scenes) {
    for (const SceneError& e : errors) fmt::print(stderr, "{}\n", e.Text());
    return kExitBadInput;
  }
  std::optional<InputTimeline> timeline;
  if (!o.input.empty()) {
    std::string error;
    timeline = InputTimeline::Load(o.input, error);
    if (!timeline) {
      fmt::print(stderr, "{}\n", error);
      return kExitBadInput;
    }
  }
  int startIndex = 0;
  if (!o.start.empty()) {
    startIndex = scenes->IndexOf(o.start);
    if (startIndex < 0) {
      try {
        std::size_t used = 0;
        startIndex = std::stoi(o.start, &used);
        if (used != o.start.size()) startIndex = -1;
      } catch (const std::exception&) {
        startIndex = -1;
      }
    }
    if (startIndex < 0 || startIndex >= scenes->Count()) {
      fmt::print(stderr, "eva: --start: no scene \"{}\" in {}/scenelist.json\n", o.start,
                 o.sceneDir);
      return kExitBadInput;
    }
  }

  EngineOptions engineOptions;
  engineOptions.randomSeed = o.seed;
  engineOptions.logActivity = o.logActivity;
  Engine engine(registry, engineOptions);
  engine.Log().SetStream(stderr, o.logFormat == "jsonl" ? LogFormat::Jsonl : LogFormat::Text);
  engine.Log().SetCapture(false);  // the lines go to stderr only
  GameOptions game;
  game.prefsPath = o.prefs;
  game.audio = o.audio;
  game.logAudio = o.logAudio;
  game.render = windowed ? "window" : screenshots.empty() ? "null" : "offscreen";
  game.width = width;
  game.height = height;
  game.fullscreen = o.fullscreen;
  game.vsync = !o.noVsync;
  game.debugDraw = o.debugDraw;
  game.assetRoot = o.sceneDir;
  game.headset = !o.headset.empty()              ? o.headset
                 : timeline && timeline->headset ? *timeline->headset
                                                 : "none";
  InstallServices(engine, game);
  if (timeline) engine.GetInput().SetTimeline(std::move(*timeline));
  engine.SetSceneSource(scenes.get());
  engine.onFrameEnd = [&] {
    if (dumpFrames.count(engine.GetTime().FrameCount()) != 0)
      std::cout << SceneSnapshot(engine).dump() << '\n' << std::flush;
  };
  RenderService* render = engine.FindService<RenderService>();
  if (!screenshots.empty() && render->Backend().Name() == "null") {
    fmt::print(stderr, "eva: --screenshot: no offscreen renderer on this machine (see the log)\n");
    return kExitBadInput;
  }
  if (!engine.LoadNow(startIndex)) return kExitBadInput;
  if (windowed) {
    if (render->Backend().Name() == "null") {
      engine.Log().Info("no window: running headless");
    } else {
      PlayOptions play;
      play.record = o.record;
      play.fps = o.fps;
      play.frames = o.frames;
      return PlayInWindow(engine, play)
                 ? (o.failOnError && engine.Log().ErrorCount() > 0 ? kExitGameErrors : kExitOk)
                 : kExitBadInput;
    }
  }
  if (dumpFrames.count(0) != 0) std::cout << SceneSnapshot(engine).dump() << '\n' << std::flush;

  const double dt = 1.0 / o.fps;
  // `play` keeps to the wall clock, so what it plays is heard at its pace; `run` steps as fast
  // as it can.
  const auto start = std::chrono::steady_clock::now();
  for (long long frame = 0; o.frames < 0 || frame < o.frames; ++frame) {
    if (auto it = screenshots.find(frame + 1); it != screenshots.end())
      for (const std::string& file : it->second) render->RequestScreenshot(file);
    engine.Step(dt);
    if (engine.QuitRequested()) break;
    if (windowed)
      std::this_thread::sleep_until(start + std::chrono::duration<double>(dt * (frame + 1)));
  }
  engine.Log().Flush();  // repeat summaries of the last frames
  engine.Log().Info("Run ended after {} frames", engine.GetTime().FrameCount());
  if (o.failOnError && engine.Log().ErrorCount() > 0) return kExitGameErrors;
  return kExitOk;
}

int Check(const std::vector<std::string>& paths) {
  const Registry& registry = GameRegistry();
  std::vector<SceneError> errors;
  int checked = 0;
  for (const std::string& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      auto scenes = DirectorySceneSource::Open(registry, p, errors);
      if (!scenes) continue;
      for (int i = 0; i < scenes->Count(); ++i) {
        ParseSceneFile(registry, scenes->FileAt(i), p, errors);
        ++checked;
      }
    } else {
      const fs::path file(p);
      ParseSceneFile(registry, file,
                     file.parent_path().empty() ? fs::path(".") : file.parent_path(), errors);
      ++checked;
    }
  }
  for (const SceneError& e : errors) fmt::print(stderr, "{}\n", e.Text());
  if (!errors.empty()) {
    fmt::print(stderr, "{} error{} in {} scene file{}\n", errors.size(),
               errors.size() == 1 ? "" : "s", checked, checked == 1 ? "" : "s");
    return kExitBadInput;
  }
  fmt::print("{} scene file{} ok\n", checked, checked == 1 ? "" : "s");
  return kExitOk;
}

void PrintKinds(bool json) {
  const OrderedJson kinds = KindsJson(GameRegistry());
  if (json) {
    fmt::print("{}\n", kinds.dump(2));
    return;
  }
  for (const auto& k : kinds) {
    fmt::print("{}", k["kind"].get<std::string>());
    if (!k["doc"].get<std::string>().empty()) fmt::print("  — {}", k["doc"].get<std::string>());
    fmt::print("\n");
    for (const auto& f : k["fields"])
      fmt::print(
          "    {} {} = {}{}\n", f["type"].get<std::string>(), f["name"].get<std::string>(),
          f["default"].dump(),
          f["access"] == "tunable" ? "" : fmt::format("  ({})", f["access"].get<std::string>()));
    for (const auto& op : k["operations"]) fmt::print("    operation {}\n", op.get<std::string>());
  }
}

void AddRunOptions(CLI::App* cmd, RunOptions& o) {
  cmd->add_option("scenes", o.sceneDir, "Folder with scenelist.json and the scene files")
      ->capture_default_str();
  cmd->add_option("--start", o.start, "First scene, by name or build index (default: index 0)");
  cmd->add_option("--frames", o.frames, "Number of frames to run (default: until quit)")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--fps", o.fps, "Fixed frame rate of the run")->capture_default_str();
  cmd->add_option("--input", o.input, "Input timeline file (JSON)")->check(CLI::ExistingFile);
  cmd->add_option("--prefs", o.prefs, "Preferences store (default: in the user's data folder)");
  cmd->add_option("--log-format", o.logFormat, "Engine log format")
      ->check(CLI::IsMember({"text", "jsonl"}))
      ->capture_default_str();
  cmd->add_option("--dump", o.dump, "Print a JSON snapshot at the end of these frames (1,72,...)");
  cmd->add_option("--headset", o.headset, "Simulated headset")
      ->check(CLI::IsMember({"go", "rift", "none"}));
  cmd->add_flag("--fail-on-error", o.failOnError, "Exit with 1 if the game logged an error");
  cmd->add_flag("--log-activity", o.logActivity,
                "Log each activation, deactivation, enable, disable and destroy");
  cmd->add_option("--seed", o.seed, "Seed of the game's random numbers")->capture_default_str();
  cmd->add_option("--audio", o.audio, "Audio backend: openal, wave:PATH (render to a WAV) or none")
      ->check([](const std::string& v) {
        return v == "openal" || v == "none" || (v.rfind("wave:", 0) == 0 && v.size() > 5)
                   ? std::string()
                   : "expected openal, wave:PATH or none, got \"" + v + "\"";
      })
      ->capture_default_str();
  cmd->add_flag("--log-audio", o.logAudio, "Write every start and stop of a sound to the log");
  cmd->add_option("--screenshot", o.screenshot,
                  "Render these frames offscreen to PNG files (FRAME:FILE.png,...)");
  cmd->add_option("--size", o.size,
                  "Window or screenshot size WIDTHxHEIGHT (play 1280x720, run 320x240)");
  cmd->add_flag("--debug-draw", o.debugDraw, "Draw debug lines");
  cmd->add_flag("--fullscreen", o.fullscreen, "play: fullscreen window");
  cmd->add_flag("--no-vsync", o.noVsync, "play: do not wait for the display's refresh");
  cmd->add_option("--record", o.record, "play: write the session's input as an input timeline");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"eva: a game runtime. Runs scenes headless, checks scene files."};
  app.require_subcommand(1);
  RunOptions runOptions;
  CLI::App* run = app.add_subcommand("run", "Run scenes headless and print the engine log");
  AddRunOptions(run, runOptions);
  RunOptions playOptions;
  CLI::App* play = app.add_subcommand("play", "Play in a window (headless when there is none)");
  AddRunOptions(play, playOptions);
  std::vector<std::string> checkPaths;
  CLI::App* check = app.add_subcommand("check", "Validate scene folders or scene files");
  check->add_option("paths", checkPaths, "Scene folders (with scenelist.json) or files")
      ->required();
  bool kindsJson = false;
  CLI::App* kinds = app.add_subcommand("kinds", "List the component kinds with their fields");
  kinds->add_flag("--json", kindsJson, "Print as JSON");
  CLI::App* schema = app.add_subcommand("schema", "Print the JSON Schema of scene files");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitBadInput;
  }
  try {
    if (*run) return Run(runOptions, false);
    if (*play) return Run(playOptions, true);
    if (*check) return Check(checkPaths);
    if (*kinds) {
      PrintKinds(kindsJson);
      return kExitOk;
    }
    if (*schema) {
      fmt::print("{}\n", SceneSchema(GameRegistry()).dump(2));
      return kExitOk;
    }
  } catch (const std::exception& e) {
    fmt::print(stderr, "eva: {}\n", e.what());
    return kExitBadInput;
  }
  return kExitBadInput;
}
