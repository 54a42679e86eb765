#include "host/prefs/SqlitePreferences.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <sqlite3.h>

#include "host/core/Log.h"

namespace eva {

namespace fs = std::filesystem;

namespace {

// "eva1" in the database header: marks the files this store made.
constexpr std::int32_t kApplicationId = 0x65766131;
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value NOT NULL)";
constexpr const char* kSelect = "SELECT value FROM prefs WHERE key = ?1";
constexpr const char* kUpsert =
    "INSERT INTO prefs (key, value) VALUES (?1, ?2) "
    "ON CONFLICT (key) DO UPDATE SET value = excluded.value";

bool IsDamage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Runs SQL without parameters; `rows` collects the first column of each result row.
int Exec(sqlite3* db, const char* sql, std::vector<std::string>* rows = nullptr) {
  const auto collect = [](void* out, int columns, char** values, char**) -> int {
    if (out != nullptr && columns > 0)
      static_cast<std::vector<std::string>*>(out)->push_back(values[0] ? values[0] : "");
    return 0;
  };
  return sqlite3_exec(db, sql, collect, rows, nullptr);
}

std::string Describe(sqlite3_stmt* stmt) {
  switch (sqlite3_column_type(stmt, 0)) {
    case SQLITE_INTEGER:
      return fmt::format("the integer {}", sqlite3_column_int64(stmt, 0));
    case SQLITE_FLOAT:
      return fmt::format("the number {}", sqlite3_column_double(stmt, 0));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      return fmt::format("the text \"{}\"", text ? text : "");
    }
    case SQLITE_BLOB:
      return fmt::format("{} bytes of binary data", sqlite3_column_bytes(stmt, 0));
    default:
      return "no value";
  }
}

}  // namespace

fs::path DefaultPrefsPath() {
  const auto env = [](const char* name) -> std::optional<fs::path> {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return fs::path(v);
  };
  if (auto dir = env("EVA_PREFS_DIR")) return *dir / "prefs.sqlite";
  // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
  if (auto data = env("XDG_DATA_HOME"); data && data->is_absolute())
    return *data / "eva" / "prefs.sqlite";
  if (auto home = env("HOME")) return *home / ".local" / "share" / "eva" / "prefs.sqlite";
  return {};
}

SqlitePreferences::SqlitePreferences(fs::path path, EngineLog& log, SqlitePrefsOptions options)
    : m_path(std::move(path)), m_log(log), m_options(options) {
  constexpr std::string_view kInMemory =
      "the game goes on with an empty store in memory, and progress will not be saved";
  if (m_path.empty()) {
    m_log.Warning(
        "no folder for the preferences store (set HOME or XDG_DATA_HOME, or pass "
        "--prefs PATH); {}",
        kInMemory);
    return;
  }
  std::string why;
  const OpenResult result = OpenWaiting(why);
  if (result == OpenResult::Ok) return;
  Close();
  if (result == OpenResult::Unusable || result == OpenResult::Busy) {
    m_log.Warning("cannot open the preferences store {}: {}; {}", m_path.string(), why, kInMemory);
    return;
  }
  std::string moveWhy;
  if (!MoveAside(moveWhy)) {
    m_log.Warning(
        "the preferences store {} is damaged ({}) and cannot be moved aside ({}); it is "
        "left as it is, and {}",
        m_path.string(), why, moveWhy, kInMemory);
    return;
  }
  std::string freshWhy;
  if (OpenWaiting(freshWhy) != OpenResult::Ok) {
    Close();
    m_log.Warning(
        "the preferences store {} is damaged ({}); it was kept as {}, but no new store "
        "can be made in its place ({}); {}",
        m_path.string(), why, m_movedAside.string(), freshWhy, kInMemory);
    return;
  }
  m_log.Warning(
      "the preferences store {} is damaged ({}); it was kept as {} and the game goes on "
      "with an empty store",
      m_path.string(), why, m_movedAside.string());
}

SqlitePreferences::~SqlitePreferences() {
  if (m_db != nullptr && !m_pending.empty() && Flush() && !m_announced)
    m_log.Info("preferences saved to {} as the game closed", m_path.string());
  Close();
}

