/*
 * Wraps one started child. IsRunning checks its exit code, Kill terminates it at once, and Release
 * first lets it end by itself; Kill and Release both close the process and pipe handles.
 */
#include "engine/vpn/child_process.h"

#include "os/win_constants.h"

namespace tavrel {

bool ChildProcess::IsRunning() {
  uint32_t code = 0;
  return process.Valid() && process.ExitCode(&code) && code == os::kStillActive;
}

void ChildProcess::Kill() {
  if (process.Valid()) {
    process.Terminate(0);
    process.Wait(80);
  }
  CloseAll();
}

void ChildProcess::Release() {
  if (process.Valid() && process.Wait(1500) != os::WaitResult::kSignaled) {
    process.Terminate(0);
    process.Wait(3000);
  }
  CloseAll();
}

void ChildProcess::CloseAll() {
  process.Close();
  stdout_read.Close();
  stderr_read.Close();
}

}  // namespace tavrel
