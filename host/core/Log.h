#pragma once
// The engine log: info, warning and error lines, each stamped with the frame and the game clock.
// Lines go to an optional stream (text or one JSON object per line) and, when capture is on (the
// default; `eva run` turns it off), to an in-memory list that tests read. Nothing here reads a
// clock: the frame loop stamps lines through SetStamp().
//
// Repeats. A warning or error whose source (the component that failed, or none) and text equal
// those of a line written less than kRepeatWindow seconds of unscaled time ago is counted instead
// of written. When that window has lasted kRepeatWindow seconds, the next stamp writes one
// summary of it, "<text> (repeated N times in the last 10 s)", and a new window begins; a window
// that ends without repeats forgets the line, so its next occurrence is written in full.
// CloseRepeats() (a scene switch) and Flush() (the end of a run) write the summaries of the open
// windows with the seconds they lasted. Info lines are never folded: the game's own messages appear
// each time.
//
// Buffering. Info lines wait in a fixed block until the end of the frame (EndFrame(), which the
// engine calls once a frame: one write for the frame's lines), the next warning or error (which
// writes out the block at once, with everything before it, so an error line is never lost), a
// full block, Flush(), the log's end, exit() or std::terminate. A crash signal's handler writes
// the block with WriteAllFromSignal(), which makes only async-signal-safe calls.
//
// Writers. While a component's hook runs, the world names that component as the writer
// (WriterScope), and every line written meanwhile carries its kind and its object's path (the
// "kind" and "object" members of a jsonl line); a service that writes about a component names it
// the same way. The engine's own lines have no writer.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
  std::string kind;    // the writer's kind, empty for the engine's own lines
  std::string object;  // the path of the writer's object
};

class Component;

enum class LogFormat { Text, Jsonl };

class EngineLog {
 public:
  static constexpr double kRepeatWindow = 10.0;  // seconds of unscaled time

  EngineLog();
  ~EngineLog();
  EngineLog(const EngineLog&) = delete;
  EngineLog& operator=(const EngineLog&) = delete;

  // Lines are echoed to `stream` (nullptr: capture only).
  void SetStream(std::FILE* stream, LogFormat format = LogFormat::Text);
  // `clock` stamps the lines (the game clock); `unscaledClock` times the repeat windows, so they
  // close also while the game is paused.
  void SetStamp(std::int64_t frame, double clock, double unscaledClock);
  void SetStamp(std::int64_t frame, double clock) { SetStamp(frame, clock, clock); }
  void SetCapture(bool on) { m_captureLimit = on ? kDefaultCaptureLimit : 0; }
  void SetCaptureLimit(std::size_t maxLines) { m_captureLimit = maxLines; }

  // `source` tells apart identical lines from different senders (0: none); see Repeats above.
  void Write(LogLevel level, std::string text, std::uint64_t source = 0);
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

  // Writes the summaries of open repeat windows and forgets them, then writes out the buffer.
  void Flush();
  // The same without the write-out: the summaries wait with the frame's other lines.
  void CloseRepeats();
  // Writes out the lines of the frame (the engine calls it at the end of every frame).
  void EndFrame() { FlushBuffer(); }

  // Names `writer` (nullptr: none) as the writer of the lines written until the scope ends.
  class WriterScope {
   public:
    WriterScope(EngineLog& log, const Component* writer)
        : m_log(log), m_saved(std::exchange(log.m_writer, writer)) {}
    ~WriterScope() { m_log.m_writer = m_saved; }
    WriterScope(const WriterScope&) = delete;
    WriterScope& operator=(const WriterScope&) = delete;

   private:
    EngineLog& m_log;
    const Component* m_saved;
  };
  const Component* Writer() const { return m_writer; }

  const std::vector<LogLine>& Lines() const { return m_lines; }
  void ClearCapture() { m_lines.clear(); }
  // Every warning and error reported, including the repeats that were folded into a summary.
  std::size_t ErrorCount() const { return m_errorCount; }
  std::size_t WarningCount() const { return m_warningCount; }
  // Number of captured lines whose text equals `text` exactly.
  std::size_t Count(std::string_view text) const;
  // Number of captured lines of `level` whose text contains `part`.
  std::size_t CountContaining(LogLevel level, std::string_view part) const;

  static std::string FormatText(const LogLine& line);
  static std::string FormatJson(const LogLine& line);
  // Writes out the buffers of every live log (exit and terminate handlers).
  static void FlushAllBuffers();
  // The same from a signal handler: write(2) of each block, nothing else (no lock, no
  // allocation). A line being added while the signal arrived may be missing.
  static void WriteAllFromSignal() noexcept;
  // Makes SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT write every log's block first, then take
  // the action they had before (the default: a core dump; or a sanitizer's report).
  static void InstallCrashHandlers();

 private:
  static constexpr std::size_t kDefaultCaptureLimit = 1'000'000;
  static constexpr std::size_t kBlock = 64 * 1024;
  struct Repeat {
    LogLevel level;
    std::string text;
    double windowStart;
    std::uint64_t order;    // when the line was first written
    std::size_t count = 0;  // folded since the window began
  };
  void Emit(LogLevel level, std::string text);
  void WriteSummary(const Repeat& r, double seconds);
  void CloseWindows();
  void FlushBuffer();
  void Append(std::string_view text);
  void WriteStream(std::string_view text);

  std::FILE* m_stream = nullptr;
  LogFormat m_format = LogFormat::Text;
  // The block of lines not yet written: fixed, so that a signal handler can read it. `m_fd` is
  // the stream's descriptor for that handler (-1: none).
  std::unique_ptr<char[]> m_block;
  std::atomic<std::size_t> m_used = 0;
  std::atomic<int> m_fd = -1;
  const Component* m_writer = nullptr;
  std::int64_t m_frame = 0;
  double m_time = 0.0;
  double m_unscaled = 0.0;
  std::unordered_map<std::string, Repeat> m_repeats;
  double m_nextWindowEnd = 0.0;
  std::uint64_t m_repeatOrder = 0;
  std::vector<LogLine> m_lines;
  std::size_t m_captureLimit = kDefaultCaptureLimit;
  std::size_t m_errorCount = 0;
  std::size_t m_warningCount = 0;
};

}  // namespace eva