SqlitePreferences::OpenResult SqlitePreferences::TryOpen(std::string& why) {
  std::error_code ec;
  if (m_path.has_parent_path()) fs::create_directories(m_path.parent_path(), ec);
  // SQLite would open a device or a FIFO as if it were a file, and make its journal beside it
  // ("/dev/null-journal"): only a regular file, or nothing yet, is a store.
  const fs::file_status status = fs::status(m_path, ec);
  if (fs::is_directory(status)) {
    why = "a folder is in its place";
    return OpenResult::Unusable;
  }
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    why = "it is not a regular file (a device, a FIFO or a socket is in its place)";
    return OpenResult::Unusable;
  }
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(m_path.c_str(), &m_db, flags, nullptr);
  const auto fail = [&](int code, std::string_view step) {
    why = fmt::format("{} ({})", m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code), step);
    const int primary = code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return OpenResult::Busy;
    return IsDamage(code) ? OpenResult::Damaged : OpenResult::Unusable;
  };
  if (rc != SQLITE_OK) return fail(rc, "opening");
  sqlite3_extended_result_codes(m_db, 1);
  sqlite3_busy_timeout(m_db, m_options.busyTimeoutMs);

  // The integrity check comes first: it is what tells a damaged file from a busy or locked one.
  std::vector<std::string> check;
  if ((rc = Exec(m_db, "PRAGMA quick_check", &check)) != SQLITE_OK)
    return fail(rc, "integrity check");
  if (check.size() != 1 || check.front() != "ok") {
    why = fmt::format("integrity check: {}", check.empty() ? "no answer" : check.front());
    return OpenResult::Damaged;
  }
  // Our stores carry an application id. A database without it that already holds tables is
  // some other program's: it is left exactly as it is (not even switched to WAL). One statement,
  // so that both are read from one snapshot while another game may be creating the store.
  std::vector<std::string> owner;
  if ((rc = Exec(m_db,
                 "SELECT (SELECT application_id FROM pragma_application_id) || ' ' || "
                 "(SELECT count(*) FROM sqlite_schema)",
                 &owner)) != SQLITE_OK)
    return fail(rc, "reading its header");
  const std::string ourId = std::to_string(kApplicationId);
  const bool ours = !owner.empty() && owner.front().starts_with(ourId + " ");
  if (!ours && (owner.empty() || owner.front().substr(owner.front().find(' ') + 1) != "0")) {
    why = "it is another program's database, not an eva preferences store";
    return OpenResult::Unusable;
  }
  // WAL makes a durable commit one sync of the log; where the file system cannot share the WAL
  // index, SQLite keeps the rollback journal, which is as durable with synchronous=FULL.
  if ((rc = Exec(m_db, "PRAGMA journal_mode=WAL")) != SQLITE_OK)
    return fail(rc, "switching to WAL");
  if ((rc = Exec(m_db, "PRAGMA synchronous=FULL")) != SQLITE_OK)
    return fail(rc, "setting synchronous");
  if (!ours) {
    const std::string create = fmt::format(
        "BEGIN IMMEDIATE; {}; PRAGMA application_id = {}; COMMIT", kSchema, kApplicationId);
    if ((rc = Exec(m_db, create.c_str())) != SQLITE_OK) {
      const OpenResult result = fail(rc, "creating the store");
      Exec(m_db, "ROLLBACK");
      return result;
    }
  }
  for (auto [sql, stmt] : {std::pair{kSelect, &m_select}, std::pair{kUpsert, &m_upsert}}) {
    if ((rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr)) !=
        SQLITE_OK) {
      const OpenResult result = fail(rc, "preparing its statements");
      if (result != OpenResult::Unusable) return result;
      why = fmt::format("its table does not have the expected shape ({})", sqlite3_errmsg(m_db));
      return OpenResult::Unusable;
    }
  }
  return OpenResult::Ok;
}

