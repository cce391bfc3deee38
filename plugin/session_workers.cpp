// The connect, restart, disconnect and delay workers: each runs on its own detached thread with a
// share of the plugin, and replies through the platform thread.
#include "engine/proxy/delay_probe.h"
#include "engine/tunnel_controller.h"
#include "engine/tunnel_log.h"
#include "plugin/elevation.h"
#include "plugin/log_message.h"
#include "plugin/mirelo_plugin.h"
#include "plugin/socks_port.h"
#include "plugin/status_event.h"
#include "plugin/vpn_ipc_client.h"

namespace tavrel {

namespace {

using ipc::VpnIpcClient;

constexpr char kElevationRequired[] = "ELEVATION_REQUIRED";
constexpr char kElevationRequiredMessage[] =
    "Administrator permission is required to create the VPN tunnel. Approve the UAC prompt when Tavrel asks "
    "for elevation.";
constexpr char kStartFailed[] = "START_FAILED";
constexpr char kStartFailedMessage[] = "Could not start VPN. Ensure the xray folder is next to tavrel.exe.";
constexpr char kRestartFailedMessage[] = "Could not restart VPN.";

bool StartSession(bool service, const std::string& config, bool proxy_only, std::string* error) {
  return service ? VpnIpcClient::StartWithEnsure(config, proxy_only, error)
                 : TunnelController::Instance().Start(config, proxy_only, error);
}

// The service answers every stop it reads with "OK": a failure is a request that did not get
// through. A service that is not running holds no session, so that counts as stopped.
bool StopServiceSession(std::string* error) {
  if (VpnIpcClient::Stop(error) || !VpnIpcClient::IsServiceRunning()) return true;
  LogMessage("Stop request failed, retrying once: " + *error);
  return VpnIpcClient::Stop(error) || !VpnIpcClient::IsServiceRunning();
}

void StopSession(bool service) {
  if (service) {
    std::string error;
    StopServiceSession(&error);
  } else {
    TunnelController::Instance().Stop();
  }
}

}  // namespace

void MireloPlugin::ReplyDone(const SharedResult& result) {
  RunOnUIThread([result] { result->Success(flutter::EncodableValue(false)); });
}

void MireloPlugin::ReplyError(const SharedResult& result, const std::string& code, const std::string& message) {
  RunOnUIThread([result, code, message] { result->Error(code, message); });
}

void MireloPlugin::ReplyInt(const SharedResult& result, int value) {
  RunOnUIThread([result, value] { result->Success(flutter::EncodableValue(static_cast<int32_t>(value))); });
}

bool MireloPlugin::SessionInService() const {
  const SessionPlace place = session_place_;
  return place == SessionPlace::kService || (place == SessionPlace::kUnknown && VpnIpcClient::IsServiceInstalled());
}

MireloPlugin::SessionPlace MireloPlugin::PlaceOf(bool service) {
  return service ? SessionPlace::kService : SessionPlace::kInProcess;
}

void MireloPlugin::MoveSessionTo(bool service) {
  const SessionPlace place = PlaceOf(service);
  const SessionPlace before = session_place_.exchange(place);
  if (before != SessionPlace::kUnknown && before != place) StopSession(before == SessionPlace::kService);
}

void MireloPlugin::ResetTraffic() {
  std::lock_guard<std::mutex> lock(stats_mutex_);
  ZeroTraffic();
}

void MireloPlugin::ZeroTraffic() {
  last_uplink_total_ = last_downlink_total_ = uplink_delta_ = downlink_delta_ = 0;
}

std::optional<bool> MireloPlugin::StartSessionIfAllowed(bool service, const std::string& config, bool proxy_only,
                                                       const SharedResult& result, std::string* error) {
  if (SessionNeedsElevation(service, proxy_only)) {
    ReplyError(result, kElevationRequired, kElevationRequiredMessage);
    return std::nullopt;
  }
  MoveSessionTo(service);
  SendStatusToUI(ZeroStatusEvent(kStateConnecting));
  return StartSession(service, config, proxy_only, error);
}

// A proxy-only session leaves the port of the last VPN-mode one.
void MireloPlugin::RememberSocksPort(bool started, bool proxy_only, const std::string& config) {
  if (!started) {
    session_socks_port_ = 0;
  } else if (!proxy_only) {
    session_socks_port_ = ExtractSocksPort(config);
    TunnelLog("probe: session socks port = " + std::to_string(session_socks_port_.load()));
  }
}

void MireloPlugin::StartWorker(std::string config, bool proxy_only, SessionCall call, SharedResult result) {
  LogMessage("Starting Xray...");
  call.ticket->WaitForEarlier();
  const bool service = ShouldUseTunnelService(proxy_only);
  std::string error;
  const auto outcome = StartSessionIfAllowed(service, config, proxy_only, result, &error);
  if (!outcome) return;
  const bool started = *outcome;
  RememberSocksPort(started, proxy_only, config);
  std::lock_guard<std::mutex> lock(session_mutex_);
  if (!started) {
    LogMessage("Xray failed to start: " + error);
    session_active_ = false;
    SendStatusToUI(ZeroStatusEvent(kStateDisconnected));
    ReplyError(result, kStartFailed, error.empty() ? kStartFailedMessage : error);
    return;
  }
  if (connect_generation_ != call.generation) {
    LogMessage("Start aborted: disconnect requested during connect");
    StopSession(service);
    session_active_ = false;
    SendStatusToUI(ZeroStatusEvent(kStateDisconnected));
    ReplyDone(result);
    return;
  }
  LogMessage("Xray started successfully");
  // The old polling thread ends first: a tick of it that finds the old session over must not
  // clear the flag of this one.
  StopStatusTimer();
  session_active_ = true;
  {
    std::lock_guard<std::mutex> stats(stats_mutex_);
    ResetConnectedSessionTimer();
    ZeroTraffic();  // the previous session's totals would make the first delta negative
  }
  StartStatusTimer();
  ReplyDone(result);
}

void MireloPlugin::RestartWorker(std::string config, bool proxy_only, SessionCall call, SharedResult result) {
  call.ticket->WaitForEarlier();
  const bool service = ShouldUseTunnelService(proxy_only);
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    session_active_ = false;
    StopStatusTimer();
    ResetTraffic();
  }
  StopSession(SessionInService());
  session_place_ = PlaceOf(service);  // the old one is stopped
  LogMessage("Restarting Xray (stop + start)...");
  std::string error;
  const auto outcome = StartSessionIfAllowed(service, config, proxy_only, result, &error);
  if (!outcome) return;
  const bool started = *outcome;
  RememberSocksPort(started, proxy_only, config);
  std::lock_guard<std::mutex> lock(session_mutex_);
  if (!started) {
    session_active_ = false;
    SendStatusToUI(ZeroStatusEvent(kStateDisconnected));
    ReplyError(result, kStartFailed, error.empty() ? kRestartFailedMessage : error);
    return;
  }
  if (connect_generation_ == call.generation) {
    StopStatusTimer();
    session_active_ = true;
    {
      std::lock_guard<std::mutex> stats(stats_mutex_);
      SetConnectedSessionTimerActive(false);  // the time counted so far carries on
      ZeroTraffic();
    }
    StartStatusTimer();
    ReplyDone(result);
    return;
  }
  LogMessage("Restart aborted: disconnect requested during restart");
  StopSession(service);
  SendStatusToUI(ZeroStatusEvent(kStateDisconnected));
  ReplyDone(result);
}

