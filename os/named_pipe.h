#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tavrel::os {

// One end of a named pipe: a server instance or a client's connection. Reads and writes are
// blocking but bounded by the deadline, after which they fail.
class NamedPipe {
 public:
  struct Impl;

  NamedPipe();
  ~NamedPipe();
  NamedPipe(NamedPipe&&) noexcept;
  NamedPipe& operator=(NamedPipe&&) noexcept;
  explicit NamedPipe(std::unique_ptr<Impl> impl);

  bool Valid() const;
  // Every later read, write and flush fails once timeout_ms have passed from now.
  void SetDeadline(uint32_t timeout_ms);
  bool PastDeadline() const;
  // False on an error or past the deadline; true with 0 bytes at the end of the stream.
  bool Read(char* buffer, size_t capacity, size_t* got);
  bool Write(const char* data, size_t size, size_t* written);
  // Server: ConnectNamedPipe, without a time-out. 0 (a client connected, also before the call) or
  // the error.
  uint32_t WaitForClient();
  // The process at the other end: GetNamedPipeClientProcessId or GetNamedPipeServerProcessId.
  bool PeerProcessId(uint32_t* pid);
  // Server: until the client has read everything and closed its end, or the deadline.
  void Flush();
  // Server: DisconnectNamedPipe, and the handle closed.
  void Close();

 private:
  std::unique_ptr<Impl> impl_;
};

// The first instance of a server fails rather than join a pipe that another process created
// first; the next ones join the pipe the server already holds.
enum class PipeInstance { kFirst, kNext };

// CreateNamedPipeW: duplex, byte mode, blocking, 1 MiB buffers, local clients only, with the
// descriptor of the SDDL text (none when it does not convert). 0 or the Windows error.
uint32_t CreatePipeInstance(const std::string& name, const std::string& sddl, NamedPipe* out,
                            PipeInstance kind = PipeInstance::kFirst);

// WaitNamedPipeW: 0 once an instance is free, else the error (ERROR_FILE_NOT_FOUND when none
// exists, ERROR_SEM_TIMEOUT when none became free in time).
uint32_t WaitForPipe(const std::string& name, uint32_t timeout_ms);

// CreateFileW for reading and writing, then byte read mode. 0 or the error (ERROR_PIPE_BUSY when
// the instance is taken).
uint32_t OpenPipe(const std::string& name, NamedPipe* out);

enum class ImagePathResult { kOk, kOpenFailed, kQueryFailed };
// QueryFullProcessImageNameW of a process opened for limited query.
ImagePathResult ProcessImagePath(uint32_t pid, std::filesystem::path* path);

}  // namespace tavrel::os
