// A small plugin for tavrel-flutter-host's tests, written as a plugin is written against the wrapper:
// it echoes calls, answers from a worker thread through a registered window message, sends status
// events, tries once to send from the worker directly, which the engine must refuse, leaves a call
// unanswered, and ends the platform thread's loop.
#include <flutter/event_channel.h>
#include <flutter/event_stream_handler_functions.h>
#include <flutter/method_channel.h>
#include <flutter/plugin_registrar_windows.h>
#include <flutter/standard_method_codec.h>
#include <flutter_export.h>

#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "os/window_messages.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableValue;

EncodableValue Status(const char* state) { return EncodableValue(EncodableList{"0", "0", "0", "0", "0", state}); }

class TestPlugin : public flutter::Plugin {
 public:
  explicit TestPlugin(flutter::PluginRegistrarWindows* registrar) : registrar_(registrar) {
    flutter::MethodChannel<> channel(registrar->messenger(), "mirelo", &flutter::StandardMethodCodec::GetInstance());
    channel.SetMethodCallHandler(
        [this](const flutter::MethodCall<>& call, std::unique_ptr<flutter::MethodResult<>> result) {
          HandleMethodCall(call, std::move(result));
        });
    events_ = std::make_unique<flutter::EventChannel<>>(registrar->messenger(), "mirelo/status",
                                                        &flutter::StandardMethodCodec::GetInstance());
    events_->SetStreamHandler(std::make_unique<flutter::StreamHandlerFunctions<>>(
        [this](const EncodableValue*, std::unique_ptr<flutter::EventSink<>>&& sink)
            -> std::unique_ptr<flutter::StreamHandlerError<>> {
          sink_ = std::move(sink);
          sink_->Success(Status("DISCONNECTED"));
          return nullptr;
        },
        [this](const EncodableValue*) -> std::unique_ptr<flutter::StreamHandlerError<>> {
          sink_.reset();
          return nullptr;
        }));
    // The delegates see the top-level window's messages, not the view's.
    if (flutter::FlutterView* view = registrar->GetView()) {
      window_ = tavrel::os::RootWindow(reinterpret_cast<intptr_t>(view->GetNativeWindow()));
    }
    ui_message_ = tavrel::os::RegisterWindowMessageName("TAVREL_TEST_PLUGIN_UI");
    delegate_id_ = registrar->RegisterTopLevelWindowProcDelegate(
        [this](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
          if (message != ui_message_) return std::nullopt;
          RunQueuedTasks();
          return 0;
        });
  }

  ~TestPlugin() override {
    for (std::thread& worker : workers_) worker.join();
    registrar_->UnregisterTopLevelWindowProcDelegate(delegate_id_);
    std::cerr << "test plugin destroyed" << std::endl;
  }

 private:
  void HandleMethodCall(const flutter::MethodCall<>& call, std::unique_ptr<flutter::MethodResult<>> result) {
    const std::string& name = call.method_name();
    if (name == "echo") {
      result->Success(*call.arguments());
    } else if (name == "fail") {
      result->Error("TEST_FAILED", "the test asked for an error");
    } else if (name == "event") {
      if (sink_) sink_->Success(Status("CONNECTED"));
      result->Success(EncodableValue(true));
    } else if (name == "later" || name == "direct") {
      // The worker owns the result; the reply itself runs on the platform thread.
      std::shared_ptr<flutter::MethodResult<>> shared(std::move(result));
      const bool direct = name == "direct";
      workers_.emplace_back([this, shared, direct] {
        if (direct) {
          // Refused by the engine: not the platform thread. The result stays open for the real reply.
          if (sink_) sink_->Success(Status("FROM_WORKER"));
        }
        Post([shared, direct] { shared->Success(EncodableValue(direct ? "after refusal" : "from worker")); });
      });
    } else if (name == "never") {
      unanswered_ = std::move(result);
    } else if (name == "quit") {
      // As an elevation restart ends the application: the reply, then the platform thread's quit.
      result->Success(EncodableValue(true));
      tavrel::os::PostQuitMessage(3);
    } else {
      result->NotImplemented();
    }
  }

  void Post(std::function<void()> task) {
    {
      std::lock_guard lock(tasks_mutex_);
      tasks_.push_back(std::move(task));
    }
    tavrel::os::PostWindowMessage(window_, ui_message_, 0, 0);
  }

  void RunQueuedTasks() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(tasks_mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }

  flutter::PluginRegistrarWindows* registrar_;
  std::unique_ptr<flutter::EventChannel<>> events_;
  std::unique_ptr<flutter::EventSink<>> sink_;
  intptr_t window_ = 0;
  uint32_t ui_message_ = 0;
  int delegate_id_ = 0;
  std::mutex tasks_mutex_;
  std::vector<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;
  std::unique_ptr<flutter::MethodResult<>> unanswered_;
};

}  // namespace

extern "C" FLUTTER_EXPORT void MireloPluginRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar) {
  auto* windows_registrar =
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(registrar);
  windows_registrar->AddPlugin(std::make_unique<TestPlugin>(windows_registrar));
}
