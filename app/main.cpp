// The eva executable: run scenes headless, check scene files, list kinds, print the schema.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <CLI/CLI.hpp>

#include "app/Game.h"
#include "host/core/DataFile.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/input/Timeline.h"
#include "host/input/TimelinePlayer.h"
#include "host/input/TimelineRecorder.h"
#include "host/render/Desktop.h"
#include "host/render/RenderService.h"
#include "host/render/StatsOverlay.h"
#include "host/scene_io/SceneFile.h"
#include "host/xr/HeadsetRecorder.h"
#include "host/xr/OpenXrInfo.h"
#include "host/xr/SimulatedHeadset.h"

namespace fs = std::filesystem;
using namespace eva;

namespace {

// The exit codes are what scripts see. 1 is returned only with --fail-on-error; 2 covers bad
// options, unusable scenes, failed checks and exceptions; 3 means that output to stdout was lost.
constexpr int kExitOk = 0;
constexpr int kExitGameErrors = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitOutputFailed = 3;

struct RunOptions {
  std::string sceneDir = "scenes";
  std::string start;
  CLI::Option* startOption = nullptr;  // given, even empty?
  std::string frames;
  std::string fps = "72";
  std::string input;
  std::string prefs;
  std::string logFormat = "text";
  std::string dump;
  std::string headset;
  bool failOnError = false;
  bool logActivity = false;
  std::string seed = "1";
  std::string audio = "openal";
  bool logAudio = false;
  std::string screenshot;  // FRAME:FILE.png[,FRAME:FILE.png...]
  std::string size;        // WIDTHxHEIGHT
  bool fullscreen = false;
  bool noVsync = false;
  bool debugDraw = false;
  std::string record;
  std::string stats;       // --stats FILE: frame timings, one JSON line per frame
  std::string untilScene;  // --until-scene NAME: end the run once this scene is loaded
};

// A decimal integer in [0, max]: digits only (no sign, spaces, exponent or "0x").
std::optional<long long> ParseDecimal(std::string_view text, long long max) {
  // The digit test comes first because from_chars alone would accept a leading minus sign.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  long long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A number too large for long long sets ec, so overflow is refused, not clamped. With max 100,
  // "100" passes and "101" does not.
  if (ec != std::errc() || end != text.data() + text.size() || v > max) return std::nullopt;
  return v;
}

// The shots of --screenshot: "72:a.png,144:b.png" -> {72: [a.png], 144: [b.png]}. Frames are
// decimal from 1; every item needs a frame and a file.
std::optional<std::map<long long, std::vector<std::string>>> ParseScreenshots(
    std::string_view text) {
  std::map<long long, std::vector<std::string>> shots;
  for (std::size_t begin = 0;;) {
    // find gives npos for the last item, and min turns that into the end of the text, which is
    // also the loop's exit test. After a trailing comma, as in "72:a.png,", one more empty item is
    // read and refused for want of a colon.
    const std::size_t comma = std::min(text.find(',', begin), text.size());
    const std::string_view item = text.substr(begin, comma - begin);
    // Only the first colon splits, so a file name may contain colons; it cannot contain a comma.
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos || colon + 1 == item.size()) return std::nullopt;
    const auto frame = ParseDecimal(item.substr(0, colon), std::numeric_limits<long long>::max());
    if (!frame || *frame < 1) return std::nullopt;
    // A frame named twice keeps both files, in the order given.
    shots[*frame].emplace_back(item.substr(colon + 1));
    if (comma == text.size()) break;
    begin = comma + 1;
  }
  return shots;
}

// WIDTHxHEIGHT, each decimal from 1 to 16384.
std::optional<std::pair<int, int>> ParseSize(std::string_view text) {
  constexpr long long kMaxSide = 16384;
  // Splits at the first x: "1280x720" gives 1280 and 720. A second x lands in the height and fails
  // the digit test, and a missing side is an empty string, which fails too.
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = ParseDecimal(text.substr(0, x), kMaxSide);
  const auto h = ParseDecimal(text.substr(x + 1), kMaxSide);
  if (!w || !h || *w < 1 || *h < 1) return std::nullopt;
  return std::pair{static_cast<int>(*w), static_cast<int>(*h)};
}

