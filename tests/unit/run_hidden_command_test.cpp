#include "engine/vpn/run_hidden_command.h"

#include <gtest/gtest.h>

#include "os/console_pipe.h"
#include "os/paths.h"
#include "os/text_encoding.h"
#include "tests/support/test_machine.h"

namespace tavrel {
namespace {

using test::HelperCommand;

using RunHiddenCommandTest = test::MachineTest;

TEST_F(RunHiddenCommandTest, ExitCodesAndFailureLogging) {
  struct Row {
    std::string args;
    bool log_failure;
    bool expected;
    std::string logged;
  } rows[] = {
      {"exit 0", true, true, ""},
      {"exit 3", false, false, ""},
      {"exit 3", true, false, "CMD exit=3: $CMD\n"},
      {"segv", true, false, "CMD exit=3221225477: $CMD\n"},  // NTSTATUS codes print unsigned
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args);
    std::filesystem::remove(LogPath());
    const std::string cmd = HelperCommand() + " " + r.args;
    EXPECT_EQ(RunHiddenCommand(cmd, 15000, r.log_failure), r.expected);
    std::string want = r.logged;
    if (auto p = want.find("$CMD"); p != std::string::npos) want.replace(p, 4, cmd);
    EXPECT_EQ(LogText(), want);
  }
}

TEST_F(RunHiddenCommandTest, TimeoutTerminatesAndLogsWhateverTheFlag) {
  const std::string cmd = HelperCommand() + " sleep 4000";
  EXPECT_FALSE(RunHiddenCommand(cmd, 300, false));
  EXPECT_EQ(LogText(), "CMD timeout: " + cmd + "\n");

  std::filesystem::remove(LogPath());
  EXPECT_FALSE(RunHiddenCommand(cmd, 300, true));
  EXPECT_EQ(LogText(), "CMD timeout: " + cmd + "\nCMD exit=1: " + cmd + "\n");
}

// Adapter names and paths outside every code page reach the command as they are, on the way
// through cmd.exe too.
TEST_F(RunHiddenCommandTest, NonAsciiTextReachesTheCommandUnaltered) {
  const std::string text = "Ethernet caf\xC3\xA9 \xD0\xA1\xD0\xB5\xD1\x82\xD1\x8C";
  std::string output;
  ASSERT_TRUE(os::ReadCommandOutput(HelperCommand() + " print " + text, &output));
  EXPECT_EQ(output, text);
}

#ifdef _WIN32
// Copies of the helper named cmd.exe and netsh.exe beside our program and in the current directory,
// where a bare name would be looked for first, leave a mark when they run.
TEST_F(RunHiddenCommandTest, PlantedInterpreterAndToolsAreNotRun) {
  namespace fs = std::filesystem;
  const fs::path helper = os::PathFromUtf8(HelperCommand().substr(1, HelperCommand().size() - 2));
  std::vector<fs::path> planted;
  for (const fs::path& dir : {os::ModuleFilePath().parent_path(), cwd_}) {
    for (const char* name : {"cmd.exe", "netsh.exe"}) {
      planted.push_back(dir / name);
      fs::copy_file(helper, planted.back(), fs::copy_options::overwrite_existing);
    }
  }
  RunHiddenCommand("netsh interface show interface", 15000, false);
  std::string output;
  EXPECT_TRUE(os::ReadCommandOutput("netsh interface show interface", &output));
  for (const auto& p : planted) {
    fs::remove(p);
    EXPECT_FALSE(fs::exists(p.parent_path() / ("planted-" + p.stem().string() + "-ran"))) << p;
    fs::remove(p.parent_path() / ("planted-" + p.stem().string() + "-ran"));
  }
  EXPECT_EQ(output.find("PLANTED"), std::string::npos) << output;
}
#endif

#ifndef _WIN32
// On Linux the interpreter stand-in lives in the tools folder; pointing it elsewhere makes the
// spawn fail the way a missing cmd.exe would.
TEST_F(RunHiddenCommandTest, SpawnFailureReportsWindowsErrorNumber) {
  os::SetEnv("TAVREL_TOOLS_DIR", (root_ / "no-tools").string());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RunHiddenCommand("netsh whatever", 1000, true));
  const std::string err = testing::internal::GetCapturedStderr();
  os::UnsetEnv("TAVREL_TOOLS_DIR");
  EXPECT_EQ(err, "RunHiddenCommand failed (2): netsh whatever\n");
  EXPECT_EQ(LogText(), "CMD spawn fail (2): netsh whatever\n");
}
#endif

}  // namespace
}  // namespace tavrel
