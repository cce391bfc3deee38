/*
 * Runs child processes for the Linux build with Windows-style semantics and error codes.
 * CreateHiddenProcess spawns each child with posix_spawn in a new process group, wires its
 * standard handles, and gives it the merged child environment. It also keeps a pidfd used to wait
 * on and signal the child. Process::Impl records the exit code once the child is reaped.
 * Destroying an Impl kills the group and reaps it, and a child that does not end in time goes on
 * an orphan list that the next CreateHiddenProcess reaps without blocking.
 */
#include "os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <system_error>
#include <vector>

#include "os/linux/command_line.h"
#include "os/linux/simhost/folders.h"
#include "os/paths.h"
#include "os/win_constants.h"

extern char** environ;

namespace tavrel::os {

namespace fs = std::filesystem;

namespace {

// Maps posix_spawn's error to the nearest Windows error, and anything unlisted becomes a general
// failure.
uint32_t WindowsErrorFor(int err) {
  switch (err) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    case ENOEXEC:
      return kErrorBadExeFormat;
    case E2BIG:
    case EINVAL:
      return kErrorInvalidParameter;
    default:
      return kErrorGenFailure;
  }
}

// Children whose handle was closed while they ran; reaped whenever we pass by so they do not
// linger as zombies.
std::mutex& OrphanMutex() {
  static std::mutex m;
  return m;
}
std::vector<pid_t>& Orphans() {
  static std::vector<pid_t> v;
  return v;
}

// Non-blocking. A pid whose waitpid returns nonzero (reaped, or an error such as no such child)
// leaves the list by swapping with the last entry, so i is not advanced in that case.
void ReapOrphans() {
  std::lock_guard lock(OrphanMutex());
  auto& v = Orphans();
  for (size_t i = 0; i < v.size();) {
    if (::waitpid(v[i], nullptr, WNOHANG) != 0) {
      v[i] = v.back();
      v.pop_back();
    } else {
      ++i;
    }
  }
}

// Windows looks beside the executable first, then in the search path.
fs::path ResolveProgram(const std::string& name) {
  // A name containing a slash is taken as a path as given. Otherwise a file beside this executable
  // wins, and failing that, the bare name is left for posix_spawnp's PATH search.
  if (name.find('/') != std::string::npos) return fs::path(name);
  std::error_code ec;
  fs::path beside = ModuleFilePath().parent_path() / name;
  if (fs::is_regular_file(beside, ec)) return beside;
  return fs::path(name);
}

}  // namespace

struct Process::Impl {
  pid_t pid = -1;
  Handle pidfd;
  bool reaped = false;
  // Stays kStillActive until the child is reaped, as Windows reports for a running process.
  uint32_t exit_code = kStillActive;
  bool terminated = false;
  uint32_t terminate_code = 0;
  // Set when the command ran through the tools folder's cmd.exe, whose exit status is mapped by
  // InterpreterExitCode.
  bool interpreter = false;

  // A Terminate code takes precedence over how the child actually ended, because Terminate sets
  // terminated before reaping. Signals map through ExitCodeForSignal, and any other status gives
  // 1.
  void Record(int status) {
    reaped = true;
    if (terminated)
      exit_code = terminate_code;
    else if (WIFEXITED(status) && interpreter)
      exit_code = linux_host::InterpreterExitCode(WEXITSTATUS(status));
    else if (WIFEXITED(status))
      exit_code = static_cast<uint32_t>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
      exit_code = linux_host::ExitCodeForSignal(WTERMSIG(status));
    else
      exit_code = 1;
  }

