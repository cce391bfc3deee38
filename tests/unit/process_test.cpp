#include "os/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/vpn/run_hidden_command.h"
#include "os/paths.h"
#include "os/process_snapshot.h"
#include "os/text_encoding.h"
#include "os/win_constants.h"
#include "tests/support/test_machine.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace tavrel::os {
namespace {

std::string ReadAll(PipeReader& r) {
  std::string out;
  char buf[256];
  size_t got = 0;
  while (r.Read(buf, sizeof(buf), &got)) out.append(buf, got);
  return out;
}

// Starts a command with its standard output on a fresh pipe; our copy of the write end is closed.
uint32_t StartWithOutputPipe(const std::string& command_line, const std::filesystem::path& working_directory,
                             Process* process, PipeReader* output) {
  Handle write_end;
  if (!CreateOutputPipe(output, &write_end)) return kErrorGenFailure;
  ProcessOptions opts;
  opts.inherit_handles = true;
  opts.stdout_handle = &write_end;
  opts.working_directory = working_directory;
  return CreateHiddenProcess(command_line, opts, process);
}

TEST(Process, PipesCarryOutputAndBreakAtExit) {
  PipeReader out_r, err_r;
  Handle out_w, err_w;
  ASSERT_TRUE(CreateOutputPipe(&out_r, &out_w));
  ASSERT_TRUE(CreateOutputPipe(&err_r, &err_w));
  ProcessOptions opts;
  opts.inherit_handles = true;
  opts.stdout_handle = &out_w;
  opts.stderr_handle = &err_w;
  Process p;
  ASSERT_EQ(CreateHiddenProcess(test::HelperCommand() + " args a \"b c\" \"\"", opts, &p), 0u);
  out_w.Close();
  err_w.Close();
  EXPECT_NE(p.Id(), 0u);
  EXPECT_EQ(ReadAll(out_r), "[a][b c][]");
  EXPECT_EQ(ReadAll(err_r), "");
  EXPECT_EQ(p.Wait(kInfinite), WaitResult::kSignaled);
  uint32_t code = 7;
  ASSERT_TRUE(p.ExitCode(&code));
  EXPECT_EQ(code, 0u);
  size_t avail = 1;
  EXPECT_FALSE(out_r.Peek(&avail));  // broken once the child is gone and the pipe is drained
}

TEST(Process, StillActiveThenTerminatedCodeIsReported) {
  Process p;
  ASSERT_EQ(CreateHiddenProcess(test::HelperCommand() + " sleep 20000", {}, &p), 0u);
  uint32_t code = 0;
  ASSERT_TRUE(p.ExitCode(&code));
  EXPECT_EQ(code, kStillActive);
  EXPECT_EQ(p.Wait(50), WaitResult::kTimeout);
  ASSERT_TRUE(p.Terminate(42));
  EXPECT_EQ(p.Wait(5000), WaitResult::kSignaled);
  ASSERT_TRUE(p.ExitCode(&code));
  EXPECT_EQ(code, 42u);
  p.Terminate(5);  // an ended process keeps the code it ended with
  ASSERT_TRUE(p.ExitCode(&code));
  EXPECT_EQ(code, 42u);
}

TEST(Process, MissingProgramIsFileNotFound) {
  Process p;
  EXPECT_EQ(CreateHiddenProcess("tavrel_no_such_program.exe x", {}, &p), kErrorFileNotFound);
  EXPECT_FALSE(p.Valid());
}

// A child started between the creation of another child's pipe and that child's start must not
// hold the pipe open: the short child's output ends when the short child does.
TEST(Process, PipeOfOneChildNeverReachesAnother) {
  PipeReader short_r;
  Handle short_w;
  ASSERT_TRUE(CreateOutputPipe(&short_r, &short_w));

  // Started while the short child's pipe already exists.
  PipeReader long_r;
  Process long_child;
  ASSERT_EQ(StartWithOutputPipe(test::HelperCommand() + " sleep 60000", {}, &long_child, &long_r), 0u);

  ProcessOptions short_opts;
  short_opts.inherit_handles = true;
  short_opts.stdout_handle = &short_w;
  Process short_child;
  ASSERT_EQ(CreateHiddenProcess(test::HelperCommand() + " print done", short_opts, &short_child), 0u);
  short_w.Close();
  ASSERT_EQ(short_child.Wait(10000), WaitResult::kSignaled);

  // Drained and broken, unless the long child holds a copy of the write end.
  std::string out;
  bool broken = false;
  for (int i = 0; i < 250 && !broken; ++i) {
    size_t available = 0;
    broken = !short_r.Peek(&available);
    if (available > 0) {
      char buf[64];
      size_t got = 0;
      if (short_r.Read(buf, sizeof(buf), &got)) out.append(buf, got);
    } else if (!broken) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  uint32_t code = 0;
  EXPECT_TRUE(long_child.ExitCode(&code) && code == kStillActive);
  long_child.Terminate(0);
  EXPECT_EQ(out, "done");
  EXPECT_TRUE(broken);
}

// The case as it happens in the engine: one thread starts long-lived children while another runs
// short queries. Every query must end while all long children still run.
TEST(Process, ShortQueriesBesideLongChildrenEndWithTheirChild) {
  std::vector<std::string> outputs;
  std::thread queries([&] {
    for (int i = 0; i < 12; ++i)
      outputs.push_back(test::RunCapturingStdout(test::HelperCommand() + " print q"));
  });
  // Started here, not on a thread of their own: the Linux helper ends with the thread that started it.
  std::vector<Process> long_children(6);
  std::vector<PipeReader> long_pipes(long_children.size());
  for (size_t i = 0; i < long_children.size(); ++i)
    EXPECT_EQ(
        StartWithOutputPipe(test::HelperCommand() + " sleep 60000", {}, &long_children[i], &long_pipes[i]),
        0u);
  queries.join();
  for (auto& child : long_children) {
    uint32_t code = 0;
    EXPECT_TRUE(child.Valid() && child.ExitCode(&code) && code == kStillActive);
    child.Terminate(0);
  }
  for (const auto& out : outputs) EXPECT_EQ(out, "q");
}

class ProcessPaths : public test::MachineTest {};

// Folder names outside every code page: the program, its working directory and a file argument.
TEST_F(ProcessPaths, NonAsciiProgramAndWorkingDirectory) {
  struct Row {
    const char* program_folder;
    const char* working_folder;
  } rows[] = {
      {"caf\xC3\xA9", "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0"},
      {"\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0", "caf\xC3\xA9 d\xC3\xA9j\xC3\xA0"},
  };
  const std::filesystem::path helper =
      PathFromUtf8(test::HelperCommand().substr(1, test::HelperCommand().size() - 2));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.working_folder);
    const std::filesystem::path program_dir = root_ / PathFromUtf8(r.program_folder);
    const std::filesystem::path working_dir = root_ / PathFromUtf8(r.working_folder);
    std::filesystem::create_directories(program_dir);
    std::filesystem::create_directories(working_dir);
    const std::filesystem::path program = program_dir / helper.filename();
    std::filesystem::copy_file(helper, program, std::filesystem::copy_options::overwrite_existing);
    PipeReader out_r;
    Process p;
    ASSERT_EQ(StartWithOutputPipe("\"" + PathToUtf8(program) + "\" cwd", working_dir, &p, &out_r), 0u);
    EXPECT_EQ(ReadAll(out_r), PathToUtf8(working_dir));
    EXPECT_EQ(p.Wait(10000), WaitResult::kSignaled);
  }
}

