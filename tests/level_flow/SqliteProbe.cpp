/*
 * Reads and writes rows of the prefs table through plain SQLite calls and reports trouble as
 * googletest failures. Each free function opens its own connection for one statement and closes it
 * on return.
 */
#include "SqliteProbe.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace eva::test {

SqliteConnection::SqliteConnection(const std::filesystem::path& path) {
  // Without SQLITE_OPEN_CREATE a missing file is a failure here, not a new empty database.
  if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(m_db);
  // A lock held by another connection is waited for up to 5 seconds before a call gives
  // SQLITE_BUSY.
  sqlite3_busy_timeout(m_db, 5000);
}

SqliteConnection::~SqliteConnection() {
  sqlite3_close(m_db);
}

int SqliteConnection::Exec(const std::string& sql) {
  return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::optional<std::string> SqliteConnection::Query(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return std::nullopt;
  std::optional<std::string> out;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // The text belongs to the statement, so it is copied before the finalize below. SQL NULL
    // becomes an empty string, distinct from nullopt for no row.
    out = text ? text : "";
  }
  sqlite3_finalize(stmt);
  return out;
}

std::optional<std::int64_t> ReadStoredInt(const std::filesystem::path& path, std::string_view key) {
  SqliteConnection c(path);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(c.Handle(), "SELECT value FROM prefs WHERE key = ?1", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "no prefs table in " << path;
    return std::nullopt;
  }
  // A string_view need not end in a zero byte, so the length is passed explicitly.
  sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  std::optional<std::int64_t> out;
  if (sqlite3_step(stmt) == SQLITE_ROW) out = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return out;
}

void WriteRawValue(const std::filesystem::path& path, std::string_view key,
                   const std::string& sql) {
  SqliteConnection c(path);
  sqlite3_stmt* stmt = nullptr;
  // The value is spliced in as SQL, so the caller quotes text itself; the key is bound.
  const std::string statement =
      "INSERT OR REPLACE INTO prefs (key, value) VALUES (?1, " + sql + ")";
  ASSERT_EQ(sqlite3_prepare_v2(c.Handle(), statement.c_str(), -1, &stmt, nullptr), SQLITE_OK);
  sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_finalize(stmt);
}

bool IntegrityOk(const std::filesystem::path& path) {
  SqliteConnection c(path);
  return c.Query("PRAGMA integrity_check") == "ok";
}

}  // namespace eva::test
