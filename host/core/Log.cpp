#include "host/core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>

#include <nlohmann/json.hpp>

#include "host/core/Time.h"

namespace eva {

namespace {

// Window ends are compared on the clock's whole ticks (Time.h), exactly.
bool AtOrPast(double clock, double end) {
  return ToTicks(clock) >= ToTicks(end);
}

// Every live log, for the exit and terminate handlers. Logs are made on any thread (a store
// opened by a tool, tests), so the list has a lock. Never destroyed, so the handlers can run
// after other statics are gone.
struct Live {
  std::mutex mutex;
  std::vector<EngineLog*> logs;
};
Live& LiveLogs() {
  static auto* live = new Live();
  return *live;
}

std::terminate_handler g_previousTerminate = nullptr;

void FlushOnTerminate() {
  EngineLog::FlushAllBuffers();
  if (g_previousTerminate != nullptr) g_previousTerminate();
  std::abort();
}

void InstallHandlersOnce() {
  static const bool installed = [] {
    std::atexit(&EngineLog::FlushAllBuffers);
    g_previousTerminate = std::set_terminate(&FlushOnTerminate);
    return true;
  }();
  (void)installed;
}

// 10 -> "10", 4.986 -> "5", 3.45 -> "3.5".
std::string Seconds(double s) {
  std::string text = fmt::format("{:.1f}", std::max(0.0, s));
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

}  // namespace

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

EngineLog::EngineLog() {
  InstallHandlersOnce();
  Live& live = LiveLogs();
  const std::lock_guard lock(live.mutex);
  live.logs.push_back(this);
}

EngineLog::~EngineLog() {
  Flush();
  Live& live = LiveLogs();
  const std::lock_guard lock(live.mutex);
  live.logs.erase(std::remove(live.logs.begin(), live.logs.end(), this), live.logs.end());
}

void EngineLog::FlushAllBuffers() {
  // try_lock: terminate may be called while a thread holds the lock; losing the flush beats
  // hanging the abort.
  Live& live = LiveLogs();
  if (!live.mutex.try_lock()) return;
  for (EngineLog* log : live.logs) log->FlushBuffer();
  live.mutex.unlock();
}

void EngineLog::SetStream(std::FILE* stream, LogFormat format) {
  FlushBuffer();
  m_stream = stream;
  m_format = format;
}

void EngineLog::SetStamp(std::int64_t frame, double clock, double unscaledClock) {
  m_frame = frame;
  m_time = clock;
  m_unscaled = unscaledClock;
  if (!m_repeats.empty() && AtOrPast(m_unscaled, m_nextWindowEnd)) CloseWindows();
}

void EngineLog::CloseWindows() {
  double next = INFINITY;
  for (auto it = m_repeats.begin(); it != m_repeats.end();) {
    Repeat& r = it->second;
    if (AtOrPast(m_unscaled, r.windowStart + kRepeatWindow)) {
      if (r.count == 0) {
        it = m_repeats.erase(it);
        continue;
      }
      WriteSummary(r, kRepeatWindow);
      r.windowStart = m_unscaled;
      r.count = 0;
    }
    next = std::min(next, r.windowStart + kRepeatWindow);
    ++it;
  }
  m_nextWindowEnd = next;
}

void EngineLog::Write(LogLevel level, std::string text, std::uint64_t source) {
  if (level == LogLevel::Info) {
    Emit(level, std::move(text));
    return;
  }
  if (level == LogLevel::Error) ++m_errorCount;
  if (level == LogLevel::Warning) ++m_warningCount;
  std::string key = fmt::format("{}|{}|{}", source, static_cast<int>(level), text);
  auto [it, first] =
      m_repeats.try_emplace(std::move(key), Repeat{level, text, m_unscaled, ++m_repeatOrder});
  if (!first) {
    ++it->second.count;
    return;
  }
  if (m_repeats.size() == 1) m_nextWindowEnd = m_unscaled + kRepeatWindow;
  Emit(level, std::move(text));
}

void EngineLog::WriteSummary(const Repeat& r, double seconds) {
  Emit(r.level, fmt::format("{} (repeated {} time{} in the last {} s)", r.text, r.count,
                            r.count == 1 ? "" : "s", Seconds(seconds)));
}

void EngineLog::Flush() {
  std::vector<const Repeat*> open;  // in the order their lines were first written
  for (const auto& [key, r] : m_repeats)
    if (r.count > 0) open.push_back(&r);
  std::sort(open.begin(), open.end(),
            [](const Repeat* a, const Repeat* b) { return a->order < b->order; });
  for (const Repeat* r : open) WriteSummary(*r, m_unscaled - r->windowStart);
  m_repeats.clear();
  FlushBuffer();
}

void EngineLog::Emit(LogLevel level, std::string text) {
  LogLine line{m_frame, m_time, level, std::move(text)};
  if (m_stream != nullptr) {
    m_buffer += m_format == LogFormat::Jsonl ? FormatJson(line) : FormatText(line);
    m_buffer.push_back('\n');
    if (level != LogLevel::Info || m_buffer.size() >= kBlock) FlushBuffer();
  }
  if (m_lines.size() < m_captureLimit) m_lines.push_back(std::move(line));
}

void EngineLog::FlushBuffer() {
  if (m_stream == nullptr || m_buffer.empty()) return;
  std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_stream);
  std::fflush(m_stream);
  m_buffer.clear();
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
