/*
 * Starts the eva binary with its stdout and stderr on two pipes and gathers what it writes into
 * m_result. Pump does the reading and splits stderr into lines; the waiting methods, ReadAvailable
 * and Finish call it and then look at what has arrived. m_linesSeen and m_outSeen mark how far the
 * waits have got, so a later wait goes on after the line last returned. A closed pipe or a reaped
 * process is marked by -1, which the destructor relies on. Finish moves the result out and so
 * comes last.
 */
#include "support/EvaProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include <gtest/gtest.h>

extern char** environ;

namespace eva::test {

std::vector<std::string> EvaResult::Texts() const {
  std::vector<std::string> out;
  for (const auto& l : log) out.push_back(l.value("text", ""));
  return out;
}

std::size_t EvaResult::Count(std::string_view text) const {
  std::size_t n = 0;
  for (const auto& l : log) n += l.value("text", "") == text ? 1 : 0;
  return n;
}

EvaProcess::EvaProcess(const std::vector<std::string>& args, const Env& env) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  // A map, so that entries of `env` replace inherited variables of the same name.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string s = *e;
    // Splits at the first "=" only: "A=b=c" is the variable "A" with the value "b=c".
    const auto eq = s.find('=');
    if (eq != std::string::npos) vars[s.substr(0, eq)] = s.substr(eq + 1);
  }
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
  // These point into envStrings, binary and argsCopy, which must not change or go away before the
  // spawn.
  std::vector<char*> envp, argv;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string binary = EVA_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> argsCopy = args;
  for (auto& a : argsCopy) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With an empty stdin the child can't wait for input from the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const int rc = posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Were the write ends kept open here, the pipes would never report their end.
  close(out[1]);
  close(err[1]);
  m_out = out[0];
  m_err = err[0];
  // posix_spawn returns the error number rather than setting errno.
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << binary << ": " << std::strerror(rc);
    m_pid = -1;
  }
}

EvaProcess::~EvaProcess() {
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_out >= 0) close(m_out);
  if (m_err >= 0) close(m_err);
}

// Reads what is available within `timeout`; false once both pipes are closed.
bool EvaProcess::Pump(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
  if (m_out < 0 && m_err < 0) return false;
  // A time-out is not the end of output, so it gives true; callers watch their own deadlines.
  if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return true;
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    int& fd = i == 0 ? m_out : m_err;
    if (fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // End of file: -1 makes later polls skip this pipe.
    if (n <= 0) {
      close(fd);
      fd = -1;
      continue;
    }
    if (i == 0) {
      m_result.out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    m_result.err.append(buffer, static_cast<std::size_t>(n));
    // Keeps an unfinished line until its rest arrives: "ab", then "c\nd" gives the line "abc" and
    // leaves "d".
    m_errPending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = m_errPending.find('\n')) != std::string::npos;) {
      std::string line = m_errPending.substr(0, nl);
      m_errPending.erase(0, nl + 1);
      // With exceptions off, a line that is not JSON gives a discarded value and is kept in
      // errLines only.
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (!j.is_discarded() && j.is_object()) m_result.log.push_back(std::move(j));
      m_result.errLines.push_back(std::move(line));
    }
  }
  return m_out >= 0 || m_err >= 0;
}

std::optional<std::string> EvaProcess::WaitForLine(std::string_view text,
                                                   std::chrono::milliseconds timeout,
                                                   bool contains) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (; m_linesSeen < m_result.errLines.size(); ++m_linesSeen) {
      const std::string& line = m_result.errLines[m_linesSeen];
      auto j = nlohmann::json::parse(line, nullptr, false);
      // A JSON line is matched by its "text" member, another by the whole line; the raw line is
      // returned in both cases.
      const std::string body = j.is_object() ? j.value("text", "") : line;
      if (contains ? body.find(text) != std::string::npos : body == text) {
        // Returning skips the loop's own increment, and without this the next wait would find the
        // same line again.
        ++m_linesSeen;
        return line;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Pump(left)) return std::nullopt;
  }
}

std::optional<std::string> EvaProcess::WaitForOutputLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto nl = m_result.out.find('\n', m_outSeen); nl != std::string::npos) {
      std::string line = m_result.out.substr(m_outSeen, nl - m_outSeen);
      m_outSeen = nl + 1;
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Pump(left)) return std::nullopt;
  }
}

const EvaResult& EvaProcess::ReadAvailable() {
  for (;;) {
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    // A zero time-out polls without waiting, so the loop ends as soon as neither pipe has anything
    // ready.
    if ((m_out < 0 && m_err < 0) || poll(fds, 2, 0) <= 0) return m_result;
    Pump(std::chrono::milliseconds(0));
  }
}

void EvaProcess::Signal(int sig) {
  // After reaping m_pid is -1, and kill would take that as every process it may signal.
  if (m_pid > 0) kill(m_pid, sig);
}

EvaResult EvaProcess::Finish(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The output is drained before waitpid, since a child blocked on a full pipe would never exit.
  while (std::chrono::steady_clock::now() < deadline && Pump(std::chrono::milliseconds(200))) {
  }
  if (m_out >= 0 || m_err >= 0) {
    ADD_FAILURE() << "eva did not finish in time; killed";
    Signal(SIGKILL);
    while (Pump(std::chrono::milliseconds(200))) {
    }
  }
  if (m_pid > 0) {
    int status = 0;
    waitpid(m_pid, &status, 0);
    // Keeps the destructor from signalling a process id that the system may have given out again.
    m_pid = -1;
    if (WIFEXITED(status)) m_result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) m_result.signal = WTERMSIG(status);
  }
  return std::move(m_result);
}

EvaResult RunEva(const std::vector<std::string>& args, const EvaProcess::Env& env) {
  EvaProcess p(args, env);
  return p.Finish();
}

}  // namespace eva::test
