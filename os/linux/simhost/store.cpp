/*
 * Keeps the machine as JSON in a folder and serializes access across processes with flock on a
 * separate lock file: shared for Read, exclusive for Update. Update loads, modifies and saves
 * under one exclusive lock. Save writes a per-process temporary file and renames it over
 * state.json, so readers see the old file or the new one whole.
 */
#include "os/linux/simhost/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "os/linux/simhost/folders.h"

namespace tavrel::simhost {

namespace fs = std::filesystem;

namespace {

class FileLock {
 public:
  // The lock lives in its own file because Save replaces state.json by rename, and a lock on the
  // replaced file would not guard the new one.
  FileLock(const fs::path& path, int how) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) ::flock(fd_, how);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

Machine Load(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Machine{};
  try {
    return nlohmann::json::parse(in).get<Machine>();
  } catch (const std::exception&) {
    return Machine{};
  }
}

bool Save(const fs::path& file, const Machine& m) {
  // The pid in the name keeps two processes from writing the same temporary file.
  const fs::path tmp = file.string() + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << nlohmann::json(m).dump(1);
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, file, ec);
  return !ec;
}

}  // namespace

Store::Store(fs::path dir) : dir_(std::move(dir)) {}

Store Store::Default() {
  return Store(os::linux_host::SimhostDirectory());
}

Machine Store::Read() const {
  FileLock lock(dir_ / "state.lock", LOCK_SH);
  return Load(dir_ / "state.json");
}

bool Store::Update(const std::function<bool(Machine&)>& change) const {
  FileLock lock(dir_ / "state.lock", LOCK_EX);
  if (!lock.Held()) return false;
  Machine m = Load(dir_ / "state.json");
  // A change that declines leaves the file untouched and still counts as success.
  if (!change(m)) return true;
  return Save(dir_ / "state.json", m);
}

bool Store::Write(const Machine& m) const {
  // The whole machine is replaced under the same exclusive lock that Update takes.
  return Update([&m](Machine& current) {
    current = m;
    return true;
  });
}

}  // namespace tavrel::simhost