  // Retries waitpid after EINTR. With block false, a running child leaves reaped unset. Returns
  // whether the child has been reaped, now or earlier.
  bool TryReap(bool block) {
    if (reaped) return true;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) Record(status);
    return reaped;
  }

  // Waits at most timeout_ms for the exit, then reaps it: a child stuck in the kernel must not hold
  // its caller forever.
  bool ReapWithin(int timeout_ms) {
    if (reaped) return true;
    struct pollfd p {};
    p.fd = static_cast<int>(pidfd.Get());
    p.events = POLLIN;
    int r;
    do {
      r = ::poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    // If poll timed out or failed, a last non-blocking try still catches an exit that raced the
    // timeout.
    return r > 0 ? TryReap(true) : TryReap(false);
  }

  // The child leads its own process group; while it is not reaped its id cannot be reused, so the
  // group is still the one it started.
  void KillGroup() {
    if (!reaped) ::kill(-pid, SIGKILL);
  }

  // The group is killed first so that the wait below usually ends quickly. A child still unreaped
  // after 5000 ms is left for ReapOrphans.
  ~Impl() {
    KillGroup();
    if (!ReapWithin(kTerminateWaitMs)) {
      std::lock_guard lock(OrphanMutex());
      Orphans().push_back(pid);
    }
  }

  static constexpr int kTerminateWaitMs = 5000;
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
  return impl_ ? static_cast<uint32_t>(impl_->pid) : 0;
}

WaitResult Process::Wait(uint32_t timeout_ms) {
  if (!impl_) return WaitResult::kFailed;
  if (impl_->reaped) return WaitResult::kSignaled;
  // kInfinite means block (-1 for poll). Other values are capped at INT_MAX so the cast cannot
  // wrap.
  int timeout = timeout_ms == kInfinite ? -1 : static_cast<int>(std::min<uint32_t>(timeout_ms, INT_MAX));
  struct pollfd p {};
  p.fd = static_cast<int>(impl_->pidfd.Get());
  p.events = POLLIN;
  int r;
  do {
    r = ::poll(&p, 1, timeout);  // interruption restarts the full wait: callers only need "at least"
  } while (r < 0 && errno == EINTR);
  if (r < 0) return WaitResult::kFailed;
  if (r == 0) return WaitResult::kTimeout;
  // A readable pidfd means the child has exited, so the blocking reap returns at once.
  return impl_->TryReap(true) ? WaitResult::kSignaled : WaitResult::kFailed;
}

bool Process::ExitCode(uint32_t* code) {
  if (!impl_) return false;
  // Non-blocking: a child that is still running reports kStillActive.
  impl_->TryReap(false);
  *code = impl_->exit_code;
  return true;
}

bool Process::Terminate(uint32_t exit_code) {
  if (!impl_ || impl_->TryReap(false)) return false;  // Windows refuses to terminate an ended process
  // Signals through the pidfd rather than the pid, so the kill cannot reach a process that reused
  // the id.
  if (::syscall(SYS_pidfd_send_signal, static_cast<int>(impl_->pidfd.Get()), SIGKILL, nullptr, 0) != 0)
    return false;
  impl_->KillGroup();
  // KillGroup also ends whatever the child started. terminated and the code are set before the
  // reap, so Record reports exit_code rather than SIGKILL.
  impl_->terminated = true;
  impl_->terminate_code = exit_code;
  // Waits up to 5000 ms. If the child is still not reaped, the destructor tries again later.
  impl_->ReapWithin(Impl::kTerminateWaitMs);
  return true;
}

void Process::Close() {
  impl_.reset();
}

