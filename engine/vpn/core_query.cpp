/*
 * Runs one short-lived xray invocation and collects everything it prints. One pipe's write end
 * serves as both stdout and stderr of the hidden child. The parent closes its own copy of that end
 * once the child holds it. A loop alternates a non-blocking drain with a 10 ms wait until the
 * child ends or the deadline passes.
 */
#include "engine/vpn/core_query.h"

#include <algorithm>

#include "os/process.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kReadChunk = 4095;

// Takes what waits in the pipe without blocking.
void DrainPipe(os::PipeReader& pipe, std::string* output) {
  char buf[kReadChunk];
  size_t available = 0;
  while (pipe.Peek(&available) && available > 0) {
    size_t got = 0;
    // A failed or empty read ends the drain, so a broken pipe cannot keep the loop spinning.
    if (!pipe.Read(buf, std::min(available, sizeof(buf)), &got) || got == 0) return;
    output->append(buf, got);
  }
}

}  // namespace

CoreQueryResult RunCoreQuery(const std::filesystem::path& xray, const std::string& arguments,
                             std::chrono::milliseconds timeout, std::string* output) {
  output->clear();
  if (xray.empty()) return CoreQueryResult::kNotStarted;
  const std::string command = "\"" + os::PathToUtf8(xray) + "\" " + arguments;
  os::PipeReader read_end;
  os::Handle write_end;
  if (!os::CreateOutputPipe(&read_end, &write_end)) return CoreQueryResult::kNotStarted;
  os::ProcessOptions options;
  options.inherit_handles = true;
  options.stdout_handle = &write_end;
  options.stderr_handle = &write_end;
  options.working_directory = xray.parent_path();
  os::Process process;
  if (os::CreateHiddenProcess(command, options, &process) != 0) return CoreQueryResult::kNotStarted;
  write_end.Close();
  const auto deadline = Clock::now() + timeout;
  bool ended = false;
  while (!ended && Clock::now() < deadline) {
    DrainPipe(read_end, output);
    ended = process.Wait(10) == os::WaitResult::kSignaled;
  }
  // A query cut off at the deadline ends with exit code 1; the drain after it still picks up what
  // had already arrived.
  if (!ended) process.Terminate(1);
  DrainPipe(read_end, output);
  process.Close();
  return ended ? CoreQueryResult::kEnded : CoreQueryResult::kTimedOut;
}

}  // namespace tavrel
