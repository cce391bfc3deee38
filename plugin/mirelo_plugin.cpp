// The plugin object: registration, the two channels, and the road to the platform thread.
#include "plugin/mirelo_plugin.h"

#include <flutter/event_stream_handler_functions.h>
#include <flutter/method_channel.h>
#include <flutter/standard_method_codec.h>

#include <exception>

#include "engine/tunnel_controller.h"
#include "plugin/log_message.h"
#include "plugin/status_event.h"
#include "plugin/teardown.h"
#include "plugin/ui_messages.h"

namespace tavrel {

namespace {

using flutter::EncodableValue;

constexpr char kMethodChannel[] = "mirelo";
constexpr char kStatusChannel[] = "mirelo/status";
constexpr char kUiCallbackMessage[] = "MIRELO_INVOKE_UI_CALLBACK";

// What the registrar owns: dropping it shuts the plugin down; workers may keep the object a while.
class PluginOwner : public flutter::Plugin {
 public:
  explicit PluginOwner(std::shared_ptr<MireloPlugin> plugin) : plugin_(std::move(plugin)) {}
  ~PluginOwner() override { plugin_->Shutdown(); }

 private:
  std::shared_ptr<MireloPlugin> plugin_;
};

}  // namespace

void MireloPlugin::RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar) {
  registrar->AddPlugin(std::make_unique<PluginOwner>(Create(registrar)));
}

std::shared_ptr<MireloPlugin> MireloPlugin::Create(flutter::PluginRegistrarWindows* registrar) {
  auto plugin = std::make_shared<MireloPlugin>(registrar);
  // The engine's thread may report an end after the plugin is gone; a weak reference sees that.
  std::weak_ptr<MireloPlugin> weak = plugin;
  TunnelController::Instance().SetUnexpectedExitCallback([weak] {
    if (auto self = weak.lock()) self->OnVpnUnexpectedExit();
  });
  LogMessage("Plugin initialized");
  return plugin;
}

MireloPlugin::MireloPlugin(flutter::PluginRegistrarWindows* registrar)
    : registrar_(registrar), platform_thread_(std::this_thread::get_id()) {
  SetUpChannels();
  if (registrar_) SetUpWindowMessage();
}

MireloPlugin::~MireloPlugin() {
  // Shutdown let the polling thread go; one started later by a late worker is refused.
  if (status_timer_.joinable()) status_timer_.detach();
}

void MireloPlugin::SetUpChannels() {
  auto* messenger = registrar_->messenger();
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  flutter::MethodChannel<EncodableValue> channel(messenger, kMethodChannel, &codec);
  // The handler is registered on the messenger under the channel name, so this local channel
  // object may go out of scope. Shutdown clears the handler the same way, by building another
  // channel with this name.
  channel.SetMethodCallHandler([this](const auto& call, auto result) { HandleMethodCall(call, std::move(result)); });
  // The event channel is kept as a member so that Shutdown can remove its stream handler later.
  event_channel_ = std::make_unique<flutter::EventChannel<EncodableValue>>(messenger, kStatusChannel, &codec);
  event_channel_->SetStreamHandler(std::make_unique<flutter::StreamHandlerFunctions<EncodableValue>>(
      [this](const EncodableValue*, std::unique_ptr<flutter::EventSink<EncodableValue>>&& events) {
        // Ownership of the sink passes to OnStatusListen, which stores it under sink_mutex_.
        return OnStatusListen(std::move(events));
      },
      [this](const EncodableValue*) { return OnStatusCancel(); }));
}

void MireloPlugin::SetUpWindowMessage() {
  flutter::FlutterView* view = registrar_->GetView();
  if (!view) {
    LogMessage("Warning: GetView returned null");
  } else {
    main_window_ = view->GetNativeWindow();
    if (!main_window_)
      LogMessage("Warning: GetNativeWindow returned null");
    else
      LogMessage("Main window handle obtained: " + std::to_string(reinterpret_cast<uintptr_t>(main_window_)));
  }
  // A zero ID marks a failed registration. RunOnUIThread then stops posting and runs each task on
  // the thread that calls it.
  ui_callback_message_ = RegisterUiMessage(kUiCallbackMessage);
  if (ui_callback_message_ == 0)
    LogMessage("Error: Failed to register window message");
  else
    LogMessage("Window message ID registered: " + std::to_string(ui_callback_message_));
  // Id 0 is treated as "no delegate", and Shutdown unregisters only a nonzero id.
  window_proc_delegate_id_ = registrar_->RegisterTopLevelWindowProcDelegate(
      [this](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        return UiCallbackWindowProc(hwnd, message, wparam, lparam);
      });
  LogMessage(window_proc_delegate_id_ != 0 ? "Window proc delegate registered successfully"
                                           : "Warning: Failed to register window proc delegate");
}

