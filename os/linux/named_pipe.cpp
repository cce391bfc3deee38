// A named pipe on the simulated machine: each server instance is a Unix socket file that exists
// for the instance's life (see pipe_name.h). Its mode tells a waiting instance (owner execute bit
// set) from one that serves a client, so WaitForPipe can wait without taking an instance. A
// listener queues at most one connection, so a second client finds the instance busy, and a
// client is connected as soon as it is queued: it writes its request while the server still
// answers an earlier client, as on Windows.
#include "os/named_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "os/linux/pipe_name.h"
#include "os/win_constants.h"

namespace tavrel::os {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr mode_t kWaitingMode = 0777;
constexpr mode_t kBusyMode = 0666;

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
  std::shared_ptr<pipe_name::NameLock> name;  // servers: the pipe stays ours while an instance lives
  fs::path file;
  ino_t ino = 0;
  std::optional<Clock::time_point> deadline;
  bool timed_out = false;

  ~Impl() {
    if (fd >= 0) ::close(fd);
    if (listen_fd >= 0) ::close(listen_fd);
    struct stat st {};
    // Only the instance that made the file removes it.
    if (name && ::stat(file.c_str(), &st) == 0 && st.st_ino == ino) ::unlink(file.c_str());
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

uint32_t CreatePipeInstance(const std::string& name, const std::string& /*sddl*/, NamedPipe* out,
                            PipeInstance kind) {
  const std::string leaf = pipe_name::Leaf(name);
  auto impl = std::make_unique<NamedPipe::Impl>();
  uint32_t error = 0;
  impl->name = pipe_name::Take(leaf, kind == PipeInstance::kFirst, &error);
  if (!impl->name) return error;
  impl->file = pipe_name::NewInstanceFile(leaf);
  SocketAddress addr(pipe_name::Folder(), impl->file.filename().string());
  if (!addr.ok()) return kErrorFileNotFound;
  impl->listen_fd = NewSocket();
  if (impl->listen_fd < 0) return ErrnoToWindows(errno);
  if (::bind(impl->listen_fd, addr.get(), addr.size()) != 0) return ErrnoToWindows(errno);
  struct stat st {};
  if (::stat(impl->file.c_str(), &st) != 0) return kErrorGenFailure;
  impl->ino = st.st_ino;
  if (::listen(impl->listen_fd, 0) != 0) return ErrnoToWindows(errno);
  ::chmod(impl->file.c_str(), kWaitingMode);
  *out = NamedPipe(std::move(impl));
  return 0;
}

uint32_t WaitForPipe(const std::string& name, uint32_t timeout_ms) {
  const std::string leaf = pipe_name::Leaf(name);
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (bool first = true;; first = false) {
    const bool held = pipe_name::Held(leaf);
    const auto instances = held ? pipe_name::Instances(leaf) : std::vector<pipe_name::InstanceFile>{};
    if (instances.empty() && first) return kErrorFileNotFound;
    for (const auto& instance : instances)
      if (instance.waiting) return 0;
    if (Clock::now() >= end) return kErrorSemTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

uint32_t OpenPipe(const std::string& name, NamedPipe* out) {
  const std::string leaf = pipe_name::Leaf(name);
  if (!pipe_name::Held(leaf)) return kErrorFileNotFound;
  const auto instances = pipe_name::Instances(leaf);
  if (instances.empty()) return kErrorFileNotFound;
  for (const auto& instance : instances) {
    if (!instance.waiting) continue;
    SocketAddress addr(pipe_name::Folder(), instance.path.filename().string());
    auto impl = std::make_unique<NamedPipe::Impl>();
    impl->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (!addr.ok() || impl->fd < 0) continue;
    // A full queue (another client is already waiting on this instance) refuses at once.
    if (::connect(impl->fd, addr.get(), addr.size()) != 0) continue;
    ::fcntl(impl->fd, F_SETFL, ::fcntl(impl->fd, F_GETFL) & ~O_NONBLOCK);
    ::chmod(instance.path.c_str(), kBusyMode);
    *out = NamedPipe(std::move(impl));
    return 0;
  }
  return kErrorPipeBusy;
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
