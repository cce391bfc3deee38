/*
 * Implements the naming rules of pipe_name.h with an open-file-description write lock on
 * NAME.lock. Take acquires that lock and publishes a shared NameLock per leaf in a process-wide
 * map, so all instances in one process share one hold, and the lock ends when the last holder
 * drops it. Held probes the lock from a fresh descriptor. Instances lists the NAME@... files,
 * using the owner execute bit as the waiting flag. NewInstanceFile builds names from the process
 * id and a counter.
 */
#include "os/linux/pipe_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <system_error>

#include "os/linux/simhost/folders.h"
#include "os/win_constants.h"

namespace tavrel::os::pipe_name {

namespace fs = std::filesystem;

// Open-file-description locks: one process may probe a lock it does not hold, and a probe in the
// holder's own process sees the holder.
class NameLock {
 public:
  // Takes ownership of a descriptor that already carries the lock, and closing it in the
  // destructor releases the lock.
  explicit NameLock(int fd) : fd_(fd) {}
  ~NameLock() { ::close(fd_); }
  NameLock(const NameLock&) = delete;
  NameLock& operator=(const NameLock&) = delete;

 private:
  int fd_;
};

namespace {

// Allocated once and never freed, so it stays usable during static destruction.
std::mutex& RegistryMutex() {
  static auto* m = new std::mutex;
  return *m;
}

// Holds weak pointers, so the map never keeps a hold alive, and an expired entry reads as free.
std::map<std::string, std::weak_ptr<NameLock>>& Registry() {
  static auto* r = new std::map<std::string, std::weak_ptr<NameLock>>;
  return *r;
}

fs::path LockFile(const std::string& leaf) {
  return Folder() / (leaf + ".lock");
}

// l_start and l_len stay zero, which for fcntl locks covers the whole file however it grows.
struct flock WholeFile(short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  return l;
}

bool IsInstanceOf(const fs::path& file, const std::string& leaf) {
  const std::string name = file.filename().string();
  return name.size() > leaf.size() && name.compare(0, leaf.size(), leaf) == 0 && name[leaf.size()] == '@';
}

void RemoveInstanceFiles(const std::string& leaf) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Folder(), ec))
    if (IsInstanceOf(entry.path(), leaf)) fs::remove(entry.path(), ec);
}

}  // namespace

fs::path Folder() {
  return linux_host::SimhostDirectory() / "pipe";
}

std::string Leaf(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::shared_ptr<NameLock> Take(const std::string& leaf, bool first, uint32_t* error) {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  if (auto held = Registry()[leaf].lock()) {
    if (!first) return held;
    *error = kErrorAccessDenied;
    return nullptr;
  }
  std::error_code ec;
  // The folder is created before the lock file is opened, and any failure here surfaces as that
  // open failing.
  fs::create_directories(Folder(), ec);
  const int fd = ::open(LockFile(leaf).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = kErrorAccessDenied;
    return nullptr;
  }
  struct flock l = WholeFile(F_WRLCK);
  // Non-blocking: a hold by another process, or by another descriptor in this one, fails at once
  // with access denied.
  if (::fcntl(fd, F_OFD_SETLK, &l) != 0) {
    ::close(fd);
    *error = kErrorAccessDenied;
    return nullptr;
  }
  RemoveInstanceFiles(leaf);  // left by a holder that is gone
  auto lock = std::make_shared<NameLock>(fd);
  Registry()[leaf] = lock;
  return lock;
}

bool Held(const std::string& leaf) {
  const int fd = ::open(LockFile(leaf).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock l = WholeFile(F_WRLCK);
  // F_OFD_GETLK sets l_type to F_UNLCK only when a write lock could be taken, so any other type
  // means some descriptor holds the lock. A missing lock file means the name is not held.
  const bool held = ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

std::vector<InstanceFile> Instances(const std::string& leaf) {
  std::vector<InstanceFile> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Folder(), ec)) {
    struct stat st {};
    if (!IsInstanceOf(entry.path(), leaf) || ::stat(entry.path().c_str(), &st) != 0) continue;
    // The waiting flag is the owner execute bit of the socket file's mode.
    found.push_back({entry.path(), (st.st_mode & S_IXUSR) != 0});
  }
  return found;
}

fs::path NewInstanceFile(const std::string& leaf) {
  static std::atomic<unsigned> next{0};
  return Folder() / (leaf + "@" + std::to_string(::getpid()) + "." + std::to_string(next++));
}

}  // namespace tavrel::os::pipe_name
