// A named pipe on the simulated machine: a Unix socket under the simhost's "pipe" folder that
// exists only while a server instance exists. Its mode tells a waiting instance (owner execute bit
// set) from one that serves a client, so WaitForPipe can wait without taking the instance. A client
// counts as connected only once the server has accepted it and sent one byte.
#include "os/named_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "os/linux/simhost/folders.h"
#include "os/win_constants.h"

namespace tavrel::os {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kAccepted = 'A';
constexpr mode_t kWaitingMode = 0777;
constexpr mode_t kBusyMode = 0666;
constexpr int kHandshakeMs = 2000;

fs::path PipeFolder() {
  return linux_host::SimhostDirectory() / "pipe";
}

// "\\.\pipe\NAME" -> NAME.
std::string Leaf(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Test folders are deep and a socket path holds at most 107 bytes: the socket is reached through
// a descriptor of its folder instead.
class SocketAddress {
 public:
  SocketAddress(const fs::path& folder, const std::string& leaf) {
    dir_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    addr_.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(dir_) + "/" + leaf;
    ok_ = dir_ >= 0 && path.size() < sizeof(addr_.sun_path);
    if (ok_) path.copy(addr_.sun_path, path.size());
  }
  ~SocketAddress() {
    if (dir_ >= 0) ::close(dir_);
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;
  bool ok() const { return ok_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t size() const { return sizeof(addr_); }

 private:
  int dir_ = -1;
  sockaddr_un addr_{};
  bool ok_ = false;
};

uint32_t ErrnoToWindows(int e) {
  switch (e) {
    case ENOENT:
      return kErrorFileNotFound;
    case ECONNREFUSED:
    case EAGAIN:
      return kErrorPipeBusy;
    case EACCES:
    case EPERM:
    case EADDRINUSE:
      return kErrorAccessDenied;
    default:
      return kErrorGenFailure;
  }
}

int NewSocket() {
  return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

}  // namespace

struct NamedPipe::Impl {
  int fd = -1;
  int listen_fd = -1;
  int lock_fd = -1;  // held for the instance's life: the name is taken
  bool server = false;
  fs::path file;
  ino_t ino = 0;
  std::optional<Clock::time_point> deadline;
  bool timed_out = false;

  ~Impl() {
    if (fd >= 0) ::close(fd);
    if (listen_fd >= 0) ::close(listen_fd);
    struct stat st {};
    // Only the instance that made the file removes it.
    if (server && ::stat(file.c_str(), &st) == 0 && st.st_ino == ino) ::unlink(file.c_str());
    if (lock_fd >= 0) ::close(lock_fd);
  }

  // Milliseconds left for poll: -1 without a deadline, 0 once it has passed.
  int Remaining() const {
    if (!deadline) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

  bool WaitFor(short events) {
    pollfd p{fd, events, 0};
    for (;;) {
      const int r = ::poll(&p, 1, Remaining());
      if (r > 0) return true;
      if (r == 0) timed_out = true;
      if (r == 0 || errno != EINTR) return false;
    }
  }
};

NamedPipe::NamedPipe() = default;
NamedPipe::~NamedPipe() = default;
NamedPipe::NamedPipe(NamedPipe&&) noexcept = default;
NamedPipe& NamedPipe::operator=(NamedPipe&&) noexcept = default;
NamedPipe::NamedPipe(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

bool NamedPipe::Valid() const {
  return impl_ && (impl_->fd >= 0 || impl_->listen_fd >= 0);
}

void NamedPipe::SetDeadline(uint32_t timeout_ms) {
  if (!impl_) return;
  impl_->deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  impl_->timed_out = false;
}

bool NamedPipe::PastDeadline() const {
  return impl_ && impl_->deadline && (impl_->timed_out || Clock::now() >= *impl_->deadline);
}

bool NamedPipe::Read(char* buffer, size_t capacity, size_t* got) {
  *got = 0;
  if (!impl_ || impl_->fd < 0 || !impl_->WaitFor(POLLIN)) return false;
  const ssize_t n = ::recv(impl_->fd, buffer, capacity, 0);
  if (n < 0) return false;
  *got = static_cast<size_t>(n);
  return true;
}

bool NamedPipe::Write(const char* data, size_t size, size_t* written) {
  *written = 0;
  if (!impl_ || impl_->fd < 0 || !impl_->WaitFor(POLLOUT)) return false;
  const ssize_t n = ::send(impl_->fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) return errno == EAGAIN;
  *written = static_cast<size_t>(n);
  return true;
}

uint32_t NamedPipe::WaitForClient() {
  if (!impl_ || impl_->listen_fd < 0) return kErrorInvalidParameter;
  int fd;
  do fd = ::accept4(impl_->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrnoToWindows(errno);
  // One client per instance: later ones find it busy until the next instance.
  ::close(impl_->listen_fd);
  impl_->listen_fd = -1;
  ::chmod(impl_->file.c_str(), kBusyMode);
  impl_->fd = fd;
  ::send(fd, &kAccepted, 1, MSG_NOSIGNAL);
  return 0;
}

bool NamedPipe::PeerProcessId(uint32_t* pid) {
  if (!impl_ || impl_->fd < 0) return false;
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(impl_->fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0) return false;
  *pid = static_cast<uint32_t>(cred.pid);
  return true;
}

void NamedPipe::Flush() {
  if (!impl_ || impl_->fd < 0) return;
  ::shutdown(impl_->fd, SHUT_WR);
  char sink[256];
  for (size_t got = 1; got > 0;)
    if (!Read(sink, sizeof(sink), &got)) return;
}

void NamedPipe::Close() {
  impl_.reset();
}

uint32_t CreatePipeInstance(const std::string& name, const std::string& /*sddl*/, NamedPipe* out) {
  std::error_code ec;
  fs::create_directories(PipeFolder(), ec);
  const std::string leaf = Leaf(name);
  SocketAddress addr(PipeFolder(), leaf);
  if (!addr.ok()) return kErrorFileNotFound;
  auto impl = std::make_unique<NamedPipe::Impl>();
  impl->file = PipeFolder() / leaf;
  impl->listen_fd = NewSocket();
  if (impl->listen_fd < 0) return ErrnoToWindows(errno);
  // The name belongs to whoever holds its lock; a socket file without a holder was left by a
  // process that is gone (a pipe on Windows ends with its process).
  impl->lock_fd = ::open((PipeFolder() / (leaf + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (impl->lock_fd < 0) return ErrnoToWindows(errno);
  if (::flock(impl->lock_fd, LOCK_EX | LOCK_NB) != 0) return kErrorAccessDenied;
  ::unlink(impl->file.c_str());
  if (::bind(impl->listen_fd, addr.get(), addr.size()) != 0) return ErrnoToWindows(errno);
  struct stat st {};
  if (::stat(impl->file.c_str(), &st) != 0) return kErrorGenFailure;
  impl->ino = st.st_ino;
  impl->server = true;
  if (::listen(impl->listen_fd, 8) != 0) return ErrnoToWindows(errno);
  ::chmod(impl->file.c_str(), kWaitingMode);
  *out = NamedPipe(std::move(impl));
  return 0;
}

uint32_t WaitForPipe(const std::string& name, uint32_t timeout_ms) {
  const fs::path file = PipeFolder() / Leaf(name);
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (bool first = true;; first = false) {
    struct stat st {};
    const bool exists = ::stat(file.c_str(), &st) == 0;
    if (!exists && first) return kErrorFileNotFound;
    if (exists && (st.st_mode & S_IXUSR)) return 0;
    if (Clock::now() >= end) return kErrorSemTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

uint32_t OpenPipe(const std::string& name, NamedPipe* out) {
  if (!fs::is_directory(PipeFolder())) return kErrorFileNotFound;
  SocketAddress addr(PipeFolder(), Leaf(name));
  if (!addr.ok()) return kErrorFileNotFound;
  auto impl = std::make_unique<NamedPipe::Impl>();
  impl->fd = NewSocket();
  if (impl->fd < 0) return ErrnoToWindows(errno);
  if (::connect(impl->fd, addr.get(), addr.size()) != 0) return ErrnoToWindows(errno);
  // Queued behind another client of the same instance: dropped when the server takes that one.
  impl->deadline = Clock::now() + std::chrono::milliseconds(kHandshakeMs);
  char byte = 0;
  if (!impl->WaitFor(POLLIN) || ::recv(impl->fd, &byte, 1, 0) != 1 || byte != kAccepted)
    return kErrorPipeBusy;
  impl->deadline.reset();
  *out = NamedPipe(std::move(impl));
  return 0;
}

ImagePathResult ProcessImagePath(uint32_t pid, fs::path* path) {
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  std::error_code ec;
  if (pid == 0 || !fs::exists(proc, ec)) return ImagePathResult::kOpenFailed;
  fs::path exe = fs::read_symlink(proc / "exe", ec);
  if (ec) return ImagePathResult::kQueryFailed;
  *path = exe;
  return ImagePathResult::kOk;
}

}  // namespace tavrel::os
