/*
 * Writes configuration text to a new, owner-only file under a private folder of the temp root,
 * trying up to 16 names built from a millisecond value. It also supplies those millisecond values
 * from a process-wide counter that never repeats. WriteTempConfigFile is the fixed-folder,
 * fixed-prefix form of WritePrivateTempFile.
 */
#include "engine/vpn/temp_config.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "os/files.h"

namespace tavrel {

namespace fs = std::filesystem;

namespace {
constexpr int kNameAttempts = 16;
}

bool WriteTempConfigFile(const fs::path& temp_root, const std::string& config, int64_t now_ms,
                         fs::path* path) noexcept {
  return WritePrivateTempFile(temp_root, kTempConfigFolder, "vpn_config_", config, now_ms, path);
}

int64_t FileNameMilliseconds() {
  // Shared by all threads. Each call returns the larger of the clock and the last value plus one.
  // For example, if the last value is 1000 and two calls come in the same millisecond 1000, they
  // get 1001 and 1002.
  static std::atomic<int64_t> last{0};
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  int64_t seen = last.load();
  int64_t next = 0;
  do {
    // When the exchange fails, seen is reloaded with the current value and next is recomputed from
    // it.
    next = std::max(now, seen + 1);
  } while (!last.compare_exchange_weak(seen, next));
  return next;
}

bool WritePrivateTempFile(const fs::path& temp_root, const char* folder, const char* prefix,
                          const std::string& config, int64_t now_ms, fs::path* path) noexcept {
  try {
    if (temp_root.empty()) return false;
    std::error_code ec;
    // The error is ignored here; EnsurePrivateDirectory decides whether the folder can be used.
    fs::create_directories(temp_root, ec);
    const fs::path dir = temp_root / folder;
    if (!os::EnsurePrivateDirectory(dir)) return false;
    for (int i = 0; i < kNameAttempts; ++i) {
      // The names tried are now_ms through now_ms+15. A taken name moves on to the next, any other
      // failure stops at once, and 16 taken names give false.
      const fs::path candidate = dir / (prefix + std::to_string(now_ms + i) + ".json");
      switch (os::WritePrivateFile(candidate, config)) {
        case os::NewFileResult::kWritten:
          *path = candidate;
          return true;
        case os::NewFileResult::kExists:
          continue;
        case os::NewFileResult::kFailed:
          return false;
      }
    }
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace tavrel
