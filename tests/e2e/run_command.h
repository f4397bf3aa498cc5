// Runs a shell command for the end-to-end tests and collects what it printed.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace e2e {

struct Result {
  int exitCode;
  std::string output;  // standard output and standard error together
};

// `command` through the shell, its standard error joined to its standard output; the exit code
// is -1 when the command could not start or did not exit normally.
inline Result runCommand(const std::string& command) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  Result r{-1, {}};
  if (!p) return r;
  std::array<char, 4096> buf;
  while (std::fgets(buf.data(), int(buf.size()), p)) r.output += buf.data();
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace e2e
