#pragma once
// The engine log: info, warning and error lines, each stamped with the frame and the game clock.
// Lines go to an optional stream (text or one JSON object per line) and to an in-memory capture
// that tests and the command line read. Nothing here reads a clock: the frame loop stamps lines
// through SetStamp().

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

namespace eva {

enum class LogLevel { Info, Warning, Error };

std::string_view LogLevelName(LogLevel level);

struct LogLine {
  std::int64_t frame = 0;
  double time = 0.0;
  LogLevel level = LogLevel::Info;
  std::string text;
};

enum class LogFormat { Text, Jsonl };

class EngineLog {
 public:
  // Lines are echoed to `stream` (nullptr: capture only).
  void SetStream(std::FILE* stream, LogFormat format = LogFormat::Text);
  void SetStamp(std::int64_t frame, double time);
  void SetCaptureLimit(std::size_t maxLines) { m_captureLimit = maxLines; }

  void Write(LogLevel level, std::string text);
  void Info(std::string text) { Write(LogLevel::Info, std::move(text)); }
  void Warning(std::string text) { Write(LogLevel::Warning, std::move(text)); }
  void Error(std::string text) { Write(LogLevel::Error, std::move(text)); }

  template <class... A>
  void Info(fmt::format_string<A...> f, A&&... a) {
    Write(LogLevel::Info, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Warning(fmt::format_string<A...> f, A&&... a) {
    Write(LogLevel::Warning, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Error(fmt::format_string<A...> f, A&&... a) {
    Write(LogLevel::Error, fmt::format(f, std::forward<A>(a)...));
  }

  const std::vector<LogLine>& Lines() const { return m_lines; }
  void ClearCapture() { m_lines.clear(); }
  std::size_t ErrorCount() const { return m_errorCount; }
  std::size_t WarningCount() const { return m_warningCount; }
  // Number of captured lines whose text equals `text` exactly.
  std::size_t Count(std::string_view text) const;
  // Number of captured lines of `level` whose text contains `part`.
  std::size_t CountContaining(LogLevel level, std::string_view part) const;

  static std::string FormatText(const LogLine& line);
  static std::string FormatJson(const LogLine& line);

 private:
  std::FILE* m_stream = nullptr;
  LogFormat m_format = LogFormat::Text;
  std::int64_t m_frame = 0;
  double m_time = 0.0;
  std::vector<LogLine> m_lines;
  std::size_t m_captureLimit = 1'000'000;
  std::size_t m_errorCount = 0;
  std::size_t m_warningCount = 0;
};

}  // namespace eva
