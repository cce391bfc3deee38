#include "service/service_host.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/config/core_log_files.h"
#include "engine/protection/wintun_holder.h"
#include "engine/recovery/journal_replay.h"
#include "engine/tunnel_controller.h"
#include "engine/tunnel_log.h"
#include "ipc/command.h"
#include "os/service_control.h"
#include "service/command_handler.h"
#include "service/pipe_server.h"

namespace tavrel {

namespace {

constexpr uint32_t kStartWaitHintMs = 3000;
constexpr uint32_t kStopWaitHintMs = 45000;

std::atomic<bool> stop_requested{false};

// The stop event: manual reset, signalled by the handler, waited on by the service's main thread.
class StopEvent {
 public:
  void Signal() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return signalled_; });
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

StopEvent& stop_event() {
  static StopEvent event;
  return event;
}

// SetServiceStatus for the service: pending reports advance the check point, and nothing is
// reported once stopped (a late control must not revive the service in the manager's eyes).
class StatusReporter {
 public:
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = false;
    check_point_ = 0;
  }
  void Report(uint32_t state, uint32_t controls, uint32_t wait_hint) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    const bool pending = state == os::kServiceStartPending || state == os::kServiceStopPending;
    check_point_ = pending ? check_point_ + 1 : 0;
    stopped_ = state == os::kServiceStopped;
    os::ServiceStatus status;
    status.current_state = state;
    status.controls_accepted = controls;
    status.check_point = check_point_;
    status.wait_hint = wait_hint;
    os::ReportServiceStatus(status);
  }

 private:
  std::mutex mutex_;
  bool stopped_ = false;
  uint32_t check_point_ = 0;
};

StatusReporter& reporter() {
  static StatusReporter r;
  return r;
}

// Stop, and the system's pre-shutdown notice, so that shutting down with the tunnel up restores
// the machine.
constexpr uint32_t kAcceptedControls = os::kServiceAcceptStop | os::kServiceAcceptPreshutdown;

void Report(uint32_t state, uint32_t controls, uint32_t wait_hint) {
  reporter().Report(state, controls, wait_hint);
}

void PipeServerThread() {
  try {
    RunPipeServer(stop_requested, HandleRequest);
  } catch (const std::exception& e) {
    TunnelLog(std::string("ERROR: pipe server ended: ") + e.what());
  } catch (...) {
    TunnelLog("ERROR: pipe server ended");
  }
}

}  // namespace

void HandleRequest(uint32_t command, const std::string& payload, std::string* response) {
  // A session started now would die with the process a moment later.
  if (stop_requested && command == static_cast<uint32_t>(ipc::Command::kStart)) {
    *response = std::string("ERR:") + kStoppingMessage;
    return;
  }
  HandleCommand(TunnelController::Instance, command, payload, response);
}

void TunnelServiceCtrlHandler(uint32_t control) {
  if (control != os::kServiceControlStop && control != os::kServiceControlPreshutdown) return;
  if (stop_requested.exchange(true)) return;  // already stopping
  Report(os::kServiceStopPending, kAcceptedControls, kStopWaitHintMs);
  WakePipeServer();
  stop_event().Signal();
}

void TunnelServiceMain() {
  TunnelLog("TavrelTunnel service starting");
  SetConfigsFromOtherAccounts(true);
  if (!os::RegisterServiceControlHandler(kTunnelServiceName, TunnelServiceCtrlHandler)) return;
  reporter().Reset();
  Report(os::kServiceStartPending, 0, kStartWaitHintMs);
  stop_event().Reset();
  stop_requested = false;
  // What a service or application that died left on the machine, before any client can connect.
  SetUserSettingsReachable(false);
  ReplayRecoveryJournal();
  WintunHolder::Instance().PurgeOrphanAdapters();
  if (!WintunHolder::Instance().EnsureAdapter())
    TunnelLog("TavrelTunnel: persistent adapter setup failed (will retry on disconnect)");
  std::thread pipe_thread(PipeServerThread);
  Report(os::kServiceRunning, kAcceptedControls, 0);
  stop_event().Wait();
  stop_requested = true;
  WakePipeServer();
  TunnelLog("TavrelTunnel: stopping tunnel");
  Report(os::kServiceStopPending, kAcceptedControls, kStopWaitHintMs);
  TunnelController::Instance().StopAndDisconnect();
  pipe_thread.join();
  TunnelLog("TavrelTunnel: stopped");
  Report(os::kServiceStopped, kAcceptedControls, 0);
}

int RunConsoleMode(std::wistream& in, std::wostream& out) {
  TunnelLog("TavrelTunnel console mode");
  SetConfigsFromOtherAccounts(true);
  out << L"Tavrel tunnel service (console mode)\n";
  stop_requested = false;
  ReplayRecoveryJournal();
  std::thread pipe_thread(PipeServerThread);
  out << L"Press Enter to stop...\n" << std::flush;
  in.get();
  stop_requested = true;
  WakePipeServer();
  pipe_thread.join();
  return 0;
}

}  // namespace tavrel
