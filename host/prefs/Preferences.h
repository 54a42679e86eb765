#pragma once
// The preferences store: a few small values that outlive the application (the game keeps its
// progress under "Level"). It is an engine service, so it outlives every scene; components reach
// it with engine.RequireService<Preferences>().
//
// Contract:
// - SetInt changes what GetInt reports at once; nothing reaches storage until Flush.
// - Flush writes every change made since the last flush and returns only once they are durable
//   (they survive the process being killed the instant after). On failure it writes one error
//   line to the engine log, keeps the changes for the next flush and returns false.
// - Changes still unflushed when the store closes (the engine shutting down) are flushed then,
//   with a log line saying so; a flush that succeeds after a failed one also logs that it did.
// - A key that was never written reads as the fallback (0 unless given).

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "host/core/Engine.h"

namespace eva {

class Preferences : public EngineService {
 public:
  static constexpr std::string_view kServiceName = "preferences store";

  virtual std::int32_t GetInt(std::string_view key, std::int32_t fallback = 0) = 0;
  virtual void SetInt(std::string_view key, std::int32_t value) = 0;
  virtual bool HasKey(std::string_view key) = 0;
  virtual bool Flush() = 0;
};

// Where the store lives when the command line names none: $EVA_PREFS_DIR/prefs.sqlite, else
// $XDG_DATA_HOME/eva/prefs.sqlite, else ~/.local/share/eva/prefs.sqlite. Empty when none of these
// can be formed (no HOME).
std::filesystem::path DefaultPrefsPath();

}  // namespace eva
