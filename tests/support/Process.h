#pragma once
// Runs the eva executable in a child process and collects its exit code and output.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace eva::test {

struct ProcessResult {
  int code = -1;
  std::string out;
  std::string err;
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// `args` is appended to the eva binary as shell words (quote paths with Quote()).
inline ProcessResult RunEva(const std::string& args) {
  namespace fs = std::filesystem;
  static int counter = 0;
  const fs::path errFile = fs::temp_directory_path() / ("eva-test-" + std::to_string(::getpid()) +
                                                        "-" + std::to_string(counter++) + ".err");
  const std::string cmd = Quote(EVA_BINARY) + " " + args + " 2>" + Quote(errFile.string());
  ProcessResult r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errFile);
  std::stringstream s;
  s << in.rdbuf();
  r.err = s.str();
  fs::remove(errFile);
  return r;
}

}  // namespace eva::test
