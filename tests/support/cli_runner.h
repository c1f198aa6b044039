// Runs the bringup-sim command as a user would and captures what it says.
#pragma once
#include <string>

namespace testsupport {

struct CliResult {
  int status;
  std::string out, err;
};

// A shell command line; stderr goes to a file of its own per call (ctest runs in parallel).
CliResult RunCommand(const std::string& commandLine);
// `args` as on a command line of bringup-sim.
CliResult RunSim(const std::string& args);
// Writes a board file into the test's temporary directory and returns its path.
// A path under the test temporary directory named by this process, so that test runs sharing
// a machine never write each other's files.
std::string TempPath(const std::string& name);
std::string WriteTempFile(const std::string& name, const std::string& text);

}  // namespace testsupport
