#pragma once
// The preferences store on SQLite: one table of key/value rows in one database file.
//
// What it needs and guarantees:
//   [x] durable flush: WAL journal (rollback journal where WAL is unavailable) with
//       synchronous=FULL; one BEGIN IMMEDIATE ... COMMIT per flush
//   [x] several game processes on one file: WAL readers never block, writers wait up to the busy
//       timeout for each other instead of failing; opening is retried for as long, since some
//       of the locks taken while a new store is set up are not waited for by SQLite itself
//   [x] keys and values reach SQLite only as bound parameters
//   [x] a damaged file (not a database, failed integrity check) is moved aside under a new name
//       beside it, never deleted, and a fresh store takes its place: one warning line
//   [x] a file that cannot be opened at all (no folder, no permission, a folder in its place,
//       another program's database) is left untouched; the game goes on with an empty store in
//       memory whose flushes fail with an error line: one warning line at start
//   [x] whatever reaches the disk, the log says so: a flush that succeeds after one failed writes
//       an info line, and so does the flush of changes still pending when the store closes
//   [x] only a regular file (or no file yet) is opened as the store: a device, a FIFO or a
//       socket in its place is left alone, like a folder
//   [ ] values other than 32-bit integers (the game has none yet)

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "host/prefs/Preferences.h"

struct sqlite3;
struct sqlite3_stmt;

namespace eva {

class EngineLog;

struct SqlitePrefsOptions {
  // How long a write waits for another process that holds the store's write lock.
  int busyTimeoutMs = 5000;
};

class SqlitePreferences final : public Preferences {
 public:
  // Opens or creates the store at `path` (its folder is created when missing). An empty path
  // gives the in-memory store, with a warning.
  SqlitePreferences(std::filesystem::path path, EngineLog& log, SqlitePrefsOptions options = {});
  ~SqlitePreferences() override;
  SqlitePreferences(const SqlitePreferences&) = delete;
  SqlitePreferences& operator=(const SqlitePreferences&) = delete;

  std::int32_t GetInt(std::string_view key, std::int32_t fallback = 0) override;
  void SetInt(std::string_view key, std::int32_t value) override;
  bool HasKey(std::string_view key) override;
  bool Flush() override;

  const std::filesystem::path& Path() const { return m_path; }
  // False when the store could not be opened and lives in memory only.
  bool OnDisk() const { return m_db != nullptr; }
  // Where a damaged store found at start was moved to; empty if none was.
  const std::filesystem::path& MovedAside() const { return m_movedAside; }

 private:
  enum class OpenResult { Ok, Damaged, Unusable, Busy };
  OpenResult TryOpen(std::string& why);
  OpenResult OpenWaiting(std::string& why);
  void Close();
  bool MoveAside(std::string& why);
  // Reads the stored row for `key`; false when there is none (or it cannot be read).
  bool ReadStored(std::string_view key, std::int64_t& value, bool& isInteger);

  std::filesystem::path m_path;
  EngineLog& m_log;
  SqlitePrefsOptions m_options;
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_select = nullptr;
  sqlite3_stmt* m_upsert = nullptr;
  std::filesystem::path m_movedAside;
  std::map<std::string, std::int32_t, std::less<>> m_pending;  // set, not yet flushed
  bool m_failedBefore = false;  // a flush failed since the last one that succeeded
  bool m_announced = false;     // the last successful flush wrote a log line
};

}  // namespace eva
