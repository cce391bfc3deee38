/*
 * Probes a candidate path without throwing. Each check runs inside try; a filesystem error logs
 * its error code's message, any other exception logs its what() text, and both give false. The
 * logger swallows its own exceptions, so the noexcept functions never end the process.
 */
#include "engine/vpn/file_probe.h"

#include "engine/tunnel_log.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

void LogProbeFailure(const fs::path& path, const std::string& log_prefix, const char* reason) noexcept {
  try {
    TunnelLog(log_prefix + "cannot examine " + os::PathToUtf8(path) + ": " + reason);
  } catch (...) {
  }
}

}  // namespace

bool IsRegularFileCandidate(const fs::path& path, const std::string& log_prefix) noexcept {
  try {
    // A missing path answers false without an error.
    return fs::exists(path) && fs::is_regular_file(path);
  } catch (const fs::filesystem_error& e) {
    LogProbeFailure(path, log_prefix, e.code().message().c_str());
  } catch (const std::exception& e) {
    LogProbeFailure(path, log_prefix, e.what());
  }
  return false;
}

bool ExistsCandidate(const fs::path& path, const std::string& log_prefix) noexcept {
  try {
    return fs::exists(path);
  } catch (const fs::filesystem_error& e) {
    LogProbeFailure(path, log_prefix, e.code().message().c_str());
  } catch (const std::exception& e) {
    LogProbeFailure(path, log_prefix, e.what());
  }
  return false;
}

}  // namespace tavrel
