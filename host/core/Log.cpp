#include "host/core/Log.h"

#include <nlohmann/json.hpp>

namespace eva {

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "info";
}

void EngineLog::SetStream(std::FILE* stream, LogFormat format) {
  m_stream = stream;
  m_format = format;
}

void EngineLog::SetStamp(std::int64_t frame, double time) {
  m_frame = frame;
  m_time = time;
}

void EngineLog::Write(LogLevel level, std::string text) {
  if (level == LogLevel::Error) ++m_errorCount;
  if (level == LogLevel::Warning) ++m_warningCount;
  LogLine line{m_frame, m_time, level, std::move(text)};
  if (m_stream != nullptr) {
    std::string out = m_format == LogFormat::Jsonl ? FormatJson(line) : FormatText(line);
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), m_stream);
    std::fflush(m_stream);
  }
  if (m_lines.size() < m_captureLimit) m_lines.push_back(std::move(line));
}

std::size_t EngineLog::Count(std::string_view text) const {
  std::size_t n = 0;
  for (const auto& l : m_lines)
    if (l.text == text) ++n;
  return n;
}

std::size_t EngineLog::CountContaining(LogLevel level, std::string_view part) const {
  std::size_t n = 0;
  for (const auto& l : m_lines)
    if (l.level == level && l.text.find(part) != std::string::npos) ++n;
  return n;
}

std::string EngineLog::FormatText(const LogLine& line) {
  return fmt::format("[{:>6} {:>9.3f}] {:<7} {}", line.frame, line.time, LogLevelName(line.level),
                     line.text);
}

std::string EngineLog::FormatJson(const LogLine& line) {
  nlohmann::ordered_json j;
  j["frame"] = line.frame;
  j["time"] = line.time;
  j["level"] = LogLevelName(line.level);
  j["text"] = line.text;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace eva
