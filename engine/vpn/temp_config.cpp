#include "engine/vpn/temp_config.h"

#include "os/files.h"

namespace tavrel {

namespace fs = std::filesystem;

namespace {
constexpr int kNameAttempts = 16;
}

bool WriteTempConfigFile(const fs::path& temp_root, const std::string& config, int64_t now_ms,
                         fs::path* path) noexcept {
  try {
    if (temp_root.empty()) return false;
    std::error_code ec;
    fs::create_directories(temp_root, ec);
    const fs::path dir = temp_root / kTempConfigFolder;
    if (!os::EnsurePrivateDirectory(dir)) return false;
    for (int i = 0; i < kNameAttempts; ++i) {
      const fs::path candidate = dir / ("vpn_config_" + std::to_string(now_ms + i) + ".json");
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
