/*
 * Gives each test its own random root under the system temp directory. TAVREL_SIMHOST points at
 * root/simhost, and the working directory moves to root/cwd for the test. TearDown restores the
 * working directory, deletes the tunnel logs and the root, and unsets the variable. The log
 * helpers read tunnel.log from the tunnel log directory, split it into CR LF lines and strip a
 * fixed prefix. The free functions read and write whole files, and run a hidden process whose
 * stdout is captured through a pipe.
 */
#include "tests/support/test_machine.h"

#include <fstream>
#include <random>
#include <sstream>

#include "engine/tunnel_log.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/text_encoding.h"
#include "os/win_constants.h"

namespace tavrel::test {

namespace fs = std::filesystem;

namespace {

std::string RandomName() {
  std::random_device rd;
  std::ostringstream s;
  // Two random_device values are written back to back in hex with no separator, e.g.
  // "tavrel-test-1a2b3c4d5e6f7a8b".
  s << "tavrel-test-" << std::hex << rd() << rd();
  return s.str();
}

void RemoveLogs() {
  std::error_code ec;
  const fs::path dir = TunnelLogDirectory();
  // is_directory is false both for a missing path and for a file, so a leftover file in the
  // directory's place is removed, while a missing path is ignored.
  if (!fs::is_directory(dir, ec)) fs::remove(dir, ec);  // a test may have put a file in its place
  fs::remove(dir / "tunnel.log", ec);
  fs::remove(dir / "tunnel.log.old", ec);
}

}  // namespace

void MachineTest::SetUp() {
  root_ = fs::temp_directory_path() / RandomName();
  fs::create_directories(root_);
  os::SetEnv("TAVREL_SIMHOST", (root_ / "simhost").string());  // Windows itself ignores it
  RemoveLogs();
  cwd_ = root_ / "cwd";
  fs::create_directories(cwd_);
  // Saved after the environment is set, and restored first in TearDown, so the root can be
  // deleted.
  old_cwd_ = fs::current_path();
  fs::current_path(cwd_);
}

void MachineTest::TearDown() {
  fs::current_path(old_cwd_);
  RemoveLogs();
  std::error_code ec;
  fs::remove_all(root_, ec);
  os::UnsetEnv("TAVREL_SIMHOST");
}

void MachineTest::ClearLog() const {
  RemoveLogs();
}

fs::path MachineTest::LogPath() const {
  return TunnelLogDirectory() / "tunnel.log";
}
fs::path MachineTest::OldLogPath() const {
  return TunnelLogDirectory() / "tunnel.log.old";
}

std::string MachineTest::LogBytes() const {
  return ReadFileBytes(LogPath());
}

std::vector<std::string> MachineTest::LogLines() const {
  const std::string bytes = LogBytes();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    // Every line must end with CR LF; a trailing fragment without one fails the test and is
    // dropped.
    size_t end = bytes.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "log does not end with CR LF";
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string MachineTest::LogText() const {
  std::string all;
  // Drops the first 20 characters of each line; a line shorter than that makes substr throw
  // std::out_of_range, and one of exactly 20 gives an empty line.
  for (const auto& l : LogLines()) all += l.substr(20) + "\n";
  return all;
}

fs::path MachineTest::Touch(const fs::path& relative, const std::string& content) const {
  const fs::path p = cwd_ / relative;
  fs::create_directories(p.parent_path());
  WriteFileBytes(p, content);
  return p;
}

std::string ReadFileBytes(const fs::path& path) {
  // A missing or unreadable file gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
  // Replaces any existing contents; failures are not reported.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string HelperCommand() {
#ifdef _WIN32
  const char* name = "tavrel_testhelper.exe";
#else
  const char* name = "tavrel_testhelper";
#endif
  // Quoted so that a path with spaces stays a single argument.
  return "\"" + os::PathToUtf8(os::ModuleFilePath().parent_path() / name) + "\"";
}

std::string RunCapturingStdout(const std::string& command_line, uint32_t* exit_code) {
  os::PipeReader r;
  os::Handle w;
  EXPECT_TRUE(os::CreateOutputPipe(&r, &w));
  os::ProcessOptions options;
  options.inherit_handles = true;
  options.stdout_handle = &w;
  os::Process p;
  EXPECT_EQ(os::CreateHiddenProcess(command_line, options, &p), 0u) << command_line;
  // Closes this process's copy of the write end, so Read ends once the child's copy closes.
  w.Close();
  std::string out;
  char buf[4096];
  size_t got = 0;
  while (r.Read(buf, sizeof(buf), &got)) out.append(buf, got);
  p.Wait(os::kInfinite);
  // Stays 0xFFFFFFFF if the exit code cannot be read.
  uint32_t code = 0xFFFFFFFFu;
  p.ExitCode(&code);
  if (exit_code) *exit_code = code;
  return out;
}

}  // namespace tavrel::test
