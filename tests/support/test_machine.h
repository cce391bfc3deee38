#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::test {

// Gives each test its own simulated machine folder (Linux), a clean tunnel log and a private
// current directory (both targets).
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path LogPath() const;
  std::filesystem::path OldLogPath() const;
  // The current log split into lines at CR LF; the bytes must end with CR LF.
  std::vector<std::string> LogLines() const;
  std::string LogBytes() const;
  // The log without time stamps, one line each.
  std::string LogText() const;
  void ClearLog() const;
  // Creates a file (and its folders) below the test's private current directory.
  std::filesystem::path Touch(const std::filesystem::path& relative, const std::string& content = "x") const;

  std::filesystem::path root_;
  std::filesystem::path cwd_;

 private:
  std::filesystem::path old_cwd_;
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Waits, bounded, for a condition that another thread or process brings about.
template <typename F>
bool Eventually(F f, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return f();
}

// The quoted path of the test helper program, ready to start a command line.
std::string HelperCommand();

// Starts a command line hidden, collects its standard output until it ends, and gives its exit code.
std::string RunCapturingStdout(const std::string& command_line, uint32_t* exit_code = nullptr);

}  // namespace tavrel::test
