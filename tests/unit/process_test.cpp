#include "os/process.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "os/process_snapshot.h"
#include "os/win_constants.h"
#include "tests/support/test_machine.h"

namespace tavrel::os {
namespace {

std::string ReadAll(PipeReader& r) {
  std::string out;
  char buf[256];
  size_t got = 0;
  while (r.Read(buf, sizeof(buf), &got)) out.append(buf, got);
  return out;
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

TEST(ProcessSnapshot, FindsImageAndTerminatesById) {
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
  EXPECT_TRUE(TerminateProcessById(p.Id(), 0));
  EXPECT_EQ(p.Wait(5000), WaitResult::kSignaled);
  EXPECT_TRUE(ProcessImagePath(0xFFFFFFF0u).empty());
}

}  // namespace
}  // namespace tavrel::os
