/*
 * Starts hidden child processes, optionally with redirected output, and tracks them through
 * Process handles. Start makes inheritable copies of the standard handles and limits inheritance
 * to exactly those copies with a handle-list attribute. Under a process-wide mutex it creates the
 * child suspended, puts it into a kill-on-close job when it can, and then resumes it. A Process
 * owns the process, thread and job handles, so closing it ends the whole tree when a job was
 * attached. CreateOutputPipe and PipeReader give the parent a pipe for reading a child's output.
 */
#include "os/process.h"

#include <windows.h>

#include <mutex>
#include <vector>

#include "os/paths.h"
#include "os/text_encoding.h"

namespace tavrel::os {

namespace {

// Handle stores its value as intptr_t; H and Own convert between that and HANDLE.
HANDLE H(const Handle& h) {
  return reinterpret_cast<HANDLE>(h.Get());
}
Handle Own(HANDLE h) {
  // INVALID_HANDLE_VALUE is stored as null, so a Handle has only one invalid value.
  return Handle(reinterpret_cast<intptr_t>(h == INVALID_HANDLE_VALUE ? nullptr : h));
}

// Inheritable copies exist only while this is held, and every child is created under it, so even
// a system that ignores the handle list cannot hand one child's pipe to another.
std::mutex& CreationMutex() {
  static std::mutex m;
  return m;
}

// The standard handles a child gets: inheritable duplicates, the only handles it inherits.
class InheritedHandles {
 public:
  HANDLE Add(HANDLE source) {
    if (!source || source == INVALID_HANDLE_VALUE) return nullptr;
    // A source added before, such as stdout and stderr on the same pipe, reuses its copy, so the
    // handle list has no duplicates.
    for (size_t i = 0; i < sources_.size(); ++i)
      if (sources_[i] == source) return H(copies_[i]);
    HANDLE copy = nullptr;
    // If duplication fails the result is null, and that standard handle of the child is left
    // unset.
    if (!::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS))
      return nullptr;
    sources_.push_back(source);
    // copies_ owns each duplicate and closes it when this object is destroyed in Start, which
    // happens before the lock is released and after the child has inherited it.
    copies_.push_back(Own(copy));
    raw_.push_back(copy);
    return copy;
  }
  std::vector<HANDLE>& Raw() { return raw_; }

 private:
  std::vector<HANDLE> sources_;
  std::vector<Handle> copies_;
  // The attribute list keeps a pointer into raw_, so it must outlive the HandleListAttribute built
  // over it.
  std::vector<HANDLE> raw_;
};

// PROC_THREAD_ATTRIBUTE_HANDLE_LIST over the inherited handles; empty when there are none.
class HandleListAttribute {
 public:
  explicit HandleListAttribute(std::vector<HANDLE>& handles) {
    // With no handles there is no list, so Get() returns null and the child inherits nothing.
    if (handles.empty()) return;
    // The first InitializeProcThreadAttributeList call only reports the buffer size needed and
    // fails by design.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                     handles.size() * sizeof(HANDLE), nullptr, nullptr))
      failed_ = true;
  }
  ~HandleListAttribute() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  HandleListAttribute(const HandleListAttribute&) = delete;
  HandleListAttribute& operator=(const HandleListAttribute&) = delete;

  // Failed when initialization failed after sizing (a buffer but no list), or when the handle list
  // could not be set.
  bool Failed() const { return failed_ || (!buffer_.empty() && !list_); }
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

