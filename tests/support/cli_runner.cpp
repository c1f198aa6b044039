/*
 * Runs shell commands for tests, collecting exit status, stdout and stderr, and hands out
 * per-process paths for the files they use.
 */
#include "tests/support/cli_runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace testsupport {

CliResult RunCommand(const std::string& commandLine) {
  static int runs = 0;
  const std::string errPath =
      ::testing::TempDir() + "/stderr-" + std::to_string(getpid()) + "-" + std::to_string(++runs) + ".txt";
  const std::string cmd = commandLine + " 2>" + errPath;
  // The status stays -1 if the command's pipe cannot be opened.
  CliResult r{-1, "", ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  // Stdout is drained first, since a child blocked on a full pipe would never exit; pclose then
  // waits, so the stderr file is complete when read.
  r.status = WEXITSTATUS(pclose(p));
  std::ifstream err(errPath);
  std::stringstream ss;
  ss << err.rdbuf();
  r.err = ss.str();
  std::remove(errPath.c_str());
  return r;
}

CliResult RunSim(const std::string& args) { return RunCommand(std::string(BRINGUP_SIM_BINARY) + " " + args); }

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "/" + std::to_string(getpid()) + "-" + name;
}

std::string WriteTempFile(const std::string& name, const std::string& text) {
  const std::string path = TempPath(name);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // path is returned.
  std::ofstream(path) << text;
  return path;
}

}  // namespace testsupport
