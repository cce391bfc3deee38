/*
 * Tests the Linux host's handling of Windows-style commands. One test splits a command line into
 * arguments by C runtime quoting rules. One pulls the command text out of a cmd /C call. One maps
 * a terminating signal or a shell exit status to a Windows-style exit code.
 */
#include "os/linux/command_line.h"

#include <gtest/gtest.h>

#include <csignal>

namespace tavrel::os::linux_host {
namespace {

using Args = std::vector<std::string>;

// Backslashes are special only before a quote. In `a\\"b c"` the pair becomes one backslash and
// the quote opens a quoted run, so the space stays and the argument is `a\b c`. In `a\\\"b` the
// pair gives one backslash and the odd third one makes the quote literal, giving `a\"b`.
TEST(SplitWindowsCommandLine, CRuntimeRules) {
  struct Row {
    std::string line;
    Args expected;
  } rows[] = {
      {R"(prog a b)", {"prog", "a", "b"}},
      {R"("C:\Program Files\x\xray.exe" -config "C:\t\a b.json")",
       {R"(C:\Program Files\x\xray.exe)", "-config", R"(C:\t\a b.json)"}},
      {R"(p a\\b)", {"p", R"(a\\b)"}},       // backslashes not before a quote stay
      {R"(p a\"b)", {"p", R"(a"b)"}},        // odd count: literal quote
      {R"(p a\\"b c")", {"p", R"(a\b c)"}},  // even count: half, quote toggles
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p "" x)", {"p", "", "x"}},     // empty argument survives
      {R"(p "a""b")", {"p", R"(a"b)"}},  // doubled quote inside quotes
      {"p\t a  \t b ", {"p", "a", "b"}},
      {R"(C:\dir\p.exe\ x)", {R"(C:\dir\p.exe\)", "x"}},  // program name keeps its backslashes
      {R"(p -pattern "")", {"p", "-pattern", ""}},
  };
  // Each row prints its input line on failure, so a broken case can be found without counting
  // rows.
  for (const auto& r : rows) EXPECT_EQ(SplitWindowsCommandLine(r.line), r.expected) << r.line;
}

// The interpreter is recognised in any letter case, also as a quoted full path, and the switch may
// be /C or /c. Everything after the switch comes back unchanged, quotes included; only the spaces
// right after it are dropped. /K and a name that merely ends in cmd.exe give no command.
TEST(CmdInterpreterCommand, KeepsTheRestVerbatim) {
  EXPECT_EQ(CmdInterpreterCommand(R"(cmd.exe /C netsh interface set interface name="Tavrel" admin=ENABLED)"),
            R"(netsh interface set interface name="Tavrel" admin=ENABLED)");
  EXPECT_EQ(CmdInterpreterCommand(R"("C:\Windows\System32\CMD.EXE" /c route PRINT)"), "route PRINT");
  EXPECT_EQ(CmdInterpreterCommand("cmd /C  x"), "x");
  EXPECT_EQ(CmdInterpreterCommand("cmd.exe /K x"), std::nullopt);
  EXPECT_EQ(CmdInterpreterCommand("xcmd.exe /C x"), std::nullopt);
}

// SIGSEGV maps to a fixed crash code and SIGKILL to 1. A shell status of 128 plus SIGSEGV is
// treated like the signal itself. Plain statuses pass through, and so does 128 plus SIGTERM (143),
// so only the crash signal shown gets rewritten.
TEST(ExitCodeForSignal, CrashesLookLikeNtStatus) {
  EXPECT_EQ(ExitCodeForSignal(SIGSEGV), 0xC0000005u);
  EXPECT_EQ(ExitCodeForSignal(SIGKILL), 1u);
  EXPECT_EQ(InterpreterExitCode(128 + SIGSEGV), 0xC0000005u);
  EXPECT_EQ(InterpreterExitCode(3), 3u);
  EXPECT_EQ(InterpreterExitCode(128 + SIGTERM), 128u + SIGTERM);
}

}  // namespace
}  // namespace tavrel::os::linux_host