// A decimal number: digits with an optional fraction ("72", "59.94"); no sign, spaces, exponent
// or "0x".
std::optional<double> ParseDecimalNumber(std::string_view text) {
  // Without a dot, substr(0, npos) is the whole text, and the "0" below stands in for the fraction
  // so that the check passes. With a dot both sides need digits: ".5", "5." and "1.2.3" are
  // refused.
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "0" : text.substr(dot + 1);
  const auto digits = [](std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(whole) || !digits(fraction)) return std::nullopt;
  double v = 0;
  // Parses the original text, not the two pieces. from_chars ignores the locale, so the decimal
  // point is a dot on every machine.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The frames of --dump: "3", "1,72,144", "0-300", "all", or a mix ("0,10-20").
class FrameSet {
 public:
  // One bad item refuses the whole text, and so does an empty item, because ParseDecimal rejects
  // empty input. "all" may stand beside ranges: the ranges are kept for Last(), while Contains()
  // answers true for every frame.
  static std::optional<FrameSet> Parse(std::string_view text) {
    FrameSet set;
    for (std::size_t begin = 0;;) {
      const std::size_t comma = std::min(text.find(',', begin), text.size());
      const std::string_view item = text.substr(begin, comma - begin);
      if (item == "all") {
        set.m_all = true;
      } else {
        // Without a dash the whole item is the low end and hi copies it, so "72" becomes the range
        // 72 to 72. "10-" fails on its empty high end, "20-10" on the order.
        const std::size_t dash = item.find('-');
        const auto lo = ParseDecimal(item.substr(0, dash), kMaxFrame);
        const auto hi =
            dash == std::string_view::npos ? lo : ParseDecimal(item.substr(dash + 1), kMaxFrame);
        if (!lo || !hi || *hi < *lo) return std::nullopt;
        set.m_ranges.emplace_back(*lo, *hi);
      }
      if (comma == text.size()) break;
      begin = comma + 1;
    }
    // Sorted and merged, so that one look-up answers whether a frame is in the set.
    std::sort(set.m_ranges.begin(), set.m_ranges.end());
    std::vector<std::pair<long long, long long>> merged;
    for (const auto& r : set.m_ranges) {
      // Joins ranges that overlap or touch: "4-6,0-3,10" becomes 0-6 and 10-10. The 1 is taken
      // from first, which is at least 0, and not added to second, which may be the largest long
      // long and would overflow.
      if (!merged.empty() && r.first - 1 <= merged.back().second)
        merged.back().second = std::max(merged.back().second, r.second);
      else
        merged.push_back(r);
    }
    set.m_ranges = std::move(merged);
    return set;
  }
  bool Contains(long long frame) const {
    if (m_all) return true;
    // Pairing the frame with the largest possible end finds the first range that starts after the
    // frame, so the one before it is the only candidate. With 0-6 and 10-10, frame 5 lands on
    // 10-10 and steps back to 0-6, which holds it; frame 8 steps back to the same range and fails.
    // This relies on Parse having sorted and merged the ranges.
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(),
                               std::pair{frame, std::numeric_limits<long long>::max()});
    return it != m_ranges.begin() && std::prev(it)->second >= frame;
  }
  // The last frame named (the end of the highest range); -1 for "all" alone.
  long long Last() const {
    // The -1 lets "all" pass Run's check against --frames, since it can never be past the end.
    long long last = -1;
    for (const auto& r : m_ranges) last = std::max(last, r.second);
    return last;
  }

  static constexpr long long kMaxFrame = std::numeric_limits<long long>::max();

 private:
  bool m_all = false;
  std::vector<std::pair<long long, long long>> m_ranges;
};

