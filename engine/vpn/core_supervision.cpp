// Starting and watching xray.exe and tun2socks.exe.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "engine/protection/wintun_holder.h"
#include "engine/text/text_scan.h"
#include "engine/tunnel_log.h"
#include "engine/vpn/child_start.h"
#include "engine/vpn/core_commands.h"
#include "engine/vpn/output_pumps.h"
#include "engine/vpn/temp_config.h"
#include "engine/vpn/vpn_service.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/process_snapshot.h"
#include "os/text_encoding.h"
#include "os/win_constants.h"

namespace tavrel {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Returns nullopt when no record holds that core, else whether the held child runs; callers test
// == false, so a missing record never counts as an exit.
std::optional<bool> VpnService::CoreRunning(Core core) {
  std::lock_guard lock(process_mutex_);
  auto& record = core == Core::kXray ? xray_process_ : tun2socks_process_;
  if (!record) return std::nullopt;
  return record->IsRunning();
}

// Exchanges the slot with next under the process mutex and returns the former record, possibly
// null; passing nullptr empties the slot.
std::unique_ptr<ChildProcess> VpnService::SwapCore(Core core, std::unique_ptr<ChildProcess> next) {
  std::lock_guard lock(process_mutex_);
  auto& record = core == Core::kXray ? xray_process_ : tun2socks_process_;
  std::swap(record, next);
  return next;
}

// The file name comes from FileNameMilliseconds and the file goes in the OS temp directory.
bool VpnService::WriteTempConfig(const std::string& config, fs::path* path) {
  // It holds the user's credentials.
  return WriteTempConfigFile(os::TempDirectory(), config, FileNameMilliseconds(), path);
}

// Runs xray in test mode on the config file and waits with no time limit; only exit code 0 passes.
// An exit code that cannot be read stays 1 and fails.
bool VpnService::ValidateConfig(const std::string& config_path) {
  if (xray_path_.empty()) return false;
  os::ProcessOptions options;
  options.working_directory = xray_path_.parent_path();
  os::Process process;
  if (os::CreateHiddenProcess(core::XrayValidateCommand(os::PathToUtf8(xray_path_), config_path), options,
                              &process) != 0) {
    std::cerr << "VPN Service: Could not run xray config validation" << std::endl;
    return false;
  }
  process.Wait(os::kInfinite);
  uint32_t code = 1;
  if (!process.ExitCode(&code)) code = 1;
  process.Close();
  if (code == 0) return true;
  std::cerr << "VPN Service: Xray config validation failed (exit " << code << ")" << std::endl;
  TunnelLog("Xray config validation failed (exit " + std::to_string(code) + ")");
  return false;
}

bool VpnService::LaunchXray(const std::string& config_path) {
  // An empty record fills the slot before the new child starts, so CoreRunning reports on it and
  // not on the old child; the old child is only released here.
  if (auto old = SwapCore(Core::kXray, std::make_unique<ChildProcess>())) old->Release();
  auto child = std::make_unique<ChildProcess>();
  const uint32_t error = StartChildWithPipes(
      core::XrayRunCommand(os::PathToUtf8(xray_path_), config_path), xray_path_.parent_path(),
      {"VPN Service: Failed to create Xray stdout pipe", "VPN Service: Failed to create Xray stderr pipe"},
      child.get());
  // On failure the slot keeps the empty record from above.
  if (error != 0) return false;
  // Each pump thread takes its read end, so the record stored next holds the process without them.
  StartXrayOutputPump(std::move(child->stdout_read), "stdout");
  StartXrayOutputPump(std::move(child->stderr_read), "stderr");
  SwapCore(Core::kXray, std::move(child));
  return true;
}

bool VpnService::LaunchTun2Socks(uint16_t socks_port) {
  if (auto old = SwapCore(Core::kTun2Socks, std::make_unique<ChildProcess>())) old->Release();
  const std::string command = core::Tun2SocksCommand(os::PathToUtf8(tun2socks_path_), socks_port);
  std::cerr << "VPN Service: Starting Tun2Socks with command: " << command << std::endl;
  auto child = std::make_unique<ChildProcess>();
  const uint32_t error = StartChildWithPipes(
      command, tun2socks_path_.parent_path(),
      {"VPN Service: Failed to create stdout pipe", "VPN Service: Failed to create stderr pipe"},
      child.get());
  if (error != 0) {
    std::cerr << "VPN Service: Failed to launch tun2socks. Error code: " << error << std::endl
              << "VPN Service: Make sure the application is running as Administrator!" << std::endl;
    return false;
  }
  std::cerr << "VPN Service: Tun2Socks process started successfully (PID: " << child->process.Id() << ")"
            << std::endl;
  StartTun2SocksOutputPump(std::move(child->stdout_read), "stdout");
  StartTun2SocksOutputPump(std::move(child->stderr_read), "stderr");
  SwapCore(Core::kTun2Socks, std::move(child));
  return true;
}

// Sleeps in steps of at most 100 ms, rechecking running_ between them, and returns it. elapsed
// always grows by 100, so 250 ms runs steps of 100, 100 and 50.
bool VpnService::SleepWhileRunning(uint32_t duration_ms) {
  uint32_t elapsed = 0;
  while (elapsed < duration_ms && running_) {
    const auto step = std::chrono::milliseconds(std::min<uint32_t>(100, duration_ms - elapsed));
    const auto until = Clock::now() + step;
    std::this_thread::sleep_until(until);
    elapsed += 100;
  }
  return running_;
}

// Passes once the adapter is up while neither core's record shows an exit; fails at once on a stop
// or an exited core. At the deadline one last look also needs tun2socks positively running.
bool VpnService::WaitForAdapter(uint32_t timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    if (!running_) return false;
    if (CoreRunning(Core::kXray) == false) {
      std::cerr << "VPN Service: Xray exited before Tavrel adapter appeared" << std::endl;
      return false;
    }
    if (CoreRunning(Core::kTun2Socks) == false) {
      std::cerr << "VPN Service: Tun2Socks exited before Tavrel adapter appeared" << std::endl;
      return false;
    }
    // Up, not merely present: the holder keeps the adapter before tun2socks attaches to it.
    if (WintunHolder::TunnelAdapterUp()) return true;
    // 200 ms between looks, in steps that notice a stop.
    for (int i = 0; i < 4 && running_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WintunHolder::TunnelAdapterUp() && CoreRunning(Core::kTun2Socks) == true;
}

void VpnService::KillStrayCoreProcesses() {
  const fs::path exe = os::ModuleFilePath();
  if (exe.empty()) return;
  const std::wstring full = exe.wstring();
  const size_t sep = full.find_last_of(L"\\/");
  if (sep == std::wstring::npos) return;
  const std::wstring folder = text::AsciiLower(full.substr(0, sep + 1));
  std::vector<os::ProcessEntry> processes;
  if (!os::SnapshotProcesses(&processes)) return;
  const uint32_t self = os::CurrentProcessId();
  for (const auto& p : processes) {
    const std::wstring name = text::AsciiLower(p.exe_name);
    // Names are lower-cased first, so XRAY.EXE also matches.
    if (name != L"xray.exe" && name != L"tun2socks.exe") continue;
    // Checked and ended through one handle: a core that exits meanwhile cannot lend its id to another.
    os::OpenedProcess process;
    if (!process.Open(p.pid)) continue;
    const fs::path image = process.ImagePath();
    if (image.empty()) continue;
    // rfind from position 0 is a prefix test on the lower-cased image path.
    if (text::AsciiLower(image.wstring()).rfind(folder, 0) != 0) continue;
    // The application's delay probes run cores from this folder too: those belong to their live
    // starter, which ends them itself. A stray is ours or has lost its starter.
    const bool owned_elsewhere =
        p.parent_pid != 0 && p.parent_pid != self && os::RunsSince(p.parent_pid, process.CreationTime());
    if (!owned_elsewhere) process.Terminate(0);
  }
}

}  // namespace tavrel
