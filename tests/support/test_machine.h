#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavrel::test {

// Gives each test its own simulated machine folder (Linux) and a clean tunnel log (both targets).
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path LogPath() const;
  std::filesystem::path OldLogPath() const;
  // The current log split into lines at CR LF; the bytes must end with CR LF.
  std::vector<std::string> LogLines() const;
  std::string LogBytes() const;

  std::filesystem::path root_;
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// The quoted path of the test helper program, ready to start a command line.
std::string HelperCommand();

}  // namespace tavrel::test