// --- signals ----------------------------------------------------------------------------------
// SIGTERM, SIGINT and SIGHUP end a run cleanly: the first is noted, the run ends after the frame
// that is under way, the log is written out, the services close (the engine's teardown: the
// preferences store, the audio device, the window, in that order) and eva exits with 128 + the
// signal's number. A second one exits at once (the log's lines written out first). The handlers
// make only async-signal-safe calls. Crash signals: EngineLog::InstallCrashHandlers.

// Atomic rather than volatile: the signal may be taken on any thread (the mixer's, SDL's).
std::atomic<int> g_stopSignal = 0;
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int sig) {
  if (g_stopSignal.exchange(sig) != 0) {
    EngineLog::WriteAllFromSignal();
    _exit(128 + sig);
  }
}

// Before the services start, so that SDL leaves SIGINT and SIGTERM to these.
void InstallStopHandlers() {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    action.sa_flags = SA_RESTART;  // a write to a slow reader goes on; the frame loop polls
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

std::string_view SignalName(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

// Why `path` cannot take `what` (the sound of --audio wave:PATH, the timings of --stats), or
// nullopt: it must be a regular file (made if missing) that can be written. Checked before the
// run: opening a FIFO for writing would wait for a reader.
std::optional<std::string> WriteTargetProblem(const std::string& path, std::string_view what) {
  if (auto kind = NonRegularKind(path))
    return fmt::format("\"{}\" is {}, not a file to write {} to", path, *kind, what);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return fmt::format("cannot write \"{}\" ({})", path, std::strerror(errno));
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return fmt::format("\"{}\" is not a regular file", path);
  return std::nullopt;
}

// Writes to stdout; whether it arrived is checked once at exit (the stream's error flag).
void Out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Writes one line to stdout and flushes it; false (with `why`) when it could not be written.
bool WriteLine(const std::string& text, std::string& why) {
  // Cleared so that an old error is not reported as the reason for this failure.
  errno = 0;
  // The flush is part of the test: stdout is buffered, so a full disk may show only when the
  // buffer is written out.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
      std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0) {
    why = errno != 0 ? std::strerror(errno) : "write error";
    return false;
  }
  return true;
}

int Run(const RunOptions& o, bool windowed) {
  const Registry& registry = GameRegistry();
  long long frames = -1;
  if (!o.frames.empty()) {
    const auto n = ParseDecimal(o.frames, FrameSet::kMaxFrame);
    if (!n) {
      fmt::print(stderr, "eva: --frames expects a whole number of frames (0 or more), got \"{}\"\n",
                 Excerpt(o.frames));
      return kExitBadInput;
    }
    frames = *n;
  }
  const auto seed = ParseDecimal(o.seed, std::numeric_limits<unsigned>::max());
  if (!seed) {
    fmt::print(stderr, "eva: --seed expects a whole number from 0 to {}, got \"{}\"\n",
               std::numeric_limits<unsigned>::max(), Excerpt(o.seed));
    return kExitBadInput;
  }
  std::optional<FrameSet> dumpFrames;
  if (!o.dump.empty()) {
    dumpFrames = FrameSet::Parse(o.dump);
    if (!dumpFrames) {
      fmt::print(stderr,
                 "eva: --dump expects frame numbers or ranges (10-20) separated by commas, or "
                 "all, got \"{}\"\n",
                 Excerpt(o.dump));
      return kExitBadInput;
    }
    if (frames >= 0 && dumpFrames->Last() > frames) {
      fmt::print(stderr, "eva: --dump: frame {} is past the end of the run (--frames {})\n",
                 dumpFrames->Last(), frames);
      return kExitBadInput;
    }
  }
  const auto fps = ParseDecimalNumber(o.fps);
  if (!fps || !(*fps > 0.0 && *fps <= 10000.0)) {
    fmt::print(stderr,
               "eva: --fps expects a number in (0, 10000] such as 72 or 59.94, got \"{}\"\n",
               Excerpt(o.fps));
    return kExitBadInput;
  }
  std::map<long long, std::vector<std::string>> screenshots;
  if (!o.screenshot.empty()) {
    auto shots = ParseScreenshots(o.screenshot);
    if (!shots) {
      fmt::print(stderr,
                 "eva: --screenshot expects FRAME:FILE.png items separated by commas (frames "
                 "from 1), got \"{}\"\n",
                 Excerpt(o.screenshot));
      return kExitBadInput;
    }
    screenshots = std::move(*shots);
  }
  int width = windowed ? 1280 : 320, height = windowed ? 720 : 240;
  if (!o.size.empty()) {
    const auto size = ParseSize(o.size);
    if (!size) {
      fmt::print(stderr, "eva: --size expects WIDTHxHEIGHT (1 to 16384 each), got \"{}\"\n",
                 Excerpt(o.size));
      return kExitBadInput;
    }
    std::tie(width, height) = *size;
  }
  if (!o.prefs.empty()) {
    if (auto kind = NonRegularKind(o.prefs)) {
      fmt::print(stderr, "eva: --prefs: {} is {}, not a preferences store file\n", o.prefs, *kind);
      return kExitBadInput;
    }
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
  if (o.startOption != nullptr && o.startOption->count() > 0) {
    if (o.start.empty()) {
      fmt::print(stderr, "eva: --start expects a scene name or build index, got \"\"\n");
      return kExitBadInput;
    }
    startIndex = scenes->IndexOf(o.start);
    if (startIndex < 0) {
      const auto index = ParseDecimal(o.start, scenes->Count() - 1);
      startIndex = index ? static_cast<int>(*index) : -1;
    }
    if (startIndex < 0) {
      fmt::print(stderr, "eva: --start: no scene \"{}\" in {}/scenelist.json\n", Excerpt(o.start),
                 o.sceneDir);
      return kExitBadInput;
    }
  }

  if (!o.untilScene.empty() && scenes->IndexOf(o.untilScene) < 0) {
    fmt::print(stderr, "eva: --until-scene: no scene \"{}\" in {}/scenelist.json\n",
               Excerpt(o.untilScene), o.sceneDir);
    return kExitBadInput;
  }

  if (o.audio.starts_with("wave:")) {
    if (auto problem = WriteTargetProblem(o.audio.substr(5), "the sound")) {
      fmt::print(stderr, "eva: --audio: {}\n", *problem);
      return kExitBadInput;
    }
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> statsFile(nullptr, &std::fclose);
  if (!o.stats.empty()) {
    if (auto problem = WriteTargetProblem(o.stats, "the frame timings")) {
      fmt::print(stderr, "eva: --stats: {}\n", *problem);
      return kExitBadInput;
    }
    statsFile.reset(std::fopen(o.stats.c_str(), "w"));
    if (!statsFile) {
      fmt::print(stderr, "eva: --stats: cannot write \"{}\" ({})\n", o.stats, std::strerror(errno));
      return kExitBadInput;
    }
  }

  InstallStopHandlers();
  EngineOptions engineOptions;
  engineOptions.randomSeed = static_cast<unsigned>(*seed);
  engineOptions.logActivity = o.logActivity;
  Engine engine(registry, engineOptions);
  engine.Log().SetStream(stderr, o.logFormat == "jsonl" ? LogFormat::Jsonl : LogFormat::Text);
  engine.Log().SetCapture(false);  // the lines go to stderr only
  GameOptions game;
  game.prefsPath = o.prefs;
  game.audio = o.audio;
  game.logAudio = o.logAudio;
  // An OpenXR headset renders on the window's GL context, so `run` opens one too (under Xvfb in
  // tests); the steps stay as fast as the runtime lets them.
  game.render = windowed || o.headset == "openxr" ? "window"
                : screenshots.empty()             ? "null"
                                                  : "offscreen";
  game.width = width;
  game.height = height;
  game.fullscreen = o.fullscreen;
  game.vsync = !o.noVsync;
  game.debugDraw = o.debugDraw;
  game.assetRoot = o.sceneDir;
  game.headset = !o.headset.empty()              ? o.headset
                 : timeline && timeline->headset ? *timeline->headset
                                                 : "none";
  game.desktopStandIn = !timeline || timeline->desktopStandIn;
  InstallServices(engine, game);
  if (timeline) PlayTimeline(engine, std::move(*timeline));
  // --record: the window's input (play) and a real headset's head, hands and controllers, in one
  // timeline that the simulated headset replays.
  TimelineRecorder recorder(o.record);
  if (recorder.On() &&
      dynamic_cast<SimulatedHeadset*>(engine.FindService<HeadsetRuntime>()) == nullptr)
    engine.AddService(std::make_unique<HeadsetRecorder>(engine, recorder));
  engine.SetSceneSource(scenes.get());
  // A snapshot that cannot be written (stdout closed, the disk full) ends the run: what the
  // caller asked for is lost, so the exit code says so.
  bool outputFailed = false;
  const auto dump = [&] {
    if (!dumpFrames || outputFailed || !dumpFrames->Contains(engine.GetTime().FrameCount())) return;
    std::string why;
    if (!WriteLine(SceneSnapshot(engine).dump(), why)) {
      engine.Log().Error("cannot write the snapshot of frame {} to stdout: {}",
                         engine.GetTime().FrameCount(), why);
      outputFailed = true;
    }
  };
  // The frame timings of --stats, one line per frame; a line that cannot be written ends the
  // run, as a snapshot does.
  FrameTimer* timer = statsFile ? &engine.EnableFrameTimings() : nullptr;
  const auto writeStats = [&] {
    if (timer == nullptr || outputFailed) return;
    const std::string line =
        StatsLine(timer->Last(), engine.ActiveSceneName(), CountFrame(engine)) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), statsFile.get()) != line.size()) {
      engine.Log().Error("cannot write the frame timings of frame {} to {}: {}",
                         engine.GetTime().FrameCount(), o.stats, std::strerror(errno));
      outputFailed = true;
    }
  };
  engine.onFrameEnd = [&] {
    writeStats();
    dump();
  };
  RenderService* render = engine.FindService<RenderService>();
  if (!screenshots.empty() && render->Backend().Name() == "null") {
    fmt::print(stderr, "eva: --screenshot: no offscreen renderer on this machine (see the log)\n");
    return kExitBadInput;
  }
  // The first scene's load is frame 0 of the timings: all of it in the load phase.
  if (timer != nullptr) timer->Begin(0);
  if (!engine.LoadNow(startIndex)) return kExitBadInput;
  if (timer != nullptr) {
    timer->Mark(FramePhase::Load);
    timer->End();
  }
  writeStats();
  dump();
  engine.Log().EndFrame();  // the lines of the load
  // A stop signal ends the run after the frame under way; the line says why it ended.
  auto stopped = [&engine, noted = false]() mutable {
    if (g_stopSignal == 0) return false;
    if (!noted) engine.Log().Info("{} received: ending the run", SignalName(g_stopSignal));
    noted = true;
    return true;
  };
  bool played = true;  // false: the recording of `play` could not be written
  if (windowed && render->Backend().Name() == "null")
    engine.Log().Info("no window: running headless");
  if (windowed && render->Backend().Name() != "null") {
    PlayOptions play;
    play.recorder = &recorder;
    play.fps = *fps;
    play.frames = frames;
    play.stopRequested = stopped;
    played = PlayInWindow(engine, play);
  } else {
    const double dt = 1.0 / *fps;
    // `play` keeps to the wall clock, so what it plays is heard at its pace; `run` steps as fast
    // as it can.
    const auto start = std::chrono::steady_clock::now();
    for (long long frame = 0; !outputFailed && !stopped() && (frames < 0 || frame < frames);
         ++frame) {
      if (auto it = screenshots.find(frame + 1); it != screenshots.end())
        for (const std::string& file : it->second) render->RequestScreenshot(file);
      const std::uint64_t loads = engine.SceneLoadCount();
      engine.Step(dt);
      if (engine.QuitRequested()) break;
      if (!o.untilScene.empty() && engine.SceneLoadCount() != loads &&
          engine.ActiveSceneName() == o.untilScene)
        break;
      if (windowed)
        std::this_thread::sleep_until(start + std::chrono::duration<double>(dt * (frame + 1)));
    }
  }
  engine.EndRun();
  if (!recorder.Write(engine.GetTime().FrameCount())) {
    engine.Log().Error("--record {}: the input timeline could not be written", o.record);
    played = false;
  }
  if (statsFile && std::fflush(statsFile.get()) != 0 && !outputFailed) {
    engine.Log().Error("cannot write the frame timings to {}: {}", o.stats, std::strerror(errno));
    outputFailed = true;
  }
  engine.Log().Flush();  // repeat summaries of the last frames
  engine.Log().Info("Run ended after {} frames", engine.GetTime().FrameCount());
  if (g_stopSignal != 0) return 128 + g_stopSignal;
  if (!played) return kExitBadInput;
  if (outputFailed) return kExitOutputFailed;
  if (o.failOnError && engine.Log().ErrorCount() > 0) return kExitGameErrors;
  return kExitOk;
}

