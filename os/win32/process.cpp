#include "os/process.h"

#include <windows.h>

#include <vector>

namespace tavrel::os {

namespace {
HANDLE H(const Handle& h) {
  return reinterpret_cast<HANDLE>(h.Get());
}
}  // namespace

struct Process::Impl {
  Handle process;
  Handle thread;
  DWORD id = 0;
};

Process::Process() = default;
Process::~Process() = default;
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

bool Process::Valid() const {
  return impl_ != nullptr;
}
uint32_t Process::Id() const {
  return impl_ ? impl_->id : 0;
}

WaitResult Process::Wait(uint32_t timeout_ms) {
  if (!impl_) return WaitResult::kFailed;
  switch (::WaitForSingleObject(H(impl_->process), timeout_ms)) {
    case WAIT_OBJECT_0:
      return WaitResult::kSignaled;
    case WAIT_TIMEOUT:
      return WaitResult::kTimeout;
    default:
      return WaitResult::kFailed;
  }
}

bool Process::ExitCode(uint32_t* code) {
  DWORD c = 0;
  if (!impl_ || !::GetExitCodeProcess(H(impl_->process), &c)) return false;
  *code = c;
  return true;
}

bool Process::Terminate(uint32_t exit_code) {
  return impl_ && ::TerminateProcess(H(impl_->process), exit_code) != FALSE;
}

void Process::Close() {
  impl_.reset();
}

uint32_t CreateHiddenProcess(const std::string& command_line, const ProcessOptions& options, Process* out) {
  std::vector<char> buffer(command_line.begin(), command_line.end());
  buffer.push_back('\0');
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  if (options.stdout_handle || options.stderr_handle) {
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = options.stdout_handle ? H(*options.stdout_handle) : ::GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = options.stderr_handle ? H(*options.stderr_handle) : ::GetStdHandle(STD_ERROR_HANDLE);
  }
  std::wstring cwd = options.working_directory.wstring();
  PROCESS_INFORMATION pi{};
  // CreateProcessA takes the directory in the system code page.
  std::string cwd_narrow;
  if (!cwd.empty()) {
    int n = ::WideCharToMultiByte(CP_ACP, 0, cwd.c_str(), -1, nullptr, 0, nullptr, nullptr);
    cwd_narrow.resize(n > 0 ? n : 0);
    if (n > 0) ::WideCharToMultiByte(CP_ACP, 0, cwd.c_str(), -1, cwd_narrow.data(), n, nullptr, nullptr);
  }
  if (!::CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, options.inherit_handles ? TRUE : FALSE,
                        CREATE_NO_WINDOW, nullptr, cwd.empty() ? nullptr : cwd_narrow.c_str(), &si, &pi))
    return ::GetLastError();
  auto impl = std::make_unique<Process::Impl>();
  impl->process = Handle(reinterpret_cast<intptr_t>(pi.hProcess));
  impl->thread = Handle(reinterpret_cast<intptr_t>(pi.hThread));
  impl->id = pi.dwProcessId;
  *out = Process(std::move(impl));
  return ERROR_SUCCESS;
}

bool CreateOutputPipe(PipeReader* read_end, Handle* write_end) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof(sa);
  sa.bInheritHandle = TRUE;
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) return false;
  ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  *read_end = PipeReader(Handle(reinterpret_cast<intptr_t>(r)));
  *write_end = Handle(reinterpret_cast<intptr_t>(w));
  return true;
}

bool PipeReader::Read(char* buffer, size_t capacity, size_t* got) {
  *got = 0;
  DWORD n = 0;
  if (!Valid() || !::ReadFile(H(handle_), buffer, static_cast<DWORD>(capacity), &n, nullptr) || n == 0)
    return false;
  *got = n;
  return true;
}

bool PipeReader::Peek(size_t* available) {
  *available = 0;
  DWORD n = 0;
  if (!Valid() || !::PeekNamedPipe(H(handle_), nullptr, 0, nullptr, &n, nullptr)) return false;
  *available = n;
  return true;
}

}  // namespace tavrel::os