uint32_t CreateHiddenProcess(const std::string& command_line, const ProcessOptions& options, Process* out) {
  ReapOrphans();
  std::vector<std::string> args;
  fs::path program;
  // The first call only records whether the command goes through the tools folder's cmd.exe.
  const bool interpreter = linux_host::CmdInterpreterCommand(command_line).has_value();
  if (auto rest = linux_host::CmdInterpreterCommand(command_line)) {
    // The interpreter always runs from the tools folder with /C, and the rest of the command is
    // passed as a single argument.
    program = linux_host::ToolsDirectory() / "cmd.exe";
    args = {"cmd.exe", "/C", *rest};
  } else {
    args = linux_host::SplitWindowsCommandLine(command_line);
    // An empty command line or an empty program name gives file not found.
    if (args.empty() || args[0].empty()) return kErrorFileNotFound;
    program = ResolveProgram(args[0]);
  }
  std::vector<char*> argv;
  // argv holds pointers into args, which must outlive the spawn call.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);  // no console to read
  if (!options.stdout_handle && !options.stderr_handle) {
    // CREATE_NO_WINDOW without standard handles: the child writes to a console nobody sees.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // A given valid handle replaces the child's descriptor. With only one handle given, the other
  // stream stays as this process has it.
  if (options.stdout_handle && options.stdout_handle->Valid())
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(options.stdout_handle->Get()), 1);
  if (options.stderr_handle && options.stderr_handle->Valid())
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(options.stderr_handle->Get()), 2);
  if (!options.working_directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  // Its own process group, as a job on Windows: Terminate and Close end what it started too.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group id 0 makes the child's own pid its group id, which KillGroup's kill(-pid) relies on.
  posix_spawnattr_setpgroup(&attributes, 0);

  // envp points into environment, which must stay alive until the spawn returns.
  std::vector<std::string> environment = linux_host::ChildEnvironment();
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // A path with a folder is spawned as is, and a bare name is searched on PATH by posix_spawnp.
  int err = program.has_parent_path()
                ? posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data())
                : posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error rather than setting errno.
  if (err != 0) return WindowsErrorFor(err);

  auto impl = std::make_unique<Process::Impl>();
  impl->pid = pid;
  impl->interpreter = interpreter;
  impl->pidfd = Handle(::syscall(SYS_pidfd_open, pid, 0));
  // Without a pidfd the child cannot be waited on here, so it is killed and reaped at once and
  // creation fails.
  if (!impl->pidfd.Valid()) {
    ::kill(pid, SIGKILL);
    impl->TryReap(true);
    return kErrorGenFailure;
  }
  ::fcntl(static_cast<int>(impl->pidfd.Get()), F_SETFD, FD_CLOEXEC);
  *out = Process(std::move(impl));
  return kErrorSuccess;
}

uint32_t CreateHiddenInterpreter(const std::string& command, const ProcessOptions& options, Process* out) {
  // The stand-in lives in the tools folder, not the caller's; the command text is unchanged.
  return CreateHiddenProcess("cmd.exe /C " + command, options, out);
}

bool CreateOutputPipe(PipeReader* read_end, Handle* write_end) {
  int fds[2];
  // Both ends close on exec. The write end reaches a child only through the dup2 in
  // CreateHiddenProcess, which clears close-on-exec on the copy.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  *read_end = PipeReader(Handle(fds[0]));
  *write_end = Handle(fds[1]);
  return true;
}

bool PipeReader::Read(char* buffer, size_t capacity, size_t* got) {
  *got = 0;
  if (!Valid()) return false;
  ssize_t n;
  do {
    n = ::read(static_cast<int>(handle_.Get()), buffer, capacity);
  } while (n < 0 && errno == EINTR);
  // End of file (0) and errors both return false, so a caller reading until false stops when the
  // writer closes.
  if (n <= 0) return false;
  *got = static_cast<size_t>(n);
  return true;
}

bool PipeReader::Peek(size_t* available) {
  *available = 0;
  if (!Valid()) return false;
  struct pollfd p {};
  p.fd = static_cast<int>(handle_.Get());
  p.events = POLLIN;
  // The zero-timeout poll only collects the hangup and error flags, and FIONREAD then gives the
  // number of buffered bytes.
  if (::poll(&p, 1, 0) < 0) return false;
  int n = 0;
  if (::ioctl(p.fd, FIONREAD, &n) != 0) return false;
  *available = static_cast<size_t>(n);
  // A broken pipe with nothing left is an error for PeekNamedPipe.
  return !(n == 0 && (p.revents & (POLLHUP | POLLERR)));
}

}  // namespace tavrel::os
