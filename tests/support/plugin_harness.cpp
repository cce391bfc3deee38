/*
 * Hosts the plugin on its own platform thread, which owns a top-level window, a child view window
 * and the engine. Test threads reach that thread by queueing a closure in Impl::tasks and posting
 * a registered message; the window procedure pops one task per message. Method calls are encoded
 * with the standard codec and sent to the plugin from there. Replies and "mirelo/status" events
 * come back through callbacks that lock Impl::mutex, store the result and notify the condition
 * variable that Wait and WaitForEvent block on. Destruction shuts the engine down, posts a quit
 * and joins the thread.
 */
#include "tests/support/plugin_harness.h"

#include <flutter/method_call.h>
#include <flutter/method_result_functions.h>
#include <flutter/standard_method_codec.h>

#include <deque>
#include <future>

#include "flutter/engine/engine.h"
#include "os/window_messages.h"
#include "tavrel_windows_plugin/mirelo_plugin_c_api.h"
#include "tests/support/test_machine.h"

namespace tavrel::test {

namespace {

using flutter::EncodableValue;
// Registered by name, so the window procedure can tell task messages from every other message.
constexpr char kRunMessageName[] = "TAVREL_TEST_RUN_ON_PLATFORM";

}  // namespace

// The mutex guards events, tasks, quit and the reply objects, which both test threads and the
// platform thread touch; the engine and the windows are created and released on the platform
// thread.
struct PluginHarness::Impl {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<std::string>> events;
  std::deque<std::function<void()>> tasks;
  std::unique_ptr<flutter_engine::Engine> engine;
  std::unique_ptr<os::MessageWindow> window;
  std::unique_ptr<os::MessageWindow> view;
  uint32_t run_message = 0;
  os::WindowHandle window_handle = 0;
  bool quit = false;
  bool destroyed = false;
  std::thread platform;

  // Expects a success envelope whose value is a list. Each string item is kept, any other item
  // becomes "?", and a value that is not a list still records an empty event.
  void Record(const uint8_t* data, size_t size) {
    const auto& codec = flutter::StandardMethodCodec::GetInstance();
    std::vector<std::string> texts;
    flutter::MethodResultFunctions<EncodableValue> result(
        [&](const EncodableValue* v) {
          if (const auto* list = v ? std::get_if<flutter::EncodableList>(v) : nullptr)
            for (const auto& item : *list) {
              const auto* s = std::get_if<std::string>(&item);
              texts.push_back(s ? *s : "?");
            }
        },
        nullptr, nullptr);
    codec.DecodeAndProcessResponseEnvelope(data, size, &result);
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(texts);
    changed.notify_all();
  }

  void RunPlatform(std::promise<void>* ready) {
    run_message = os::RegisterWindowMessageName(kRunMessageName);
    window = os::MessageWindow::Create("tavrel test application", [this](os::WindowHandle hwnd, uint32_t message,
                                                                   uintptr_t wparam, intptr_t lparam) {
      // Each run message takes exactly one task from the front, so tasks run in the order they
      // were posted. The task runs outside the lock, because Record and the reply callbacks take
      // the same mutex.
      if (message == run_message) {
        std::function<void()> task;
        {
          std::lock_guard<std::mutex> lock(mutex);
          task = std::move(tasks.front());
          tasks.pop_front();
        }
        task();
        return std::optional<intptr_t>(0);
      }
      // Before the engine exists, or after it is reset, the message gets the default handling (an
      // empty optional).
      if (!engine) return std::optional<intptr_t>();
      return engine->HandleTopLevelWindowProc(reinterpret_cast<HWND>(hwnd), message, wparam, lparam);
    });
    window_handle = window->handle();
    // The view is a child of the top-level window, as in the application.
    view = os::MessageWindow::Create("tavrel test flutter view", [](os::WindowHandle, uint32_t, uintptr_t, intptr_t) {
      return std::optional<intptr_t>();
    }, window_handle);
    engine = std::make_unique<flutter_engine::Engine>(reinterpret_cast<HWND>(view->handle()));
    // Events on "mirelo/status" are decoded and stored by Record.
    engine->SetAppHandler("mirelo/status", [this](const uint8_t* data, size_t size) { Record(data, size); });
    MireloPluginRegisterWithRegistrar(engine->registrar());
    // Signalled only once the plugin is registered, so the constructor returns with an engine that
    // can take calls.
    ready->set_value();
    os::RunMessageLoop();
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Set under the lock once the loop has ended, so later OnPlatformThread calls return at once
      // instead of posting to a window that is being torn down.
      quit = true;
    }
    if (engine) engine->Shutdown();
    engine.reset();
    // The child view is released before its parent window.
    view.reset();
    window.reset();
  }
};

PluginHarness::PluginHarness() : impl_(std::make_unique<Impl>()) {
  std::promise<void> ready;
  auto started = ready.get_future();
  // ready lives on the constructor's stack; the wait below keeps it alive until set_value runs.
  impl_->platform = std::thread([this, &ready] { impl_->RunPlatform(&ready); });
  started.wait();
}

