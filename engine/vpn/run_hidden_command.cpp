/*
 * Spawns a hidden command interpreter for one command line, waits for it with a timeout, and
 * reduces the outcome to a single flag that is true only for exit code 0. The public wrapper turns
 * any exception into false. Spawn failures go to both stderr and the tunnel log.
 */
#include "engine/vpn/run_hidden_command.h"

#include <iostream>

#include "engine/tunnel_log.h"
#include "os/process.h"

namespace tavrel {

namespace {

bool Run(const std::string& command, uint32_t timeout_ms, bool log_failure_exit) {
  os::Process process;
  const uint32_t error = os::CreateHiddenInterpreter(command, os::ProcessOptions{}, &process);
  if (error != 0) {
    std::cerr << "RunHiddenCommand failed (" << error << "): " << command << std::endl;
    TunnelLog("CMD spawn fail (" + std::to_string(error) + "): " + command);
    return false;
  }
  // Starting at 1 makes a timeout, or an exit code that cannot be read, count as failure.
  uint32_t exit_code = 1;
  if (process.Wait(timeout_ms) != os::WaitResult::kSignaled) {
    process.Terminate(1);  // with what cmd.exe started: a hung netsh must not outlive it
    TunnelLog("CMD timeout: " + command);
  } else if (!process.ExitCode(&exit_code)) {
    exit_code = 1;
  }
  process.Close();
  // Success is never logged. A nonzero exit is logged only when the caller asked for it.
  if (exit_code == 0) return true;
  if (log_failure_exit) TunnelLog("CMD exit=" + std::to_string(exit_code) + ": " + command);
  return false;
}

}  // namespace

bool RunHiddenCommand(const std::string& command, uint32_t timeout_ms, bool log_failure_exit) noexcept {
  try {
    return Run(command, timeout_ms, log_failure_exit);
  } catch (...) {
    return false;
  }
}

}  // namespace tavrel
