/*
 * Wraps a byte-mode Windows named pipe opened for overlapped I/O, either as a server end
 * (CreatePipeInstance, then WaitForClient) or as a client end (WaitForPipe, then OpenPipe). Every
 * Read and Write goes through Impl::Finish, which waits on the pipe's single event until the
 * deadline set by SetDeadline and cancels the operation if it passes. PastDeadline then reports
 * the timeout to the caller. Flush drains reads until the peer closes, and ProcessImagePath finds
 * the executable behind a process id, such as the one PeerProcessId returns.
 */
#include "os/named_pipe.h"

#include <windows.h>

#include <vector>

#include "os/text_encoding.h"
#include "os/win32/private_security.h"

namespace tavrel::os {

namespace fs = std::filesystem;

// Overlapped handles, so that every read, write and wait for the client's close can end at the
// deadline.
struct NamedPipe::Impl {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // One manual-reset event serves every operation on this pipe, so operations run one at a time
  // and Fresh resets it before each. If creation fails it stays null, which the creating functions
  // check once the pipe exists.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool server = false;
  ULONGLONG deadline = 0;  // GetTickCount64; 0: none
  bool timed_out = false;

  ~Impl() {
    if (pipe != INVALID_HANDLE_VALUE) {
      // A server end disconnects its client before the handle is closed.
      if (server) DisconnectNamedPipe(pipe);
      CloseHandle(pipe);
    }
    if (event) CloseHandle(event);
  }

  // Milliseconds left for a wait: INFINITE with no deadline, 0 once it has passed; a deadline of
  // 5000 at tick 4200 gives 800.
  DWORD Remaining() const {
    if (deadline == 0) return INFINITE;
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
  }

  // Waits for an operation that started with result ok; cancels it at the deadline.
  bool Finish(BOOL ok, OVERLAPPED* ov, DWORD* done, DWORD wait) {
    // FALSE with ERROR_IO_PENDING means the operation is queued; any other error fails at once and
    // leaves its code in GetLastError.
    if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
    if (WaitForSingleObject(event, wait) != WAIT_OBJECT_0) {
      // The cancel is followed by a blocking GetOverlappedResult, so the system no longer uses the
      // caller's stack OVERLAPPED and buffer when this returns.
      CancelIoEx(pipe, ov);
      GetOverlappedResult(pipe, ov, done, TRUE);
      timed_out = true;
      // Set after the cleanup calls, so callers see a timeout rather than the cancellation's own
      // error.
      SetLastError(ERROR_SEM_TIMEOUT);
      return false;
    }
    // The event is already signaled here, so the result is fetched without waiting.
    return GetOverlappedResult(pipe, ov, done, FALSE) != 0;
  }

