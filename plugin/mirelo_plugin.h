#pragma once

#include <flutter/encodable_value.h>
#include <flutter/event_channel.h>
#include <flutter/event_sink.h>
#include <flutter/method_call.h>
#include <flutter/method_result.h>
#include <flutter/plugin_registrar_windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/connected_time.h"
#include "plugin/session_order.h"

namespace tavrel {

// The Flutter plugin: the method channel "mirelo" and the event channel "mirelo/status".
//
// Workers and the status thread share ownership of the plugin, so one still running when the engine
// drops the plugin finds it alive and only drops its reply: the registrar holds a small owner whose
// destruction shuts the plugin down (Shutdown), and the object itself goes with its last user.
class MireloPlugin : public flutter::Plugin, public std::enable_shared_from_this<MireloPlugin> {
 public:
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);
  // The plugin with its channels and its exit callback; the caller hands it to a registrar.
  static std::shared_ptr<MireloPlugin> Create(flutter::PluginRegistrarWindows* registrar);

  explicit MireloPlugin(flutter::PluginRegistrarWindows* registrar);
  ~MireloPlugin() override;
  MireloPlugin(const MireloPlugin&) = delete;
  MireloPlugin& operator=(const MireloPlugin&) = delete;

  // What the engine's destruction of the plugin does, on the platform thread; never blocks it for
  // a pipe request. Replies and events still due afterwards are dropped.
  void Shutdown();

  using Result = flutter::MethodResult<flutter::EncodableValue>;
  using SharedResult = std::shared_ptr<Result>;

 private:
  using Task = std::function<void()>;
  // A session call's place: the generation it saw (a stop or restart bumps it) and its ticket in
  // the order in which the calls reach the engine or the service. Both taken in call order.
  struct SessionCall {
    uint64_t generation = 0;
    std::shared_ptr<SessionCallOrder::Ticket> ticket;
  };

  // Channels and the platform thread (mirelo_plugin.cpp).
  void SetUpChannels();
  void SetUpWindowMessage();
  std::unique_ptr<flutter::StreamHandlerError<flutter::EncodableValue>> OnStatusListen(
      std::unique_ptr<flutter::EventSink<flutter::EncodableValue>>&& events);
  std::unique_ptr<flutter::StreamHandlerError<flutter::EncodableValue>> OnStatusCancel();
  void RunOnUIThread(Task task);
  std::optional<LRESULT> UiCallbackWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  // The method table (method_dispatch.cpp).
  void HandleMethodCall(const flutter::MethodCall<flutter::EncodableValue>& call, std::unique_ptr<Result> result);
  void HandleSessionCall(const flutter::MethodCall<flutter::EncodableValue>& call, std::unique_ptr<Result> result);
  void HandleDelayCall(const flutter::MethodCall<flutter::EncodableValue>& call, std::unique_ptr<Result> result);
  void ReplyTunnelState(Result& result);
  void ReplyElevationRestart(Result& result);
  void StartWorkerThread(std::function<void(std::shared_ptr<MireloPlugin>)> work);
  SessionCall TakeSessionCall(bool supersedes);

  // The workers (session_workers.cpp).
  void StartWorker(std::string config, bool proxy_only, SessionCall call, SharedResult result);
  void RestartWorker(std::string config, bool proxy_only, SessionCall call, SharedResult result);
  void StopWorker(SessionCall call, SharedResult result);
  void ResumePollingAfterFailedStop(uint64_t generation, const std::string& error);
  // A session that ended by itself still holds what its stop undoes: one stop, from a worker.
  void StopEndedSession();
  void EndedSessionWorker(SessionCall call);
  void ServerDelayWorker(std::string config, std::string url, SharedResult result);
  void ConnectedServerDelayWorker(std::string url, SharedResult result);
  // Without the service and without elevation: the elevation-required reply and no value. Else the
  // CONNECTING event and whether the session started.
  std::optional<bool> StartSessionIfAllowed(bool service, const std::string& config, bool proxy_only,
                                            const SharedResult& result, std::string* error);
  void RememberSocksPort(bool started, bool proxy_only, const std::string& config);
  void ReplyDone(const SharedResult& result);
  void ReplyError(const SharedResult& result, const std::string& code, const std::string& message);
  void ReplyInt(const SharedResult& result, int value);
  void ResetTraffic();
  // Whether the current (or last) session runs in the tunnel service. A plugin that started none
  // follows the installed service, so a session an earlier run of the application left there can
  // still be stopped and shown.
  bool SessionInService() const;
  // Records where the next session runs; stops a session of this plugin still running elsewhere.
  void MoveSessionTo(bool service);
  void ZeroTraffic();  // the caller holds stats_mutex_

  // Status events and the polling thread (status_reporting.cpp).
  void SendStatusToUI(const flutter::EncodableList& status);
  void SendStatusNow(const flutter::EncodableList& status);
  void UpdateStatus();
  void EndSessionAtTick(bool stop_it);  // the caller holds stats_mutex_
  void StatusTimerLoop(uint64_t generation);
  void StartStatusTimer();
  void StopStatusTimer();
  void SetConnectedSessionTimerActive(bool active);
  void ResetConnectedSessionTimer();
  int64_t CurrentConnectedDurationSec(std::chrono::steady_clock::time_point now) const;
  void OnVpnUnexpectedExit();

  flutter::PluginRegistrarWindows* registrar_;
  std::unique_ptr<flutter::EventChannel<flutter::EncodableValue>> event_channel_;
  std::unique_ptr<flutter::EventSink<flutter::EncodableValue>> status_sink_;
  // The polling thread; its generation ends it when bumped (a stop, a restart of the thread, shutdown).
  std::thread status_timer_;
  std::atomic<uint64_t> status_timer_generation_{0};
  std::mutex timer_mutex_;  // guards status_timer_ and its start
  std::mutex timer_sleep_mutex_;
  std::condition_variable timer_sleep_;
  std::atomic<bool> session_active_{false};
  std::mutex stats_mutex_;
  std::mutex sink_mutex_;
  ConnectedTime connected_time_;  // connected_total_sec_ and connected_since_
  int64_t last_uplink_total_ = 0;
  int64_t last_downlink_total_ = 0;
  int64_t uplink_delta_ = 0;
  int64_t downlink_delta_ = 0;
  HWND main_window_ = nullptr;
  int window_proc_delegate_id_ = 0;
  unsigned int ui_callback_message_ = 0;
  std::mutex ui_tasks_mutex_;
  std::vector<Task> pending_ui_tasks_;
  std::mutex session_mutex_;
  std::atomic<uint64_t> connect_generation_{0};
  std::atomic<uint16_t> session_socks_port_{0};
  enum class SessionPlace : uint8_t { kUnknown, kInProcess, kService };
  std::atomic<SessionPlace> session_place_{SessionPlace::kUnknown};
  static SessionPlace PlaceOf(bool service);
  SessionCallOrder session_order_;
  const std::thread::id platform_thread_;
  std::atomic<bool> shut_down_{false};
};

// Detached plugin threads (workers, a polling thread left running at shutdown) still running in
// this process; waits up to timeout for them to end. For tests and hosts that end the process.
bool WaitForPluginThreads(std::chrono::milliseconds timeout);

}  // namespace tavrel
