// The SQLite preferences store on its own: values and keys round-trip through the file, pending
// changes are kept at close, damaged files are moved aside and never lost, and files it cannot
// use are left untouched while the game runs on from memory.
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "SqliteProbe.h"
#include "host/core/Log.h"
#include "host/prefs/SqlitePreferences.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

fs::path WithSuffix(fs::path p, std::string_view suffix) {
  p += suffix;
  return p;
}

TEST(PrefsStore, ValuesAndAwkwardKeysRoundTripThroughTheFile) {
  TempDir dir;
  const fs::path path = dir / "prefs.sqlite";
  struct Row {
    std::string key;
    std::int32_t value;
  };
  const std::vector<Row> rows = {
      {"Level", 4},
      {"Level'; DROP TABLE prefs; --", 1},
      {"\"quoted\" and 'single'", std::numeric_limits<std::int32_t>::min()},
      {"100%_like", std::numeric_limits<std::int32_t>::max()},
      {"", -7},
      {std::string("nul\0inside", 10), 9},
      {"Ünïcode ключ", 12},
  };
  {
    EngineLog log;
    SqlitePreferences prefs(path, log);
    ASSERT_TRUE(prefs.OnDisk());
    EXPECT_EQ(prefs.GetInt("Level"), 0);  // never written
    EXPECT_EQ(prefs.GetInt("Level", 7), 7);
    EXPECT_FALSE(prefs.HasKey("Level"));
    for (const Row& r : rows) prefs.SetInt(r.key, r.value);
    EXPECT_EQ(prefs.GetInt("Level"), 4);  // seen before the flush
    EXPECT_TRUE(prefs.Flush());
    EXPECT_EQ(log.WarningCount() + log.ErrorCount(), 0u);
  }
  EngineLog log;
  SqlitePreferences again(path, log);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_TRUE(again.HasKey(r.key));
    EXPECT_EQ(again.GetInt(r.key, 12345), r.value);
  }
  EXPECT_FALSE(again.HasKey("nul"));
  EXPECT_EQ(ReadStoredInt(path, "Level"), 4);
  EXPECT_EQ(log.WarningCount() + log.ErrorCount(), 0u);
}

TEST(PrefsStore, ChangesNotYetFlushedAreWrittenWhenTheStoreCloses) {
  TempDir dir;
  {
    EngineLog log;
    SqlitePreferences prefs(dir / "prefs.sqlite", log);
    prefs.SetInt("Level", 6);
  }
  EXPECT_EQ(ReadStoredInt(dir / "prefs.sqlite", "Level"), 6);
}

// A flush that failed ("database is locked") leaves the changes pending; when a later flush, or
// the one at close, does write them, the log says so instead of leaving the failure standing.
TEST(PrefsStore, ASaveThatLandsAfterAFailureIsLogged) {
  TempDir dir;
  const fs::path path = dir / "prefs.sqlite";
  EngineLog log;
  {
    SqlitePreferences prefs(path, log, SqlitePrefsOptions{50});
    ASSERT_TRUE(prefs.OnDisk());
    {
      SqliteConnection other(path);
      ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), 0);
      prefs.SetInt("Level", 4);
      EXPECT_FALSE(prefs.Flush());
      EXPECT_EQ(log.CountContaining(LogLevel::Error, "database is locked"), 1u);
      ASSERT_EQ(other.Exec("ROLLBACK"), 0);
    }
  }
  EXPECT_EQ(ReadStoredInt(path, "Level"), 4);
  EXPECT_EQ(log.CountContaining(LogLevel::Info, "after the earlier failure"), 1u);

  // Changes first written by the flush at close are logged too.
  EngineLog quiet;
  {
    SqlitePreferences prefs(path, quiet);
    prefs.SetInt("Level", 5);
  }
  EXPECT_EQ(ReadStoredInt(path, "Level"), 5);
  EXPECT_EQ(quiet.CountContaining(LogLevel::Info, "saved to"), 1u);
}

TEST(PrefsStore, TwoStoresOnOneFileSeeEachOthersFlushes) {
  TempDir dir;
  EngineLog log;
  SqlitePreferences a(dir / "prefs.sqlite", log), b(dir / "prefs.sqlite", log);
  a.SetInt("Level", 1);
  ASSERT_TRUE(a.Flush());
  EXPECT_EQ(b.GetInt("Level"), 1);
  b.SetInt("Level", 2);
  ASSERT_TRUE(b.Flush());
  EXPECT_EQ(a.GetInt("Level"), 2);  // read from the file, not from a stale copy
}

