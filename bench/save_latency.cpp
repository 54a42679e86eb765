// Durable save latency: the game's SaveGame (set "Level", flush the store, log "Game saved!")
// against a bare SQLite durable commit (WAL, synchronous=FULL, one upsert per transaction) on the
// same disk, in the same run. The two are measured alternately in each iteration so that both
// see the same disk state; the reported time is the save's, and the counters give both medians
// and their ratio. Target: ratio <= 1.10.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "app/Game.h"
#include "host/scene_io/SceneFile.h"
#include "level_flow/Progress.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "eva-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Two scenes holding a saver: a save in each in turn writes a new value, as a save in play does
// (saving the value already stored costs SQLite no write at all).
class TwoScenes final : public eva::SceneSource {
 public:
  int Count() const override { return 2; }
  std::string NameAt(int index) const override { return index == 0 ? "A" : "B"; }
  int IndexOf(std::string_view name) const override {
    return name == "A" ? 0 : name == "B" ? 1 : -1;
  }
  std::function<void(eva::Engine&)> Prepare(int, std::string& error) override {
    std::vector<eva::SceneError> errors;
    auto scene = eva::ParseSceneText(
        eva::GameRegistry(),
        R"({"objects": [{"name": "Menu", "components": [{"kind": "Savegame"}]}]})", "Bench.json",
        ".", errors);
    if (!scene) {
      error = errors.empty() ? "parse failed" : errors.front().Text();
      return {};
    }
    return [scene](eva::Engine& engine) { eva::BuildScene(*scene, engine); };
  }
};

class BareStore {
 public:
  explicit BareStore(const fs::path& path) {
    sqlite3_open(path.c_str(), &m_db);
    sqlite3_exec(m_db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value NOT NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(m_db,
                       "INSERT INTO kv (key, value) VALUES (?1, ?2) "
                       "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                       -1, &m_upsert, nullptr);
  }
  ~BareStore() {
    sqlite3_finalize(m_upsert);
    sqlite3_close(m_db);
  }
  bool Commit(int value) {
    sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_text(m_upsert, 1, "Level", -1, SQLITE_STATIC);
    sqlite3_bind_int(m_upsert, 2, value);
    const bool ok = sqlite3_step(m_upsert) == SQLITE_DONE;
    sqlite3_reset(m_upsert);
    return sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
  }

 private:
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_upsert = nullptr;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_DurableSaveVsBareCommit(benchmark::State& state) {
  const fs::path dir = MakeTempDir();
  {
    BareStore bare(dir / "bare.sqlite");
    TwoScenes scenes;
    eva::Engine engine(eva::GameRegistry());
    engine.Log().SetCaptureLimit(0);
    eva::GameOptions options;
    options.prefsPath = dir / "prefs.sqlite";
    eva::InstallServices(engine, options);
    engine.SetSceneSource(&scenes);
    const auto saverIn = [&](int index) -> eva::Savegame* {
      if (!engine.LoadNow(index)) return nullptr;
      return engine.GetWorld().FindByPath("/Menu")->Find<eva::Savegame>();
    };
    // The first commit of each pays for creating the WAL: not what a save in play costs.
    bare.Commit(1);
    if (eva::Savegame* saver = saverIn(1)) saver->SaveGame();

    std::vector<double> saves, commits;
    int i = 0;
    for (auto _ : state) {
      const int index = i % 2;
      state.PauseTiming();
      eva::Savegame* saver = saverIn(index);
      state.ResumeTiming();
      if (saver == nullptr) {
        state.SkipWithError("cannot build the bench scene");
        break;
      }
      double save = 0.0, commit = 0.0;
      // Alternate which goes first, so neither always follows the other's sync.
      for (int k = 0; k < 2; ++k) {
        const bool saveNow = (k == 0) == (index == 0);
        const auto t0 = Clock::now();
        if (saveNow)
          saver->SaveGame();
        else if (!bare.Commit(index))
          state.SkipWithError("bare commit failed");
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        (saveNow ? save : commit) = us;
      }
      saves.push_back(save);
      commits.push_back(commit);
      state.SetIterationTime(save * 1e-6);
      ++i;
    }
    if (engine.Log().ErrorCount() != 0) state.SkipWithError("a save failed");
    const double saveMedian = Median(saves), commitMedian = Median(commits);
    state.counters["save_median_us"] = saveMedian;
    state.counters["bare_commit_median_us"] = commitMedian;
    state.counters["ratio"] = commitMedian > 0.0 ? saveMedian / commitMedian : 0.0;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

BENCHMARK(BM_DurableSaveVsBareCommit)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