void MireloPlugin::Shutdown() {
  {
    // From here on no reply or event goes out and no polling thread starts; a late start undoes
    // its session as one superseded by a stop.
    std::lock_guard<std::mutex> lock(timer_mutex_);
    // The flag is set under timer_mutex_, the same lock that guards the polling thread and its
    // start. This orders the flag against any start that holds that lock.
    shut_down_ = true;
  }
  // Any SessionCall taken before this bump now carries an old generation. StartWorker then stops
  // the session it has just started, and EndedSessionWorker does nothing.
  ++connect_generation_;
  StopStatusTimer();
  TunnelController::Instance().Stop();
  // The session is stopped: a later end of it has nobody to tell.
  TunnelController::Instance().SetUnexpectedExitCallback(nullptr);
  if (registrar_ && window_proc_delegate_id_ != 0) {
    registrar_->UnregisterTopLevelWindowProcDelegate(window_proc_delegate_id_);
    window_proc_delegate_id_ = 0;
  }
  if (registrar_) {
    // This builds a second channel object on the same name and codec. Setting a null handler on it
    // removes the handler that SetUpChannels installed.
    flutter::MethodChannel<EncodableValue> channel(registrar_->messenger(), kMethodChannel,
                                                   &flutter::StandardMethodCodec::GetInstance());
    channel.SetMethodCallHandler(nullptr);
  }
  if (event_channel_) event_channel_->SetStreamHandler(nullptr);
  {
    std::lock_guard<std::mutex> lock(sink_mutex_);
    // With the sink gone, later status sends find no listener.
    status_sink_.reset();
  }
  {
    std::lock_guard<std::mutex> lock(ui_tasks_mutex_);
    // Queued tasks are discarded without running, so the replies they capture are never sent.
    pending_ui_tasks_.clear();
  }
  plugin::TearDownBeforeUnload();
}

std::unique_ptr<flutter::StreamHandlerError<EncodableValue>> MireloPlugin::OnStatusListen(
    std::unique_ptr<flutter::EventSink<EncodableValue>>&& events) {
  LogMessage("EventChannel listener connected");
  {
    std::lock_guard<std::mutex> lock(sink_mutex_);
    status_sink_ = std::move(events);
  }
  // The state is DISCONNECTED unless a session is active. An active session reports CONNECTED once
  // the tunnel is ready, and CONNECTING until then. The state is sent at once, so a new listener
  // does not wait for a polling tick.
  std::string state = kStateDisconnected;
  if (session_active_) state = TunnelController::Instance().IsTunnelReady() ? kStateConnected : kStateConnecting;
  LogMessage("Sending initial " + state + " status");
  SendStatusNow(ZeroStatusEvent(state));
  return nullptr;
}

std::unique_ptr<flutter::StreamHandlerError<EncodableValue>> MireloPlugin::OnStatusCancel() {
  LogMessage("EventChannel listener disconnected");
  std::lock_guard<std::mutex> lock(sink_mutex_);
  status_sink_.reset();
  return nullptr;
}

void MireloPlugin::RunOnUIThread(Task task) {
  // Setting t to null after it runs releases its captures, such as a shared Result, right away
  // rather than when the caller's copy is destroyed.
  auto run = [](Task& t, const char* what_prefix, const char* unknown) {
    try {
      t();
    } catch (const std::exception& e) {
      LogMessage(what_prefix + std::string(e.what()));
    } catch (...) {
      LogMessage(unknown);
    }
    t = nullptr;
  };
  // This check comes first, so after Shutdown even a call on the platform thread runs nothing.
  if (shut_down_) return;  // the engine is gone: the reply or event is dropped
  if (std::this_thread::get_id() == platform_thread_) {
    run(task, "RunOnUIThread callback exception: ", "RunOnUIThread callback unknown exception");
    return;
  }
  // With no window or no message ID there is nothing to post to. The task then runs on the
  // worker's own thread, not the platform thread.
  if (!main_window_ || ui_callback_message_ == 0) {
    LogMessage("RunOnUIThread: no window to post to, running the task on the calling thread");
    run(task, "RunOnUIThread callback exception: ", "RunOnUIThread callback unknown exception");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(ui_tasks_mutex_);
    // Several tasks can share one message, because the window proc takes the whole queue each time
    // it is called.
    pending_ui_tasks_.push_back(std::move(task));
  }
  // A failed post leaves the task for the next message that gets through.
  if (!PostUiMessage(main_window_, ui_callback_message_)) LogMessage("RunOnUIThread: PostMessage failed");
}

std::optional<LRESULT> MireloPlugin::UiCallbackWindowProc(HWND, UINT message, WPARAM, LPARAM) {
  // Any other message returns nullopt and goes on to the next handler. The zero check keeps an
  // unregistered ID from matching message 0.
  if (message != ui_callback_message_ || ui_callback_message_ == 0) return std::nullopt;
  std::vector<Task> tasks;
  {
    std::lock_guard<std::mutex> lock(ui_tasks_mutex_);
    // The queue is swapped out and the lock released before any task runs. Tasks queued meanwhile
    // wait for their own posted message.
    tasks.swap(pending_ui_tasks_);
  }
  LogMessage("Window proc delegate called for message " + std::to_string(message) + ", executing " +
             std::to_string(tasks.size()) + " tasks");
  for (auto& task : tasks) {
    // If Shutdown happens partway through a batch, the remaining tasks are dropped unrun.
    if (shut_down_) break;
    try {
      task();
    } catch (const std::exception& e) {
      LogMessage(std::string("Exception in UI callback: ") + e.what());
    } catch (...) {
      LogMessage("Unknown exception in UI callback");
    }
  }
  // Returning 0 marks the message as handled by this delegate.
  return 0;
}

}  // namespace tavrel
