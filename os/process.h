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

// CreatePipe: the write end is inheritable, the read end is not.
bool CreateOutputPipe(PipeReader* read_end, Handle* write_end);

struct ProcessOptions {
  std::filesystem::path working_directory;  // empty: the caller's
  bool inherit_handles = false;             // bInheritHandles of CreateProcess
  // STARTF_USESTDHANDLES when either is set; the other stream stays the caller's own.
  const Handle* stdout_handle = nullptr;
  const Handle* stderr_handle = nullptr;
};

enum class WaitResult { kSignaled, kTimeout, kFailed };

// A started child: process and primary-thread handles. Closing does not end the child.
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
  // TerminateProcess: the code is what ExitCode reports afterwards.
  bool Terminate(uint32_t exit_code);
  void Close();

  explicit Process(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// CreateProcessA with SW_HIDE and CREATE_NO_WINDOW from an 8-bit command line.
// Returns 0 or the Windows error number of the failure.
uint32_t CreateHiddenProcess(const std::string& command_line, const ProcessOptions& options, Process* out);

}  // namespace tavrel::os