 private:
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool failed_ = false;
};

// A job that ends every process in it when its last handle closes.
Handle CreateKillOnCloseJob() {
  Handle job = Own(::CreateJobObjectW(nullptr, nullptr));
  if (!job.Valid()) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // If the limit cannot be set, the job is closed and Start runs the child without one.
  if (!::SetInformationJobObject(H(job), JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
    job.Close();
  return job;
}

struct Launch {
  const wchar_t* application = nullptr;
  std::wstring command_line;
  std::filesystem::path working_directory;
};

}  // namespace

struct Process::Impl {
  Handle process;
  Handle thread;
  Handle job;  // declared after the process handles, so closed before them: ends what is left of the tree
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
  if (!impl_) return false;
  const bool ended = ::TerminateProcess(H(impl_->process), exit_code) != FALSE;
  // This also ends every other process in the job, such as those the child started; the result
  // reports only the child itself.
  if (impl_->job.Valid()) ::TerminateJobObject(H(impl_->job), exit_code);
  return ended;
}

void Process::Close() {
  impl_.reset();
}

namespace {

uint32_t Start(const Launch& launch, const ProcessOptions& options, Process* out) {
  // CreateProcessW may write to the command line, so it gets a writable copy that ends in a null.
  std::vector<wchar_t> buffer(launch.command_line.begin(), launch.command_line.end());
  buffer.push_back(L'\0');
  const std::wstring cwd = launch.working_directory.native();
  Handle job = CreateKillOnCloseJob();

  std::lock_guard lock(CreationMutex());
  InheritedHandles inherited;
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = SW_HIDE;
  // The standard handles are replaced only when at least one is redirected; stdin and any
  // unredirected one stay the parent's own.
  if (options.stdout_handle || options.stderr_handle) {
    si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = inherited.Add(::GetStdHandle(STD_INPUT_HANDLE));
    si.StartupInfo.hStdOutput =
        inherited.Add(options.stdout_handle ? H(*options.stdout_handle) : ::GetStdHandle(STD_OUTPUT_HANDLE));
    si.StartupInfo.hStdError =
        inherited.Add(options.stderr_handle ? H(*options.stderr_handle) : ::GetStdHandle(STD_ERROR_HANDLE));
  }
  HandleListAttribute attribute(inherited.Raw());
  // Returns before any process exists; the inherited copies are closed by their destructor.
  if (attribute.Failed()) return ::GetLastError();
  si.lpAttributeList = attribute.Get();
  // Inheritance is enabled only together with a handle list, so without redirection the child
  // inherits no handles.
  const BOOL inherit = si.lpAttributeList ? TRUE : FALSE;
  // Suspended until it is in its job, so nothing it starts can escape the job.
  DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED;
  if (si.lpAttributeList)
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  else
    si.StartupInfo.cb = sizeof(STARTUPINFOW);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(launch.application, buffer.data(), nullptr, nullptr, inherit, flags, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo, &pi))
    return ::GetLastError();
  auto impl = std::make_unique<Process::Impl>();
  // Wrapped with Own, so closing the Process closes these handles.
  impl->process = Own(pi.hProcess);
  impl->thread = Own(pi.hThread);
  impl->id = pi.dwProcessId;
  // Without a job (an outer job that forbids nesting) the child still runs, as it did before.
  if (job.Valid() && ::AssignProcessToJobObject(H(job), pi.hProcess)) impl->job = std::move(job);
  ::ResumeThread(pi.hThread);
  *out = Process(std::move(impl));
  return ERROR_SUCCESS;
}

}  // namespace

uint32_t CreateHiddenProcess(const std::string& command_line, const ProcessOptions& options, Process* out) {
  // With no application name, CreateProcessW takes the program from the start of the command line
  // and searches for it.
  return Start({nullptr, Utf8ToWide(command_line), options.working_directory}, options, out);
}

uint32_t CreateHiddenInterpreter(const std::string& command, const ProcessOptions& options, Process* out) {
  const std::filesystem::path system = SystemDirectory();
  if (system.empty()) return ::GetLastError();
  const std::wstring cmd = (system / L"cmd.exe").native();
  // Runs the system folder's cmd.exe by full path, with that folder as working directory whatever
  // options.working_directory holds; the command "dir" becomes "cmd.exe /C dir".
  return Start({cmd.c_str(), L"cmd.exe /C " + Utf8ToWide(command), system}, options, out);
}

bool CreateOutputPipe(PipeReader* read_end, Handle* write_end) {
  HANDLE r = nullptr, w = nullptr;
  // Null security attributes leave both ends uninheritable; Start duplicates the write end when it
  // is passed as stdout_handle or stderr_handle.
  if (!::CreatePipe(&r, &w, nullptr, 0)) return false;
  *read_end = PipeReader(Own(r));
  *write_end = Own(w);
  return true;
}

bool PipeReader::Read(char* buffer, size_t capacity, size_t* got) {
  *got = 0;
  DWORD n = 0;
  // A blocking read; a zero-byte result and a failure, such as a broken pipe once every writer has
  // closed, both return false, which ends a caller's read loop.
  if (!Valid() || !::ReadFile(H(handle_), buffer, static_cast<DWORD>(capacity), &n, nullptr) || n == 0)
    return false;
  *got = n;
  return true;
}

bool PipeReader::Peek(size_t* available) {
  *available = 0;
  DWORD n = 0;
  // Reports the bytes waiting without reading them, so a caller can avoid blocking in Read.
  if (!Valid() || !::PeekNamedPipe(H(handle_), nullptr, 0, nullptr, &n, nullptr)) return false;
  *available = n;
  return true;
}

}  // namespace tavrel::os