void MireloPlugin::StopWorker(SessionCall call, SharedResult result) {
  {
    // Under the lock a start's success path is either done or not begun, never half undone.
    std::lock_guard<std::mutex> lock(session_mutex_);
    session_active_ = false;
    StopStatusTimer();
    session_socks_port_ = 0;
    {
      std::lock_guard<std::mutex> stats(stats_mutex_);
      ResetConnectedSessionTimer();
      ZeroTraffic();
    }
    SendStatusToUI(ZeroStatusEvent(kStateDisconnected));
  }
  if (SessionInService()) {
    std::string error;
    if (!StopServiceSession(&error)) ResumePollingAfterFailedStop(call.generation, error);
  } else {
    TunnelController::Instance().StopAndDisconnect();
  }
  ReplyDone(result);
}

// The service may still hold the session: the status ticks show what it holds.
void MireloPlugin::ResumePollingAfterFailedStop(uint64_t generation, const std::string& error) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  LogMessage("Stop request failed again: " + error + "; status polling resumes");
  if (connect_generation_ != generation) return;  // a later stop or restart has taken over
  session_active_ = true;
  StartStatusTimer();
}

void MireloPlugin::StopEndedSession() {
  if (shut_down_) return;
  SessionCall call{connect_generation_, session_order_.Take()};
  StartWorkerThread([call](std::shared_ptr<MireloPlugin> self) { self->EndedSessionWorker(call); });
}

void MireloPlugin::EndedSessionWorker(SessionCall call) {
  call.ticket->WaitForEarlier();
  // A stop or restart since then did the stop; a start since then runs a new session.
  if (connect_generation_ != call.generation || session_active_) return;
  LogMessage("Stopping the session that ended by itself");
  StopSession(SessionInService());
}

void MireloPlugin::ServerDelayWorker(std::string config, std::string url, SharedResult result) {
  ReplyInt(result, TunnelController::Instance().ProbeServerDelay(config, url));
}

void MireloPlugin::ConnectedServerDelayWorker(std::string url, SharedResult result) {
  const uint16_t port = session_socks_port_;
  int delay = 0;
  if (SessionInService() && port != 0) {
    delay = ProbeDelayParsedUrl(port, url);
    if (delay < 0) TunnelLog("probe: FAILED socks=" + std::to_string(port) + " url=" + url);
  } else {
    delay = TunnelController::Instance().ProbeConnectedServerDelay(url);
  }
  ReplyInt(result, delay);
}

}  // namespace tavrel
