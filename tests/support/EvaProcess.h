#pragma once
// Runs the eva binary as a child process, as a player or a script would: arguments, extra
// environment, its exit code or the signal that ended it, stdout, and the engine log read from
// stderr as it is written.

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <nlohmann/json.hpp>

namespace eva::test {

struct EvaResult {
  int exitCode = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string out;
  std::string err;
  // The lines of stderr; with --log-format jsonl, `log` holds those that parse.
  std::vector<std::string> errLines;
  std::vector<nlohmann::json> log;
  // Texts of the log lines, in order.
  std::vector<std::string> Texts() const;
  std::size_t Count(std::string_view text) const;
};

class EvaProcess {
 public:
  using Env = std::vector<std::pair<std::string, std::string>>;
  EvaProcess(const std::vector<std::string>& args, const Env& env = {});
  ~EvaProcess();
  EvaProcess(const EvaProcess&) = delete;
  EvaProcess& operator=(const EvaProcess&) = delete;

  // Reads stderr until a line equal to `text` or containing it (`contains`) arrives; returns
  // that line, or nullopt on end of output or time-out.
  std::optional<std::string> WaitForLine(std::string_view text, std::chrono::milliseconds timeout,
                                         bool contains = false);
  // Reads until stdout holds a whole line; returns it (nullopt on end of output or time-out).
  std::optional<std::string> WaitForOutputLine(std::chrono::milliseconds timeout);
  // Reads what the pipes hold now, without waiting, and returns all that was read so far.
  const EvaResult& ReadAvailable();
  void Signal(int sig);
  // Reads the rest of the output and reaps the process (killing it after `timeout`).
  EvaResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  bool Pump(std::chrono::milliseconds timeout);
  pid_t m_pid = -1;
  int m_out = -1, m_err = -1;
  EvaResult m_result;
  std::string m_errPending;
  std::size_t m_linesSeen = 0;
  std::size_t m_outSeen = 0;
};

// Runs eva to the end.
EvaResult RunEva(const std::vector<std::string>& args, const EvaProcess::Env& env = {});

}  // namespace eva::test
