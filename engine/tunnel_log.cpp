/*
 * Appends lines to tunnel.log under one process-wide mutex and creates the directories on every
 * call. Before appending, a file larger than kTunnelLogRotateAbove is moved to tunnel.log.old, so
 * at most one older generation is kept.
 */
#include "engine/tunnel_log.h"

#include <mutex>

#include "os/clock.h"
#include "os/files.h"
#include "os/paths.h"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

// Never destroyed: objects destroyed at process exit (the DNS guard) still log.
std::mutex& LogMutex() {
  static auto* m = new std::mutex;
  return *m;
}

void RotateIfLarge(const fs::path& current, const fs::path& previous) {
  uint64_t size = 0;
  // A file of exactly 5 MiB stays in place. The older copy is deleted first so the move has a free
  // target.
  if (os::QueryFileSize(current, &size) && size > kTunnelLogRotateAbove) {
    os::DeleteFileAt(previous);
    os::MoveFileTo(current, previous);
  }
}

}  // namespace

fs::path TunnelLogDirectory() {
  return os::ProgramDataDirectory() / "Tavrel" / "logs";
}

std::string FormatTunnelLogLine(const std::tm& local_time, const std::string& message) {
  char stamp[32];
  // The 19 characters of the stamp fit the 32-byte buffer. If strftime fails, n is 0 and the line
  // starts with the blank.
  size_t n = std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local_time);
  std::string line;
  line.reserve(n + message.size() + 3);
  line.append(stamp, n);
  line.push_back(' ');
  for (char c : message) {
    // "a\nb" becomes "<stamp> a\r\nb\r\n".
    if (c == '\n') line.push_back('\r');
    line.push_back(c);
  }
  line.append("\r\n");
  return line;
}

void TunnelLog(const std::string& message) noexcept {
  try {
    std::lock_guard lock(LogMutex());
    const fs::path dir = TunnelLogDirectory();
    os::CreateDirectoryOnce(dir.parent_path());
    os::CreateDirectoryOnce(dir);
    const fs::path current = dir / "tunnel.log";
    RotateIfLarge(current, dir / "tunnel.log.old");
    std::tm local{};
    // Without a local time, the line is dropped.
    if (!os::ToLocalTime(std::time(nullptr), &local)) return;
    os::AppendToSharedFile(current, FormatTunnelLogLine(local, message));
  } catch (...) {
    // Logging must never disturb the tunnel.
  }
}

}  // namespace tavrel