TEST(PrefsStore, StoresOpenedAtOnceOnANewFileAllEndUpOnDisk) {
  // Games started together race to create the store and switch it to WAL. SQLite does not wait
  // for some of the locks involved (it answers "database is locked" at once), so a store that
  // gave up there would run from memory and lose that game's progress. Many rounds of several
  // openers released together lose the race often enough to show it.
  constexpr int kRounds = 30, kOpeners = 6;
  int inMemory = 0;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    std::vector<std::string> warnings(kOpeners);
    std::atomic<int> failed{0};
    for (int t = 0; t < kOpeners; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < kOpeners) std::this_thread::yield();
        EngineLog log;
        SqlitePreferences prefs(dir / "prefs.sqlite", log);
        if (!prefs.OnDisk()) ++failed;
        if (log.WarningCount() > 0)
          warnings[static_cast<std::size_t>(t)] = log.Lines().front().text;
      });
    }
    for (auto& t : threads) t.join();
    inMemory += failed.load();
    for (const std::string& w : warnings) EXPECT_EQ(w, "");
  }
  EXPECT_EQ(inMemory, 0);
}

// Ways a store file gets damaged: overwritten by something else, cut short, pages scribbled on.
struct Damage {
  const char* name;
  void (*apply)(const fs::path& path);
};

void MakeStoreWithRows(const fs::path& path) {
  EngineLog log;
  SqlitePreferences prefs(path, log);
  for (int i = 0; i < 400; ++i) prefs.SetInt("key number " + std::to_string(i), i);
  ASSERT_TRUE(prefs.Flush());
}

const Damage kDamages[] = {
    {"not a database",
     [](const fs::path& p) {
       std::string text;
       for (int i = 0; i < 200; ++i) text += "this is not a database\n";
       WriteFile(p, text);
     }},
    {"cut short",
     [](const fs::path& p) {
       MakeStoreWithRows(p);
       fs::resize_file(p, 4096 + 1000);
     }},
    {"pages overwritten",
     [](const fs::path& p) {
       MakeStoreWithRows(p);
       std::string bytes = ReadFile(p);
       ASSERT_GT(bytes.size(), 3u * 4096u);
       for (std::size_t i = 4096; i < 3 * 4096; ++i) bytes[i] = static_cast<char>(0xA5);
       WriteFile(p, bytes);
     }},
};

TEST(PrefsStore, ADamagedStoreIsKeptBesideItAndReplacedByAnEmptyOne) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    TempDir dir;
    const fs::path path = dir / "prefs.sqlite";
    damage.apply(path);
    const std::string damaged = ReadFile(path);
    for (int round = 1; round <= 2; ++round) {
      // Damaged again once the first replacement is closed: a second name, the first one kept.
      if (round == 2) WriteFile(path, damaged);
      EngineLog log;
      SqlitePreferences prefs(path, log);
      const fs::path kept = WithSuffix(path, ".damaged-" + std::to_string(round));
      ASSERT_EQ(log.WarningCount(), 1u);
      EXPECT_NE(log.Lines().front().text.find("is damaged"), std::string::npos);
      EXPECT_NE(log.Lines().front().text.find(kept.string()), std::string::npos)
          << log.Lines().front().text;
      EXPECT_EQ(prefs.MovedAside(), kept);
      EXPECT_EQ(ReadFile(kept), damaged);
      // The game goes on with an empty store that saves for real.
      EXPECT_TRUE(prefs.OnDisk());
      EXPECT_EQ(prefs.GetInt("key number 5", -1), -1);
      prefs.SetInt("Level", round);
      EXPECT_TRUE(prefs.Flush());
      EXPECT_EQ(ReadStoredInt(path, "Level"), round);
      EXPECT_TRUE(IntegrityOk(path));
    }
    EXPECT_EQ(ReadFile(WithSuffix(path, ".damaged-1")), damaged);
  }
}

