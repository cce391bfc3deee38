// The session's configuration file and core: written, prepared for the API, started.
#include <iostream>
#include <thread>

#include "engine/proxy/api_config_file.h"
#include "engine/proxy/proxy_mode_session.h"
#include "engine/proxy/xray_api_client.h"
#include "engine/proxy/xray_location.h"
#include "engine/text/text_scan.h"
#include "engine/vpn/child_start.h"
#include "engine/vpn/output_pumps.h"
#include "engine/vpn/temp_config.h"
#include "os/paths.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace fs = std::filesystem;

namespace {
// Folder under the temporary directory for the session's configuration files; the delay probes
// write to the same literal folder name.
constexpr char kProxyConfigFolder[] = "mirelo";
// How long the launch waits before checking that the core still runs; a core that exits within
// this window, for example on a bad configuration, counts as a failed launch.
constexpr auto kStartCheckWait = std::chrono::milliseconds(500);
// Exit code that a still-running process reports; a core that really exited with this code would
// be taken as running.
constexpr uint32_t kStillActive = 259;
}  // namespace

bool ProxyModeSession::WriteProxyConfigFile(const std::string& text, fs::path* path) {
  // Owner-only folder and a new file: it holds the user's credentials.
  return WritePrivateTempFile(os::TempDirectory(), kProxyConfigFolder, "xray_config_", text,
                              FileNameMilliseconds(), path);
}

// The address found during injection is kept even when injection reports failure; LaunchProxyXray
// ignores the returned flag.
bool ProxyModeSession::InjectApiConfig(const std::string& config_path) {
  std::optional<std::string> address;
  const bool ok = InjectApiConfigFile(os::PathFromUtf8(config_path), &address);
  if (address) api_address_ = *address;
  return ok;
}

std::optional<std::string> ProxyModeSession::DetectApiAddress(const std::string& config_path) {
  return DetectApiAddressFile(os::PathFromUtf8(config_path));
}

// Injection comes before the start so that the core reads the rewritten file; the detected address
// then overrides the one from injection. Neither step nor its exceptions can stop the launch.
bool ProxyModeSession::LaunchProxyXray(const std::string& config_path) {
  const fs::path xray = XrayPath();
  std::error_code ec;
  if (xray.empty() || !fs::exists(xray, ec)) return false;
  try {
    InjectApiConfig(config_path);
    if (auto address = DetectApiAddress(config_path)) {
      api_address_ = *address;
      std::cerr << "Detected Xray API address: " << *address << std::endl;
    }
  } catch (...) {
    // The core starts anyway; its totals may then stay 0.
  }
  if (xray_process_) xray_process_->Release();
  xray_process_ = std::make_unique<ChildProcess>();
  if (auto assets = LocateXrayAssets(xray)) {
    std::cerr << "Found Xray assets at: \"" << os::PathToUtf8(*assets) << "\"" << std::endl;
    // The variable is set only when geoip.dat is outside the core's folder, which is already its
    // working directory; it stays in this process's environment afterwards.
    if (*assets != xray.parent_path()) os::SetEnv("XRAY_LOCATION_ASSET", os::PathToUtf8(*assets));
  }
  // Both paths are quoted so that folders with blanks stay one argument each.
  const std::string command = "\"" + os::PathToUtf8(xray) + "\" -config \"" + config_path + "\"";
  const uint32_t error = StartChildWithPipes(command, xray.parent_path(),
                                             {"Failed to create stdout pipe", "Failed to create stderr pipe"},
                                             xray_process_.get());
  if (error != 0) {
    std::cerr << "Failed to start Xray process. Error: " << error << std::endl;
    xray_process_.reset();
    return false;
  }
  StartXrayOutputPump(std::move(xray_process_->stdout_read), "stdout");
  StartXrayOutputPump(std::move(xray_process_->stderr_read), "stderr");
  // After the wait, success needs a valid handle that still reports kStillActive; on any other
  // outcome the child is released and dropped, so no dead core is kept.
  std::this_thread::sleep_for(kStartCheckWait);
  uint32_t code = 0;
  if (xray_process_->process.Valid() && xray_process_->process.ExitCode(&code) && code == kStillActive)
    return true;
  xray_process_->Release();
  xray_process_.reset();
  return false;
}

bool ProxyModeSession::InitApiClient() {
  std::lock_guard lock(state_mutex_);
  if (!api_client_) api_client_ = std::make_unique<XrayApiClient>();
  // Set on every call, so a client kept from an earlier session points back at this one.
  api_client_->owner_ = this;
  const size_t colon = api_address_.find(':');
  if (colon == std::string::npos) {
    api_client_->host_ = api_address_;
    api_client_->port_ = kProxyApiPort;
  } else {
    api_client_->host_ = api_address_.substr(0, colon);
    api_client_->port_ = text::ParseInt32(api_address_.substr(colon + 1)).value_or(kProxyApiPort);
  }
  return true;
}

}  // namespace tavrel