TEST(Process, WorkingDirectoryIsApplied) {
  PipeReader r;
  Handle w;
  ASSERT_TRUE(CreateOutputPipe(&r, &w));
  ProcessOptions opts;
  opts.inherit_handles = true;
  opts.stdout_handle = &w;
  opts.working_directory = std::filesystem::temp_directory_path();
  Process p;
  ASSERT_EQ(CreateHiddenProcess(test::HelperCommand() + " cwd", opts, &p), 0u);
  w.Close();
  const std::string out = ReadAll(r);
  p.Wait(kInfinite);
  EXPECT_NE(out.find(std::filesystem::temp_directory_path().filename().string()), std::string::npos) << out;
}

}  // namespace
}  // namespace tavrel::os

namespace tavrel::os {
namespace {

TEST(ProcessSnapshot, FindsImageAndTerminatesThroughTheOpenedHandle) {
  Process p;
  ASSERT_EQ(CreateHiddenProcess(test::HelperCommand() + " sleep 20000", {}, &p), 0u);
  std::vector<ProcessEntry> all;
  ASSERT_TRUE(SnapshotProcesses(&all));
  const auto it =
      std::find_if(all.begin(), all.end(), [&](const ProcessEntry& e) { return e.pid == p.Id(); });
  ASSERT_NE(it, all.end());
  EXPECT_NE(it->exe_name.find(L"tavrel_testhelper"), std::wstring::npos);
  const std::filesystem::path image = ProcessImagePath(p.Id());
  EXPECT_EQ(image.filename().string().rfind("tavrel_testhelper", 0), 0u) << image;
  OpenedProcess opened;
  ASSERT_TRUE(opened.Open(p.Id()));
  EXPECT_EQ(opened.ImagePath(), image);
  EXPECT_TRUE(opened.Terminate(0));
  EXPECT_EQ(p.Wait(5000), WaitResult::kSignaled);
  EXPECT_TRUE(ProcessImagePath(0xFFFFFFF0u).empty());
  EXPECT_FALSE(OpenedProcess().Open(0xFFFFFFF0u));
}

#ifndef _WIN32
// The pidfd stays bound to the process it opened: once that one has ended and its id is free for
// reuse, nothing is read or terminated through it. (A Windows handle holds the process object, so
// its id cannot be reused while the handle is open.)
TEST(ProcessSnapshot, OpenedProcessThatEndedIsNeverAnother) {
  Process p;
  ASSERT_EQ(CreateHiddenProcess(test::HelperCommand() + " sleep 20000", {}, &p), 0u);
  OpenedProcess opened;
  ASSERT_TRUE(opened.Open(p.Id()));
  ASSERT_TRUE(p.Terminate(3));
  ASSERT_EQ(p.Wait(5000), WaitResult::kSignaled);
  p.Close();  // reaped: on Linux the id may now belong to anyone
  EXPECT_FALSE(opened.Terminate(0));
  EXPECT_TRUE(opened.ImagePath().empty());
}
#endif

// Whether the process with this id ends within the bound; an id that is already gone counts.
bool EndsWithin(uint32_t pid, uint32_t ms) {
#ifdef _WIN32
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!h) return true;
  const bool ended = ::WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
  ::CloseHandle(h);
  return ended;
#else
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line[line.rfind(')') + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  return false;
#endif
}

void KillPid(uint32_t pid) {
#ifdef _WIN32
  if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
    ::TerminateProcess(h, 1);
    ::CloseHandle(h);
  }
#else
  ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

// The id a "pidfile" helper wrote, once it is there.
uint32_t ReadPidFile(const std::filesystem::path& file) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(file);
    uint32_t pid = 0;
    if (in >> pid) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

class ProcessTree : public test::MachineTest {};

TEST_F(ProcessTree, RunnerTimeoutEndsWhatTheCommandStarted) {
  const std::filesystem::path pidfile = root_ / "grandchild.pid";
  // Unquoted: cmd.exe /C would strip the outer pair of more than two quotes. Temporary paths here
  // have no blanks.
  const std::string command = test::HelperCommand() + " grandchild " + PathToUtf8(pidfile) + " 60000";
  // Long enough for cmd.exe, the helper and its child to start on a busy machine.
  std::thread runner([&] { RunHiddenCommand(command, 8000, false); });
  const uint32_t grandchild = ReadPidFile(pidfile);
  runner.join();
  ASSERT_NE(grandchild, 0u);
  const bool ended = EndsWithin(grandchild, 5000);
  if (!ended) KillPid(grandchild);
  EXPECT_TRUE(ended);
}

TEST_F(ProcessTree, ClosingARunningChildEndsItsTree) {
  const std::filesystem::path pidfile = root_ / "grandchild.pid";
  Process p;
  ASSERT_EQ(CreateHiddenProcess(test::HelperCommand() + " grandchild \"" + PathToUtf8(pidfile) + "\" 60000",
                                {}, &p),
            0u);
  const uint32_t grandchild = ReadPidFile(pidfile);
  const uint32_t child = p.Id();
  p.Close();
  ASSERT_NE(grandchild, 0u);
  const bool ended = EndsWithin(grandchild, 5000) && EndsWithin(child, 5000);
  if (!ended) KillPid(grandchild), KillPid(child);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace tavrel::os
