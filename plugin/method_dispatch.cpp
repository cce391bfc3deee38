// The method channel "mirelo": names, arguments and the replies made on the platform thread.

#include "engine/tunnel_controller.h"
#include "engine/vpn/physical_gateway.h"
#include "plugin/blocked_apps.h"
#include "plugin/elevation.h"
#include "plugin/log_message.h"
#include "plugin/method_arguments.h"
#include "plugin/mirelo_plugin.h"
#include "plugin/plugin_threads.h"
#include "plugin/vpn_ipc_client.h"

namespace tavrel {

namespace {

using flutter::EncodableMap;
using flutter::EncodableValue;
using Call = flutter::MethodCall<EncodableValue>;

// The error code sent when the elevated restart was not started.
constexpr char kElevationDenied[] = "ELEVATION_DENIED";
constexpr char kElevationDeniedMessage[] =
    "Administrator permission is required for VPN. Approve the Windows UAC prompt to continue.";

}  // namespace

// The lambda holds shared_from_this, so the plugin outlives the detached thread. The plugin must
// be owned by a shared_ptr.
void MireloPlugin::StartWorkerThread(std::function<void(std::shared_ptr<MireloPlugin>)> work) {
  StartDetachedPluginThread([self = shared_from_this(), work = std::move(work)]() mutable {
    work(std::move(self));
  });
}

MireloPlugin::SessionCall MireloPlugin::TakeSessionCall(bool supersedes) {
  // A superseding call bumps the generation. For example, generation 4 and a stop gives 5, and a
  // later start reads 5.
  const uint64_t generation = supersedes ? ++connect_generation_ : connect_generation_.load();
  return {generation, session_order_.Take()};
}

void MireloPlugin::HandleMethodCall(const Call& call, std::unique_ptr<Result> result) {
  const std::string& name = call.method_name();
  if (name == "requestPermission") {
    // Answers without prompting: true when the service is installed or the process is elevated.
    result->Success(EncodableValue(ipc::VpnIpcClient::IsServiceInstalled() || IsProcessElevated()));
  } else if (name == "initializeVless") {
    // Only checks that the arguments are a map, then replies false.
    if (!call.arguments() || !std::holds_alternative<EncodableMap>(*call.arguments())) {
      result->Error("INVALID_ARGUMENTS", "Invalid arguments for initializeVless");
      return;
    }
    LogMessage("initializeVless called");
    result->Success(EncodableValue(false));
  } else if (name == "startVless" || name == "restartVless") {
    HandleSessionCall(call, std::move(result));
  } else if (name == "stopVless") {
    LogMessage("stopVless called");
    SharedResult shared(std::move(result));
    // TakeSessionCall runs on the platform thread when the lambda is built, so generations follow
    // the order of the calls, not thread scheduling.
    StartWorkerThread([shared, call = TakeSessionCall(true)](std::shared_ptr<MireloPlugin> self) {
      self->StopWorker(call, shared);
    });
  } else if (name == "getPhysicalUplinkFingerprint") {
    // Replied synchronously on the platform thread.
    result->Success(EncodableValue(PhysicalUplinkFingerprint()));
  } else if (name == "getVpnTunnelState") {
    ReplyTunnelState(*result);
  } else if (name == "getServerDelay" || name == "getConnectedServerDelay") {
    HandleDelayCall(call, std::move(result));
  } else if (name == "getCoreVersion") {
    const std::string version = TunnelController::Instance().GetCoreVersion();
    LogMessage("getCoreVersion: " + version);
    result->Success(EncodableValue(version));
  } else if (name == "isProcessElevated") {
    result->Success(EncodableValue(IsProcessElevated()));
  } else if (name == "requestElevationRestart") {
    ReplyElevationRestart(*result);
  } else {
    result->NotImplemented();
  }
}

void MireloPlugin::HandleSessionCall(const Call& call, std::unique_ptr<Result> result) {
  const std::string& name = call.method_name();
  SessionArguments args;
  if (const auto error = ReadSessionArguments(name, call.arguments(), &args)) {
    result->Error(error->code, error->message);
    return;
  }
  // Done before the worker starts because args.map points into the call's arguments, which live
  // only during this handler.
  std::string config = EmbedBlockedAppsMeta(args.config, args.map);
  const bool proxy_only = args.proxy_only;
  SharedResult shared(std::move(result));
  // A restart supersedes the calls before it, as a stop does; a start only takes its place.
  const bool restart = name != "startVless";
  StartWorkerThread([config = std::move(config), proxy_only, shared, restart,
                     call = TakeSessionCall(restart)](std::shared_ptr<MireloPlugin> self) mutable {
    if (restart)
      self->RestartWorker(std::move(config), proxy_only, call, shared);
    else
      self->StartWorker(std::move(config), proxy_only, call, shared);
  });
}

void MireloPlugin::HandleDelayCall(const Call& call, std::unique_ptr<Result> result) {
  const std::string& name = call.method_name();
  std::string config, url;
  if (const auto error = ReadDelayArguments(name, call.arguments(), &config, &url)) {
    result->Error(error->code, error->message);
    return;
  }
  SharedResult shared(std::move(result));
  // Only the server delay needs a configuration; the connected delay uses the running session.
  if (name == "getServerDelay") {
    StartWorkerThread([config = std::move(config), url = std::move(url), shared](std::shared_ptr<MireloPlugin> self) mutable {
      self->ServerDelayWorker(std::move(config), std::move(url), shared);
    });
  } else {
    StartWorkerThread([url = std::move(url), shared](std::shared_ptr<MireloPlugin> self) mutable {
      self->ConnectedServerDelayWorker(std::move(url), shared);
    });
  }
}

void MireloPlugin::ReplyTunnelState(Result& result) {
  // Read once, so running and tunnel_ready in the reply come from the same value.
  const bool active = session_active_;
  bool running = active, tunnel_ready = false, adapter_present = false;
  // When the status query is skipped or fails, the reply keeps running as the local flag and
  // reports the tunnel and adapter as absent.
  if (SessionInService()) {
    ipc::StatusPayload status;
    std::string error;
    // The platform thread never waits out another thread's start or stop exchange.
    if (ipc::VpnIpcClient::QueryStatusIfIdle(&status, &error)) {
      running = status.running;
      tunnel_ready = status.tunnel;
      // Inferred: the status carries no adapter field.
      adapter_present = running || tunnel_ready;
    }
  } else {
    // Only an active session can report a ready tunnel.
    tunnel_ready = active && TunnelController::Instance().IsTunnelReady();
    adapter_present = TunnelController::Instance().IsAdapterPresent();
  }
  result.Success(EncodableValue(EncodableMap{{EncodableValue("running"), EncodableValue(running)},
                                             {EncodableValue("tunnelReady"), EncodableValue(tunnel_ready)},
                                             {EncodableValue("adapterPresent"), EncodableValue(adapter_present)}}));
}

void MireloPlugin::ReplyElevationRestart(Result& result) {
  // An elevated process answers true without restarting, and RequestElevationRestart is not
  // called.
  if (IsProcessElevated() || RequestElevationRestart()) {
    result.Success(EncodableValue(true));
    return;
  }
  // Reached only when no elevated copy was started.
  result.Error(kElevationDenied, kElevationDeniedMessage);
}

}  // namespace tavrel
