#pragma once

#include "os/process.h"

namespace tavrel {

// One started child: its process (with the primary thread) and the read ends of its output pipes
// until the output pumps take them over.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Release(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool IsRunning();
  // Hard stop: terminate, wait up to 80 ms, close everything.
  void Kill();
  // Clean-up: up to 1500 ms to end by itself, then terminate and wait up to 3000 ms more.
  void Release();

  os::Process process;
  os::PipeReader stdout_read;
  os::PipeReader stderr_read;

 private:
  void CloseAll();
};

}  // namespace tavrel