// Gathers the errors of all paths before printing, so one bad file does not hide the rest. The
// result depends on the error list alone.
int Check(const std::vector<std::string>& paths) {
  const Registry& registry = GameRegistry();
  std::vector<SceneError> errors;
  int checked = 0;
  for (const std::string& p : paths) {
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as not a directory
    // and is handled as a file.
    if (fs::is_directory(p, ec)) {
      auto scenes = DirectorySceneSource::Open(registry, p, errors);
      // The reasons are collected in `errors`. Such a folder adds nothing to `checked`, so the
      // summary can name errors in 0 scene files.
      if (!scenes) continue;
      for (int i = 0; i < scenes->Count(); ++i) {
        ParseSceneFile(registry, scenes->FileAt(i), p, errors);
        ++checked;
      }
    } else {
      const fs::path file(p);
      // A bare name such as "level.json" has an empty parent path, so the current folder stands in
      // for it.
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
  Out(fmt::format("{} scene file{} ok\n", checked, checked == 1 ? "" : "s"));
  return kExitOk;
}

// Both forms come from the same JSON value, so the text list cannot disagree with --json. The text
// form is a shortened view: an empty doc is left out, and a field's access is shown only when it
// is not "tunable".
void PrintKinds(bool json) {
  const OrderedJson kinds = KindsJson(GameRegistry());
  if (json) {
    Out(fmt::format("{}\n", kinds.dump(2)));
    return;
  }
  for (const auto& k : kinds) {
    Out(k["kind"].get<std::string>());
    if (!k["doc"].get<std::string>().empty())
      Out(fmt::format("  — {}", k["doc"].get<std::string>()));
    Out("\n");
    for (const auto& f : k["fields"])
      Out(fmt::format(
          "    {} {} = {}{}\n", f["type"].get<std::string>(), f["name"].get<std::string>(),
          f["default"].dump(),
          f["access"] == "tunable" ? "" : fmt::format("  ({})", f["access"].get<std::string>())));
    for (const auto& op : k["operations"]) {
      // Looked up with find because an operation may have no entry here; it is then printed by
      // name alone.
      const auto arg = k["operationArguments"].find(op.get<std::string>());
      Out(fmt::format("    operation {}{}\n", op.get<std::string>(),
                      arg == k["operationArguments"].end()
                          ? ""
                          : fmt::format(" ({})", arg->get<std::string>())));
    }
  }
}

void AddRunOptions(CLI::App* cmd, RunOptions& o) {
  cmd->add_option("scenes", o.sceneDir, "Folder with scenelist.json and the scene files")
      ->capture_default_str();
  o.startOption =
      cmd->add_option("--start", o.start, "First scene, by name or build index (default: index 0)");
  cmd->add_option("--frames", o.frames, "Number of frames to run (default: until quit)");
  cmd->add_option("--fps", o.fps, "Fixed frame rate of the run")->capture_default_str();
  cmd->add_option("--input", o.input, "Input timeline file (JSON)")->check(CLI::ExistingFile);
  cmd->add_option("--prefs", o.prefs, "Preferences store (default: in the user's data folder)");
  cmd->add_option("--log-format", o.logFormat, "Engine log format")
      ->check(CLI::IsMember({"text", "jsonl"}))
      ->capture_default_str();
  cmd->add_option("--dump", o.dump,
                  "Print a JSON snapshot at the end of these frames (1,72 or 0-300 or all)");
  cmd->add_option("--headset", o.headset,
                  "Simulated headset (go, rift, none), or openxr: the OpenXR runtime's headset")
      ->check(CLI::IsMember({"go", "rift", "none", "openxr"}));
  cmd->add_option("--audio", o.audio, "Audio backend: openal, wave:PATH (render to a WAV) or none")
      ->check([](const std::string& v) {
        return v == "openal" || v == "none" || (v.rfind("wave:", 0) == 0 && v.size() > 5)
                   ? std::string()
                   : "expected openal, wave:PATH or none, got \"" + v + "\"";
      })
      ->capture_default_str();
  cmd->add_flag("--log-audio", o.logAudio, "Write every start and stop of a sound to the log");
  cmd->add_flag("--fail-on-error", o.failOnError, "Exit with 1 if the game logged an error");
  cmd->add_flag("--log-activity", o.logActivity,
                "Log each activation, deactivation, enable, disable and destroy");
  cmd->add_option("--seed", o.seed, "Seed of the game's random numbers")->capture_default_str();
  cmd->add_option("--screenshot", o.screenshot,
                  "Render these frames offscreen to PNG files (FRAME:FILE.png,...)");
  cmd->add_option("--size", o.size,
                  "Window or screenshot size WIDTHxHEIGHT (play 1280x720, run 320x240)");
  cmd->add_flag("--debug-draw", o.debugDraw, "Draw debug lines");
  cmd->add_flag("--fullscreen", o.fullscreen, "play: fullscreen window");
  cmd->add_flag("--no-vsync", o.noVsync, "play: do not wait for the display's refresh");
  cmd->add_option(
      "--record", o.record,
      "Write the session's input (the window's, a real headset's) as an input timeline");
  cmd->add_option("--stats", o.stats, "Write each frame's timings by phase to FILE (JSON lines)");
  cmd->add_option("--until-scene", o.untilScene,
                  "End the run after the frame that loads this scene");
}

}  // namespace

int main(int argc, char** argv) {
  EngineLog::InstallCrashHandlers();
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
  CLI::App* xrInfo =
      app.add_subcommand("xr-info", "Print what the OpenXR runtime offers (or that there is none)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitBadInput;
  }
  int code = kExitBadInput;
  try {
    if (*run) code = Run(runOptions, false);
    if (*play) code = Run(playOptions, true);
    if (*check) code = Check(checkPaths);
    if (*kinds) {
      PrintKinds(kindsJson);
      code = kExitOk;
    }
    if (*schema) {
      Out(fmt::format("{}\n", SceneSchema(GameRegistry()).dump(2)));
      code = kExitOk;
    }
    if (*xrInfo) {
      const OpenXrInfo info = QueryOpenXr();
      if (info.available) {
        Out(FormatOpenXrInfo(info));
        code = kExitOk;
      } else {
        fmt::print(stderr, "{}", FormatOpenXrInfo(info));
        code = kExitGameErrors;
      }
    }
  } catch (const std::exception& e) {
    fmt::print(stderr, "eva: {}\n", e.what());
    return std::ferror(stdout) != 0 ? kExitOutputFailed : kExitBadInput;
  }
  // Whatever went to stdout must have arrived: a full disk or a closed pipe is an error exit.
  errno = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && code != kExitOutputFailed) {
    fmt::print(stderr, "eva: cannot write to stdout: {}\n",
               errno != 0 ? std::strerror(errno) : "write error");
    return kExitOutputFailed;
  }
  return code;
}
