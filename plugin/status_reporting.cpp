// Status events, the one-second polling thread and the connected-time counter.
#include <exception>

#include "engine/tunnel_controller.h"
#include "ipc/command.h"
#include "plugin/log_message.h"
#include "plugin/mirelo_plugin.h"
#include "plugin/plugin_threads.h"
#include "plugin/status_event.h"
#include "plugin/vpn_ipc_client.h"

namespace tavrel {

namespace {

using Clock = std::chrono::steady_clock;

// Steady-clock time as a nanosecond count, the unit the connected-time helpers take; the epoch is
// arbitrary, so only differences between two counts mean anything.
int64_t Nanoseconds(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

void MireloPlugin::SendStatusToUI(const flutter::EncodableList& status) {
  // Channel messages go out on the platform thread only; the task runs inside this plugin's own
  // queue, so the plugin is alive whenever it runs.
  RunOnUIThread([this, status] { SendStatusNow(status); });
}

// Runs on the platform thread. sink_mutex_ is held across the send, so the sink cannot be cleared
// between the null check and Success. Any exception from the sink is logged and does not escape
// the queued task.
void MireloPlugin::SendStatusNow(const flutter::EncodableList& status) {
  std::lock_guard<std::mutex> lock(sink_mutex_);
  if (!status_sink_) {
    LogMessage("Warning: status_sink_ is null, cannot send status");
    return;
  }
  try {
    const std::string text = DescribeStatusEvent(status);
    status_sink_->Success(flutter::EncodableValue(status));
    LogMessage("Status sent successfully: " + text);
  } catch (const std::exception& e) {
    LogMessage(std::string("Error sending status: ") + e.what());
  } catch (...) {
    LogMessage("Unknown error sending status");
  }
}

int64_t MireloPlugin::CurrentConnectedDurationSec(Clock::time_point now) const {
  return ConnectedDurationSec(connected_time_, Nanoseconds(now));
}

void MireloPlugin::SetConnectedSessionTimerActive(bool active) {
  SetConnectedTimeActive(&connected_time_, active, Nanoseconds(Clock::now()));
}

void MireloPlugin::ResetConnectedSessionTimer() {
  connected_time_ = ConnectedTime{};
}

// One tick reads traffic totals and tunnel readiness, either from the service over the pipe or
// from the in-process engine. It turns those totals into per-tick deltas and sends a CONNECTED or
// CONNECTING event.
void MireloPlugin::UpdateStatus() {
  {
    std::lock_guard<std::mutex> lock(sink_mutex_);
    // The sink lock is released before stats_mutex_ is taken, so this path never holds both at
    // once.
    if (!status_sink_ || !session_active_) return;
  }
  std::lock_guard<std::mutex> lock(stats_mutex_);
  const auto now = Clock::now();
  int64_t up = 0, down = 0;
  bool ready = false;
  if (SessionInService()) {
    ipc::StatusPayload status;
    std::string error;
    if (ipc::VpnIpcClient::QueryStatus(&status, &error)) {
      // The service answered but has no session, so the session ends here and the service is told
      // to stop as well.
      if (!status.running) {
        EndSessionAtTick(true);
        return;
      }
      up = status.up;
      down = status.down;
      ready = status.tunnel;
    } else if (!ipc::VpnIpcClient::IsServiceRunning()) {
      // Stopped or crashed: its session went with it, and nothing is left to stop.
      EndSessionAtTick(false);
      return;
    }
  } else {
    TunnelController::Instance().GetTrafficTotals(&up, &down);
    ready = TunnelController::Instance().IsTunnelReady();
  }
  // Connected time accrues only across ticks where the tunnel reported ready; a tick with ready
  // false pauses the counter without resetting it.
  SetConnectedSessionTimerActive(ready);
  const int64_t duration = CurrentConnectedDurationSec(now);
  // Deltas are against the previous tick's totals: totals of 5000 then 7500 give an uplink delta
  // of 2500.
  uplink_delta_ = up - last_uplink_total_;
  downlink_delta_ = down - last_downlink_total_;
  last_uplink_total_ = up;
  last_downlink_total_ = down;
  LogMessage("UpdateStatus: duration=" + std::to_string(duration) + " up=" + std::to_string(uplink_delta_) +
             " down=" + std::to_string(downlink_delta_));
  SendStatusToUI(StatusEvent(duration, uplink_delta_, downlink_delta_, last_uplink_total_, last_downlink_total_,
                             ready ? kStateConnected : kStateConnecting));
}

// Runs with stats_mutex_ held from UpdateStatus. Clearing session_active_ makes StatusTimerLoop
// leave at its next check, after at most one more sleep.
void MireloPlugin::EndSessionAtTick(bool stop_it) {
  session_active_ = false;
  ResetConnectedSessionTimer();
  ZeroTraffic();
  SendStatusToUI(ZeroStatusEvent(kStateDisconnected));
  if (stop_it) StopEndedSession();
}

// Runs on the timer thread: one tick, then a sleep of up to one second that ends early when the
// generation changes or shutdown is set.
void MireloPlugin::StatusTimerLoop(uint64_t generation) {
  // A thread whose generation has been superseded stops at its next check, even while a newer
  // thread is running.
  const auto current = [&] { return status_timer_generation_ == generation && !shut_down_; };
  while (current() && session_active_) {
    UpdateStatus();
    std::unique_lock<std::mutex> lock(timer_sleep_mutex_);
    timer_sleep_.wait_until(lock, Clock::now() + std::chrono::seconds(1), [&] { return !current(); });
  }
}

void MireloPlugin::StartStatusTimer() {
  StopStatusTimer();
  std::lock_guard<std::mutex> lock(timer_mutex_);
  if (shut_down_) return;
  // The generation is bumped under timer_mutex_, so this bump and StopStatusTimer's bump are
  // ordered.
  const uint64_t generation = ++status_timer_generation_;
  if (status_timer_.joinable()) status_timer_.detach();  // superseded by the bump above; ends by itself
  // The thread holds its own shared_ptr to the plugin, so the plugin lives until a detached
  // thread's last tick ends.
  status_timer_ = std::thread([self = shared_from_this(), generation]() mutable {
    PluginThreadCount count;
    const auto plugin = std::move(self);  // released before the count ends
    try {
      plugin->StatusTimerLoop(generation);
    } catch (const std::exception& e) {
      LogMessage(std::string("Status thread exception: ") + e.what());
    } catch (...) {
      LogMessage("Status thread unknown exception");
    }
  });
}

// Invalidates the running thread by bumping the generation, then wakes its sleep. Taking
// timer_sleep_mutex_ empty ensures the thread is either not yet waiting, and will see the new
// generation in its predicate, or already waiting, and will get the notify.
void MireloPlugin::StopStatusTimer() {
  std::thread old;
  {
    std::lock_guard<std::mutex> lock(timer_mutex_);
    ++status_timer_generation_;
    old = std::move(status_timer_);
  }
  {
    std::lock_guard<std::mutex> wake(timer_sleep_mutex_);
  }
  timer_sleep_.notify_all();
  if (!old.joinable()) return;
  // The platform thread never waits out a tick's pipe request: the thread holds its own share of
  // the plugin and ends after that tick.
  if (old.get_id() == std::this_thread::get_id() || std::this_thread::get_id() == platform_thread_)
    old.detach();
  else
    old.join();
}

void MireloPlugin::OnVpnUnexpectedExit() {
  // exchange lets only the first report of an exit act on a session. Because session_active_ is
  // already false, any tick still running returns at its first check.
  if (!session_active_.exchange(false)) return;
  LogMessage("VPN worker exited unexpectedly \xE2\x80\x94 notifying Flutter");
  StopStatusTimer();
  {
    std::lock_guard<std::mutex> lock(stats_mutex_);
    ResetConnectedSessionTimer();
  }
  ResetTraffic();
  SendStatusToUI(ZeroStatusEvent(kStateDisconnected));
  // Called last, after the UI has already been sent the DISCONNECTED event.
  StopEndedSession();  // from a worker: the engine's stop joins this very thread
}

}  // namespace tavrel