// Another game opening or creating the same store at the same moment can hold a lock that
// SQLite does not wait for (switching the journal mode, recovering the WAL index): opening is
// tried again until the busy timeout has passed.
SqlitePreferences::OpenResult SqlitePreferences::OpenWaiting(std::string& why) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.busyTimeoutMs);
  for (;;) {
    const OpenResult result = TryOpen(why);
    if (result != OpenResult::Busy || std::chrono::steady_clock::now() >= deadline) return result;
    Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void SqlitePreferences::Close() {
  sqlite3_finalize(m_select);
  sqlite3_finalize(m_upsert);
  m_select = m_upsert = nullptr;
  if (m_db != nullptr) sqlite3_close(m_db);
  m_db = nullptr;
}

bool SqlitePreferences::MoveAside(std::string& why) {
  std::error_code ec;
  const auto exists = [&](const fs::path& p) { return fs::exists(fs::symlink_status(p, ec)); };
  fs::path target;
  for (int n = 1; n < 10000; ++n) {
    fs::path candidate = m_path;
    candidate += fmt::format(".damaged-{}", n);
    fs::path candidateWal = candidate;
    candidateWal += "-wal";
    if (!exists(candidate) && !exists(candidateWal)) {
      target = candidate;
      break;
    }
  }
  if (target.empty()) {
    why = "no free name beside it";
    return false;
  }
  fs::rename(m_path, target, ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  // The journal files belong to the damaged database: they go with it, under its new name.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    fs::path from = m_path, to = target;
    from += suffix;
    to += suffix;
    if (exists(from)) fs::rename(from, to, ec);
  }
  m_movedAside = target;
  return true;
}

bool SqlitePreferences::ReadStored(std::string_view key, std::int64_t& value, bool& isInteger) {
  sqlite3_reset(m_select);
  sqlite3_bind_text(m_select, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(m_select);
  bool found = false;
  if (rc == SQLITE_ROW) {
    found = true;
    isInteger = sqlite3_column_type(m_select, 0) == SQLITE_INTEGER;
    value = isInteger ? sqlite3_column_int64(m_select, 0) : 0;
    if (!isInteger || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
      isInteger = false;
      m_log.Warning(
          "the preferences store {} holds {} under \"{}\", not a 32-bit integer; it "
          "reads as missing",
          m_path.string(), Describe(m_select), key);
    }
  } else if (rc != SQLITE_DONE) {
    m_log.Error("cannot read \"{}\" from the preferences store {}: {}", key, m_path.string(),
                sqlite3_errmsg(m_db));
  }
  sqlite3_reset(m_select);
  sqlite3_clear_bindings(m_select);
  return found;
}

std::int32_t SqlitePreferences::GetInt(std::string_view key, std::int32_t fallback) {
  if (auto it = m_pending.find(key); it != m_pending.end()) return it->second;
  if (m_db == nullptr) return fallback;
  std::int64_t value = 0;
  bool isInteger = false;
  if (!ReadStored(key, value, isInteger) || !isInteger) return fallback;
  return static_cast<std::int32_t>(value);
}

void SqlitePreferences::SetInt(std::string_view key, std::int32_t value) {
  if (auto it = m_pending.find(key); it != m_pending.end())
    it->second = value;
  else
    m_pending.emplace(std::string(key), value);
}

bool SqlitePreferences::HasKey(std::string_view key) {
  if (m_pending.find(key) != m_pending.end()) return true;
  if (m_db == nullptr) return false;
  std::int64_t value = 0;
  bool isInteger = false;
  return ReadStored(key, value, isInteger);
}

bool SqlitePreferences::Flush() {
  if (m_pending.empty()) return true;
  if (m_db == nullptr) {
    m_log.Error(
        "preferences not saved: the store {} could not be opened (see the warning at "
        "start)",
        m_path.empty() ? std::string("(none)") : m_path.string());
    return false;
  }
  const auto failed = [&](bool rollback) {
    m_log.Error("cannot save preferences to {}: {}", m_path.string(), sqlite3_errmsg(m_db));
    if (rollback) Exec(m_db, "ROLLBACK");
    m_failedBefore = true;
    return false;
  };
  if (Exec(m_db, "BEGIN IMMEDIATE") != SQLITE_OK) return failed(false);
  for (const auto& [key, value] : m_pending) {
    sqlite3_reset(m_upsert);
    sqlite3_bind_text(m_upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int64(m_upsert, 2, value);
    const bool done = sqlite3_step(m_upsert) == SQLITE_DONE;
    if (!done) failed(false);  // names the error before the reset clears it
    sqlite3_reset(m_upsert);
    sqlite3_clear_bindings(m_upsert);
    if (!done) {
      Exec(m_db, "ROLLBACK");
      return false;
    }
  }
  if (Exec(m_db, "COMMIT") != SQLITE_OK) return failed(true);
  m_pending.clear();
  // The log said the save failed: it also says when the changes did reach the disk after all.
  m_announced = m_failedBefore;
  if (m_failedBefore)
    m_log.Info("preferences saved to {} (after the earlier failure)", m_path.string());
  m_failedBefore = false;
  return true;
}

}  // namespace eva
