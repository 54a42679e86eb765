#pragma once
// Looks into a preferences file from outside the game, through its own SQLite connection: what
// another process, or the next run, would find there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace eva::test {

class SqliteConnection {
 public:
  explicit SqliteConnection(const std::filesystem::path& path);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  int Exec(const std::string& sql);
  // The first column of the first row, as text; nullopt when there is no row or on error.
  std::optional<std::string> Query(const std::string& sql);
  sqlite3* Handle() const { return m_db; }

 private:
  sqlite3* m_db = nullptr;
};

// The integer stored under `key`, or nullopt when there is none.
std::optional<std::int64_t> ReadStoredInt(const std::filesystem::path& path, std::string_view key);
// Writes `value` (SQL text, e.g. "'abc'" or "42") under `key` as a raw row.
void WriteRawValue(const std::filesystem::path& path, std::string_view key, const std::string& sql);
// PRAGMA integrity_check says "ok".
bool IntegrityOk(const std::filesystem::path& path);

}  // namespace eva::test
