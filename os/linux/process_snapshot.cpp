#include "os/process_snapshot.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <system_error>

#include "os/text_encoding.h"

namespace tavrel::os {

namespace fs = std::filesystem;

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
    out->push_back({static_cast<uint32_t>(std::stoul(name)), Utf8ToWide(exe.filename().string())});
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
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t paren = line.rfind(')');
  if (!stat || paren == std::string::npos || paren + 2 >= line.size()) return ProcessPresence::kGone;
  return line[paren + 2] == 'Z' ? ProcessPresence::kGone : ProcessPresence::kUnknown;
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
  if (::syscall(SYS_pidfd_send_signal, static_cast<int>(handle_.Get()), 0, nullptr, 0) != 0)
    return fs::path();
  return image;
}

bool OpenedProcess::Terminate(uint32_t) {
  return handle_.Valid() &&
         ::syscall(SYS_pidfd_send_signal, static_cast<int>(handle_.Get()), SIGKILL, nullptr, 0) == 0;
}

}  // namespace tavrel::os