  OVERLAPPED Fresh() {
    OVERLAPPED ov{};
    // Reset before the operation starts, so a signal left over from the previous one cannot end
    // this wait early.
    ResetEvent(event);
    ov.hEvent = event;
    return ov;
  }
};

NamedPipe::NamedPipe() = default;
NamedPipe::~NamedPipe() = default;
NamedPipe::NamedPipe(NamedPipe&&) noexcept = default;
NamedPipe& NamedPipe::operator=(NamedPipe&&) noexcept = default;
NamedPipe::NamedPipe(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

bool NamedPipe::Valid() const {
  return impl_ && impl_->pipe != INVALID_HANDLE_VALUE;
}

void NamedPipe::SetDeadline(uint32_t timeout_ms) {
  if (!impl_) return;
  // With timeout 500 at tick 10000 the deadline is 10501, so Remaining gives 501 at once; clearing
  // timed_out keeps an earlier timeout from carrying over.
  impl_->deadline = GetTickCount64() + timeout_ms + 1;
  impl_->timed_out = false;
}

bool NamedPipe::PastDeadline() const {
  // True once a wait has timed out, or once the clock is past the deadline even if nothing waited.
  return impl_ && impl_->deadline != 0 && (impl_->timed_out || GetTickCount64() >= impl_->deadline);
}

bool NamedPipe::Read(char* buffer, size_t capacity, size_t* got) {
  *got = 0;
  if (!Valid()) return false;
  OVERLAPPED ov = impl_->Fresh();
  DWORD n = 0;
  // Each request is capped at 1 MiB, the pipe's buffer size, so a larger capacity reads at most
  // that much per call and the DWORD cast cannot overflow.
  const DWORD want = capacity > 0x100000 ? 0x100000 : static_cast<DWORD>(capacity);
  // A peer that closed or never connected counts as end of data, returning true with *got 0; a
  // timeout or any other error returns false.
  if (!impl_->Finish(ReadFile(impl_->pipe, buffer, want, nullptr, &ov), &ov, &n, impl_->Remaining()))
    return GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_PIPE_NOT_CONNECTED;
  *got = n;
  return true;
}

bool NamedPipe::Write(const char* data, size_t size, size_t* written) {
  *written = 0;
  if (!Valid()) return false;
  OVERLAPPED ov = impl_->Fresh();
  DWORD n = 0;
  // The same 1 MiB cap applies, so callers with larger data must loop on *written.
  const DWORD want = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size);
  if (!impl_->Finish(WriteFile(impl_->pipe, data, want, nullptr, &ov), &ov, &n, impl_->Remaining()))
    return false;
  *written = n;
  return true;
}

uint32_t NamedPipe::WaitForClient() {
  if (!Valid()) return ERROR_INVALID_PARAMETER;
  OVERLAPPED ov = impl_->Fresh();
  DWORD n = 0;
  // A client that connected before this call shows up as ERROR_PIPE_CONNECTED and also counts as
  // success.
  if (ConnectNamedPipe(impl_->pipe, &ov)) return 0;
  const DWORD e = GetLastError();
  if (e == ERROR_PIPE_CONNECTED) return 0;
  if (e != ERROR_IO_PENDING) return e;
  // This wait ignores the deadline and blocks until a client connects or the handle fails.
  return GetOverlappedResult(impl_->pipe, &ov, &n, TRUE) ? 0 : GetLastError();
}

bool NamedPipe::PeerProcessId(uint32_t* pid) {
  if (!Valid()) return false;
  ULONG id = 0;
  const BOOL ok = impl_->server ? GetNamedPipeClientProcessId(impl_->pipe, &id)
                                : GetNamedPipeServerProcessId(impl_->pipe, &id);
  // A server end asks for its client's id and a client end for its server's; an id of 0 counts as
  // failure and leaves *pid unchanged.
  if (!ok || id == 0) return false;
  *pid = id;
  return true;
}

// FlushFileBuffers would wait without end for a client that does not read; the client closes its
// end once it has read the answer, which is what this waits for.
void NamedPipe::Flush() {
  // got starts at 1 so the loop runs at least once; it ends when a read returns no data because
  // the peer closed, or fails on timeout or error. The data read is discarded.
  char sink[256];
  for (size_t got = 1; got > 0;)
    if (!Read(sink, sizeof(sink), &got)) return;
}

void NamedPipe::Close() {
  impl_.reset();
}

uint32_t CreatePipeInstance(const std::string& name, const std::string& sddl, NamedPipe* out,
                            PipeInstance kind) {
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if an instance with this name already
  // exists.
  const DWORD first = kind == PipeInstance::kFirst ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0;
  // If the SDDL cannot be built, Attributes() returns null and the pipe gets the default security
  // descriptor.
  win32::PrivateDescriptor descriptor(Utf8ToWide(sddl));
  auto impl = std::make_unique<NamedPipe::Impl>();
  impl->server = true;
  // Both buffers are 1 MiB, matching the per-call cap in Read and Write;
  // PIPE_REJECT_REMOTE_CLIENTS refuses connections from other machines.
  impl->pipe = CreateNamedPipeW(Utf8ToWide(name).c_str(),
                                PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | first,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                PIPE_UNLIMITED_INSTANCES, 0x100000, 0x100000, 0, descriptor.Attributes());
  if (impl->pipe == INVALID_HANDLE_VALUE) return GetLastError();
  // The event is checked only after the pipe exists; on either failure, impl's destructor closes
  // whatever was opened.
  if (!impl->event) return GetLastError();
  *out = NamedPipe(std::move(impl));
  return 0;
}

uint32_t WaitForPipe(const std::string& name, uint32_t timeout_ms) {
  // Returns 0 once an instance is free to connect to; otherwise returns the error, such as a
  // timeout when none frees up within timeout_ms.
  return WaitNamedPipeW(Utf8ToWide(name).c_str(), timeout_ms) ? 0 : GetLastError();
}

uint32_t OpenPipe(const std::string& name, NamedPipe* out) {
  auto impl = std::make_unique<NamedPipe::Impl>();
  // Identification only: whoever holds the name cannot act as this client.
  impl->pipe = CreateFileW(Utf8ToWide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (impl->pipe == INVALID_HANDLE_VALUE) return GetLastError();
  if (!impl->event) return GetLastError();
  DWORD mode = PIPE_READMODE_BYTE;
  // Puts the client handle in byte read mode to match the server; the result is not checked.
  SetNamedPipeHandleState(impl->pipe, &mode, nullptr, nullptr);
  *out = NamedPipe(std::move(impl));
  return 0;
}

ImagePathResult ProcessImagePath(uint32_t pid, fs::path* path) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return ImagePathResult::kOpenFailed;
  // Starts at 1024 wide characters and doubles on ERROR_INSUFFICIENT_BUFFER, trying 1024, 2048 and
  // so on up to 32768 before giving kQueryFailed.
  std::vector<wchar_t> buffer(1024);
  for (;;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    if (QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) {
      CloseHandle(process);
      *path = fs::path(std::wstring(buffer.data(), size));
      return ImagePathResult::kOk;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 32768) break;
    buffer.resize(buffer.size() * 2);
  }
  CloseHandle(process);
  return ImagePathResult::kQueryFailed;
}

}  // namespace tavrel::os
