#include "host/core/Log.h"

#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include <nlohmann/json.hpp>

#include "host/core/Component.h"
#include "host/core/SceneObject.h"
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

// The same list for signal handlers, which may take no lock: slots a log claims and gives back
// with atomic exchanges. A log made while every slot is taken is left out of the crash write.
constexpr std::size_t kSignalSlots = 256;
std::array<std::atomic<EngineLog*>, kSignalSlots> g_signalSlots{};

void ClaimSignalSlot(EngineLog* log) {
  for (auto& slot : g_signalSlots) {
    EngineLog* none = nullptr;
    if (slot.compare_exchange_strong(none, log)) return;
  }
}

void ReleaseSignalSlot(EngineLog* log) {
  for (auto& slot : g_signalSlots) {
    EngineLog* self = log;
    if (slot.compare_exchange_strong(self, nullptr)) return;
  }
}

// write(2) until all of `size` is written or the descriptor fails: async-signal-safe.
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::terminate_handler g_previousTerminate = nullptr;

void FlushOnTerminate() {
  EngineLog::FlushAllBuffers();
  if (g_previousTerminate != nullptr) g_previousTerminate();
  // Reached when there was no earlier handler or it returned; a terminate handler must not return.
  std::abort();
}

void InstallHandlersOnce() {
  // A function-local static runs its initialiser once, even when several threads make their first
  // log together. A second set_terminate would save FlushOnTerminate as its own predecessor, and
  // it would then call itself without end.
  static const bool installed = [] {
    std::atexit(&EngineLog::FlushAllBuffers);
    g_previousTerminate = std::set_terminate(&FlushOnTerminate);
    return true;
  }();
  (void)installed;
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_crashPrevious[std::size(kCrashSignals)];

void OnCrashSignal(int sig, siginfo_t* info, void* /*context*/) {
  EngineLog::WriteAllFromSignal();
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
    if (kCrashSignals[i] == sig) sigaction(sig, &g_crashPrevious[i], nullptr);
  // A fault runs its instruction again on return, now under the previous action; a signal that
  // was sent (kill, raise, abort) is sent again.
  if (info == nullptr || info->si_code <= 0) raise(sig);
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
  ClaimSignalSlot(this);
  Live& live = LiveLogs();
  const std::lock_guard lock(live.mutex);
  live.logs.push_back(this);
}

EngineLog::~EngineLog() {
  Flush();
  m_fd.store(-1);
  ReleaseSignalSlot(this);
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

void EngineLog::WriteAllFromSignal() noexcept {
  for (auto& slot : g_signalSlots) {
    const EngineLog* log = slot.load();
    if (log == nullptr) continue;
    const int fd = log->m_fd.load();
    const std::size_t used = log->m_used.load(std::memory_order_acquire);
    if (fd >= 0 && used > 0) WriteAll(fd, log->m_block.get(), used);
  }
}

void EngineLog::InstallCrashHandlers() {
  static bool installed = false;  // once: the previous actions must not be these handlers
  if (std::exchange(installed, true)) return;
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    struct sigaction action {};
    action.sa_sigaction = &OnCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(kCrashSignals[i], &action, &g_crashPrevious[i]);
  }
}

void EngineLog::SetStream(std::FILE* stream, LogFormat format) {
  FlushBuffer();
  m_fd.store(-1);
  m_stream = stream;
  m_format = format;
  if (stream == nullptr) return;
  if (!m_block) m_block = std::make_unique<char[]>(kBlock);
  m_fd.store(fileno(stream));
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
  // The text comes last, after two numbers, so a '|' inside it cannot make two different lines
  // share a key.
  std::string key = fmt::format("{}|{}|{}", source, static_cast<int>(level), text);
  auto [it, first] =
      m_repeats.try_emplace(std::move(key), Repeat{level, text, m_unscaled, ++m_repeatOrder});
  if (!first) {
    ++it->second.count;
    return;
  }
  // The first entry in an empty map replaces a stale bound; later entries start no earlier while
  // the clock moves forward, so they cannot bring it closer.
  if (m_repeats.size() == 1) m_nextWindowEnd = m_unscaled + kRepeatWindow;
  Emit(level, std::move(text));
}

void EngineLog::WriteSummary(const Repeat& r, double seconds) {
  Emit(r.level, fmt::format("{} (repeated {} time{} in the last {} s)", r.text, r.count,
                            r.count == 1 ? "" : "s", Seconds(seconds)));
}

void EngineLog::Flush() {
  CloseRepeats();
  FlushBuffer();
}

void EngineLog::CloseRepeats() {
  std::vector<const Repeat*> open;  // in the order their lines were first written
  for (const auto& [key, r] : m_repeats)
    if (r.count > 0) open.push_back(&r);
  std::sort(open.begin(), open.end(),
            [](const Repeat* a, const Repeat* b) { return a->order < b->order; });
  for (const Repeat* r : open) WriteSummary(*r, m_unscaled - r->windowStart);
  m_repeats.clear();
}

void EngineLog::Emit(LogLevel level, std::string text) {
  LogLine line{m_frame, m_time, level, std::move(text), {}, {}};
  if (m_writer != nullptr) {
    line.kind = m_writer->KindName();
    line.object = m_writer->GetObject().Path();
  }
  if (m_stream != nullptr) {
    std::string out = m_format == LogFormat::Jsonl ? FormatJson(line) : FormatText(line);
    out.push_back('\n');
    Append(out);
    if (level != LogLevel::Info) FlushBuffer();
  }
  if (m_lines.size() < m_captureLimit) m_lines.push_back(std::move(line));
}

void EngineLog::Append(std::string_view text) {
  std::size_t used = m_used.load(std::memory_order_relaxed);
  if (used + text.size() > kBlock) {
    FlushBuffer();
    used = 0;
  }
  if (text.size() > kBlock) {  // a line longer than the block goes out on its own
    WriteStream(text);
    return;
  }
  std::memcpy(m_block.get() + used, text.data(), text.size());
  // Published after the copy: a signal handler sees whole lines only.
  m_used.store(used + text.size(), std::memory_order_release);
}

void EngineLog::FlushBuffer() {
  const std::size_t used = m_used.load(std::memory_order_relaxed);
  if (m_stream == nullptr || used == 0) return;
  WriteStream({m_block.get(), used});
  m_used.store(0, std::memory_order_release);
}

void EngineLog::WriteStream(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), m_stream);
  std::fflush(m_stream);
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
  if (!line.kind.empty()) {
    j["kind"] = line.kind;
    j["object"] = line.object;
  }
  j["text"] = line.text;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace eva