PluginHarness::~PluginHarness() {
  DestroyPlugin();
  // Queued as a task, so PostQuitMessage runs on the platform thread and ends that thread's loop.
  OnPlatformThread([] { os::PostQuitMessage(0); });
  impl_->platform.join();
}

void PluginHarness::OnPlatformThread(const std::function<void()>& f) {
  std::promise<void> done;
  auto finished = done.get_future();
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Once the loop has quit, f is skipped without notice.
    if (impl_->quit) return;
    // Captures f and done by reference; they stay alive because this call waits on finished before
    // returning.
    impl_->tasks.push_back([&] {
      f();
      done.set_value();
    });
  }
  if (!os::PostWindowMessage(impl_->window_handle, impl_->run_message, 0, 0)) return;
  finished.wait();
}

std::shared_ptr<MethodReply> PluginHarness::Call(const std::string& method, std::optional<EncodableValue> arguments) {
  auto reply = std::make_shared<MethodReply>();
  OnPlatformThread([&] {
    const auto& codec = flutter::StandardMethodCodec::GetInstance();
    auto args = arguments ? std::make_unique<EncodableValue>(*arguments) : nullptr;
    const auto message = codec.EncodeMethodCall(flutter::MethodCall<EncodableValue>(method, std::move(args)));
    // "listen" and "cancel" go to the event channel; every other method goes to "mirelo".
    const std::string channel = method == "listen" || method == "cancel" ? "mirelo/status" : "mirelo";
    Impl* impl = impl_.get();
    // Captures the raw Impl and the shared reply rather than this frame's locals, because the
    // callback may run after Call has returned.
    impl_->engine->SendToPlugin(channel, *message, [impl, reply](const uint8_t* data, size_t size) {
      const auto& c = flutter::StandardMethodCodec::GetInstance();
      MethodReply got;
      got.arrived = true;
      flutter::MethodResultFunctions<EncodableValue> result(
          [&](const EncodableValue* v) {
            got.kind = "success";
            if (v) got.value = *v;
          },
          [&](const std::string& code, const std::string& text, const EncodableValue*) {
            got.kind = "error";
            got.code = code;
            got.message = text;
          },
          [&] { got.kind = "notImplemented"; });
      // An empty response is taken as not implemented, which is how the standard codec treats an
      // unhandled message.
      if (size == 0)
        got.kind = "notImplemented";
      else
        c.DecodeAndProcessResponseEnvelope(data, size, &result);
      // The whole reply, arrived included, is assigned under the lock, so Wait never sees a
      // half-filled reply.
      std::lock_guard<std::mutex> lock(impl->mutex);
      *reply = got;
      impl->changed.notify_all();
    });
  });
  return reply;
}

bool PluginHarness::Wait(const std::shared_ptr<MethodReply>& reply, std::chrono::seconds limit) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // Returns false if limit passes with no reply.
  return impl_->changed.wait_for(lock, limit, [&] { return reply->arrived; });
}

std::shared_ptr<MethodReply> PluginHarness::CallAndWait(const std::string& method,
                                                        std::optional<EncodableValue> arguments) {
  auto reply = Call(method, std::move(arguments));
  // The result of Wait is ignored; on a timeout the returned copy has arrived false.
  Wait(reply);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // The copy is taken under the lock, so the caller's object does not change if a late reply
  // arrives.
  return std::make_shared<MethodReply>(*reply);
}

std::shared_ptr<MethodReply> PluginHarness::Listen() { return CallAndWait("listen"); }
std::shared_ptr<MethodReply> PluginHarness::Cancel() { return CallAndWait("cancel"); }

std::vector<std::vector<std::string>> PluginHarness::Events() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->events;
}

std::vector<std::string> PluginHarness::States() const {
  std::vector<std::string> states;
  // An empty event gives an empty state.
  for (const auto& e : Events()) states.push_back(e.empty() ? "" : e.back());
  return states;
}

bool PluginHarness::WaitForEvent(const std::function<bool(const std::vector<std::string>&)>& f,
                                 std::chrono::seconds limit) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // Checks every event so far, not only new ones, so an event that arrived before the call
  // satisfies f at once.
  return impl_->changed.wait_for(lock, limit, [&] {
    for (const auto& e : impl_->events)
      if (f(e)) return true;
    return false;
  });
}

std::chrono::milliseconds PluginHarness::DestroyPlugin() {
  const auto start = std::chrono::steady_clock::now();
  OnPlatformThread([this] {
    // destroyed makes repeated calls, including the one from the destructor, shut the engine down
    // at most once.
    if (impl_->destroyed) return;
    impl_->destroyed = true;
    impl_->engine->Shutdown();
  });
  // The time includes queueing on the platform thread as well as the shutdown, and is near zero
  // when the loop has already quit.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

size_t PluginHarness::RefusedMessages() const {
  // Gives zero once the platform thread has reset the engine.
  return impl_->engine ? impl_->engine->RefusedMessages() : 0;
}

bool PluginHarness::LoopQuit() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->quit;
}

}  // namespace tavrel::test
