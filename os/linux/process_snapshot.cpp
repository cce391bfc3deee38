#include "os/process_snapshot.h"

#include <signal.h>

#include <cctype>
#include <fstream>
#include <system_error>

#include "os/text_encoding.h"

namespace tavrel::os {

namespace fs = std::filesystem;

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

bool TerminateProcessById(uint32_t pid, uint32_t) {
  return pid != 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

}  // namespace tavrel::os
