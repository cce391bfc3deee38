#include "os/process_snapshot.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "os/text_encoding.h"

namespace tavrel::os {

namespace fs = std::filesystem;

namespace {

// The fields of /proc/<pid>/stat after the command name: [0] state, [1] ppid, [19] start time.
std::vector<std::string> StatFields(uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t paren = line.rfind(')');
  std::vector<std::string> fields;
  if (paren == std::string::npos) return fields;
  std::istringstream rest(line.substr(paren + 1));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

constexpr size_t kState = 0, kParent = 1, kStartTime = 19;

// An orphan is adopted by init here, while Windows keeps the id of its ended creator: either way no
// live process that started it.
uint32_t CreatorId(const std::vector<std::string>& fields) {
  if (fields.size() <= kParent) return 0;
  const auto parent = static_cast<uint32_t>(std::strtoul(fields[kParent].c_str(), nullptr, 10));
  return parent == 1 ? 0 : parent;
}

uint64_t StartTime(const std::vector<std::string>& fields) {
  return fields.size() > kStartTime ? std::strtoull(fields[kStartTime].c_str(), nullptr, 10) : 0;
}

bool StillSignalable(const Handle& pidfd) {
  return ::syscall(SYS_pidfd_send_signal, static_cast<int>(pidfd.Get()), 0, nullptr, 0) == 0;
}

}  // namespace

uint32_t CurrentProcessId() {
  return static_cast<uint32_t>(::getpid());
}

bool SnapshotProcesses(std::vector<ProcessEntry>* out) {
  out->clear();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::error_code link_ec;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", link_ec);
    if (link_ec) continue;  // kernel threads and processes we may not inspect
    const auto pid = static_cast<uint32_t>(std::stoul(name));
    out->push_back({pid, Utf8ToWide(exe.filename().string()), CreatorId(StatFields(pid))});
  }
  return !ec;
}

fs::path ProcessImagePath(uint32_t pid) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? fs::path() : exe;
}

ProcessPresence RunningProcessImage(uint32_t pid, fs::path* image) {
  OpenedProcess process;
  if (!process.Open(pid)) return errno == ESRCH ? ProcessPresence::kGone : ProcessPresence::kUnknown;
  *image = process.ImagePath();
  if (!image->empty()) return ProcessPresence::kRunning;
  // No image: a zombie, or a process we may not inspect.
  const auto fields = StatFields(pid);
  if (fields.empty() || fields[kState] == "Z") return ProcessPresence::kGone;
  return ProcessPresence::kUnknown;
}

bool RunsSince(uint32_t pid, uint64_t time) {
  if (pid == 0) return false;
  const Handle pidfd(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (!pidfd.Valid()) return false;
  const auto fields = StatFields(pid);
  if (fields.size() <= kStartTime || fields[kState] == "Z") return false;
  // Read by id: it counts only if the process we opened still held the id afterwards.
  return StartTime(fields) <= time && StillSignalable(pidfd);
}

bool OpenedProcess::Open(uint32_t pid) {
  handle_ = pid == 0 ? Handle() : Handle(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (handle_.Valid()) ::fcntl(static_cast<int>(handle_.Get()), F_SETFD, FD_CLOEXEC);
  pid_ = pid;
  return handle_.Valid();
}

fs::path OpenedProcess::ImagePath() const {
  if (!handle_.Valid()) return fs::path();
  const fs::path image = ProcessImagePath(pid_);
  // Read by id, so it counts only if our process still held the id afterwards (a zombie holds it too).
  if (!StillSignalable(handle_)) return fs::path();
  return image;
}

uint64_t OpenedProcess::CreationTime() const {
  if (!handle_.Valid()) return 0;
  const uint64_t time = StartTime(StatFields(pid_));
  return StillSignalable(handle_) ? time : 0;
}

bool OpenedProcess::Terminate(uint32_t) {
  return handle_.Valid() &&
         ::syscall(SYS_pidfd_send_signal, static_cast<int>(handle_.Get()), SIGKILL, nullptr, 0) == 0;
}

}  // namespace tavrel::os