TEST(PrefsStore, AStoreThatCannotBeOpenedIsLeftAloneAndTheGameRunsFromMemory) {
  struct Row {
    const char* name;
    fs::path (*make)(const TempDir& dir);  // returns the store path
    const char* warning;
  };
  const Row rows[] = {
      {"a folder in its place",
       [](const TempDir& d) {
         fs::create_directory(d / "prefs.sqlite");
         return d / "prefs.sqlite";
       },
       "cannot open the preferences store"},
      {"a file where its folder should be",
       [](const TempDir& d) {
         WriteFile(d / "data", "a file");
         return d / "data" / "prefs.sqlite";
       },
       "cannot open the preferences store"},
      {"another program's database",
       [](const TempDir& d) {
         const fs::path p = d / "other.db";
         {
           WriteFile(p, "");
           SqliteConnection c(p);
           EXPECT_EQ(c.Exec("CREATE TABLE prefs (id INTEGER, name TEXT);"
                            "INSERT INTO prefs VALUES (1, 'theirs')"),
                     0);
         }
         return p;
       },
       "another program's database"},
      {"a FIFO in its place",
       [](const TempDir& d) {
         EXPECT_EQ(mkfifo((d / "prefs.sqlite").c_str(), 0600), 0);
         return d / "prefs.sqlite";
       },
       "not a regular file"},
      {"no folder at all", [](const TempDir&) { return fs::path(); },
       "no folder for the preferences store"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path path = row.make(dir);
    const bool isFile = !path.empty() && fs::is_regular_file(path);
    const std::string before = isFile ? ReadFile(path) : "";
    EngineLog log;
    {
      SqlitePreferences prefs(path, log);
      ASSERT_EQ(log.WarningCount(), 1u);
      EXPECT_NE(log.Lines().front().text.find(row.warning), std::string::npos)
          << log.Lines().front().text;
      EXPECT_FALSE(prefs.OnDisk());
      prefs.SetInt("Level", 3);
      EXPECT_EQ(prefs.GetInt("Level"), 3);
      EXPECT_FALSE(prefs.Flush());
      EXPECT_EQ(log.ErrorCount(), 1u);
    }
    if (isFile) {
      EXPECT_EQ(ReadFile(path), before);
    }
    if (!path.empty() && fs::is_directory(path)) {
      EXPECT_TRUE(fs::is_empty(path));
    }
    // Nothing is made beside a store that is not a file (SQLite's journal, "-journal").
    if (!path.empty() && fs::is_fifo(path)) {
      EXPECT_FALSE(fs::exists(WithSuffix(path, "-journal")));
      EXPECT_FALSE(fs::exists(WithSuffix(path, "-wal")));
    }
  }
}

TEST(PrefsStore, AValueThatIsNotA32BitIntegerReadsAsMissingWithAWarning) {
  TempDir dir;
  const fs::path path = dir / "prefs.sqlite";
  {
    EngineLog log;
    SqlitePreferences prefs(path, log);
  }
  WriteRawValue(path, "Level", "'abc'");
  WriteRawValue(path, "Big", "1099511627776");
  WriteRawValue(path, "Half", "2.5");
  EngineLog log;
  SqlitePreferences prefs(path, log);
  EXPECT_EQ(prefs.GetInt("Level"), 0);
  EXPECT_EQ(prefs.GetInt("Big", 5), 5);
  EXPECT_EQ(prefs.GetInt("Half", 5), 5);
  ASSERT_EQ(log.WarningCount(), 3u);
  EXPECT_NE(log.Lines()[0].text.find("the text \"abc\" under \"Level\""), std::string::npos)
      << log.Lines()[0].text;
  // Saving over it repairs the key.
  prefs.SetInt("Level", 2);
  ASSERT_TRUE(prefs.Flush());
  EXPECT_EQ(ReadStoredInt(path, "Level"), 2);
}

TEST(PrefsStore, TheDefaultLocationFollowsTheEnvironment) {
  const char* names[] = {"EVA_PREFS_DIR", "XDG_DATA_HOME", "HOME"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i)
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  struct Row {
    const char* eva;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Row rows[] = {
      {"/e", "/x", "/h", "/e/prefs.sqlite"},
      {nullptr, "/x", "/h", "/x/eva/prefs.sqlite"},
      {"", "relative/path", "/h", "/h/.local/share/eva/prefs.sqlite"},
      {nullptr, nullptr, "/h", "/h/.local/share/eva/prefs.sqlite"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Row& r : rows) {
    const char* values[] = {r.eva, r.xdg, r.home};
    for (int i = 0; i < 3; ++i) {
      if (values[i])
        setenv(names[i], values[i], 1);
      else
        unsetenv(names[i]);
    }
    EXPECT_EQ(DefaultPrefsPath(), fs::path(r.expected));
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i])
      setenv(names[i], saved[i]->c_str(), 1);
    else
      unsetenv(names[i]);
  }
}

}  // namespace
}  // namespace eva::test
