#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "os/handle.h"

namespace tavrel::os {

// Read end of an anonymous pipe; never inherited by children.
class PipeReader {
 public:
  PipeReader() = default;
  explicit PipeReader(Handle handle) : handle_(std::move(handle)) {}

  bool Valid() const { return handle_.Valid(); }
  void Close() { handle_.Close(); }

  // ReadFile: blocks until bytes arrive; false at the end of the pipe or on error.
  bool Read(char* buffer, size_t capacity, size_t* got);
  // PeekNamedPipe: bytes waiting without blocking; false when the pipe is broken.
  bool Peek(size_t* available);

 private:
  Handle handle_;
};

// CreatePipe with neither end inheritable: a child gets the write end only through
// ProcessOptions, so no other child started at the same moment holds the pipe open.
bool CreateOutputPipe(PipeReader* read_end, Handle* write_end);

struct ProcessOptions {
  std::filesystem::path working_directory;  // empty: the caller's
  // Kept for callers; a child inherits exactly the standard handles given here and nothing else.
  bool inherit_handles = false;
  // STARTF_USESTDHANDLES when either is set; the other stream stays the caller's own.
  const Handle* stdout_handle = nullptr;
  const Handle* stderr_handle = nullptr;
};

enum class WaitResult { kSignaled, kTimeout, kFailed };

// A started child: process and primary-thread handles, and the job (a process group on Linux) that
// holds it with everything it starts. Terminate ends that whole tree; so does closing while it runs,
// and so does the end of the process that started it, however it ends.
class Process {
 public:
  struct Impl;

  Process();
  ~Process();
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;

  bool Valid() const;
  uint32_t Id() const;
  WaitResult Wait(uint32_t timeout_ms);
  // GetExitCodeProcess: kStillActive while the child runs.
  bool ExitCode(uint32_t* code);
  // TerminateProcess, then the rest of the tree: the code is what ExitCode reports afterwards.
  bool Terminate(uint32_t exit_code);
  void Close();

  explicit Process(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// CreateProcessW with SW_HIDE and CREATE_NO_WINDOW; the command line and paths are UTF-8 and
// reach Windows as UTF-16. Returns 0 or the Windows error number of the failure.
uint32_t CreateHiddenProcess(const std::string& command_line, const ProcessOptions& options, Process* out);

// The same for the command line "cmd.exe /C " + command, with cmd.exe taken from the system
// directory and that directory as its working directory, so neither the caller's folders nor its
// current directory can supply cmd.exe or the tools it runs. options.working_directory is ignored.
uint32_t CreateHiddenInterpreter(const std::string& command, const ProcessOptions& options, Process* out);

}  // namespace tavrel::os
