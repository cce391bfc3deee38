/*
 * Implements the registrar side. This covers a messenger that forwards sends and handler
 * registrations to the engine's function table, the one-shot reply bookkeeping behind method
 * results, registrar and plugin lifetimes, and Windows window-procedure delegates. Incoming
 * messages reach a static trampoline whose user data is a heap Entry holding the handler and the
 * registrar ref needed to send the response. Registrars live in the process-wide manager's map and
 * are erased when the engine reports the handle destroyed; this destroys the plugins before the
 * messenger. The static callbacks catch exceptions from handlers and delegates, so these are
 * logged instead of unwinding into the engine.
 */
#include "flutter/plugin_registrar.h"

#include <tavrel_engine_api.h>

#include <iostream>
#include <map>
#include <string>

#include "flutter/engine_method_result.h"
#include "flutter/plugin_registrar_windows.h"

namespace flutter {
namespace {

// The messenger over the engine's table. Handlers live here, so the callbacks the engine holds point
// at them for as long as they are set.
class BinaryMessengerImpl : public BinaryMessenger {
 public:
  explicit BinaryMessengerImpl(FlutterDesktopPluginRegistrarRef engine) : engine_(engine) {}
  // Clears the engine's registration for each channel still handled, because the Entry pointers
  // the engine holds are freed with handlers_.
  ~BinaryMessengerImpl() override {
    for (const auto& [channel, handler] : handlers_) {
      engine_->set_message_handler(engine_->engine, channel.c_str(), nullptr, nullptr);
    }
  }

  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            BinaryReply reply) const override {
    if (!reply) {
      engine_->send(engine_->engine, channel.c_str(), message, message_size, nullptr, nullptr);
      return;
    }
    // The reply is moved to the heap so the engine can carry it as user data; OnReply takes
    // ownership back and frees it after its one call.
    auto* held = new BinaryReply(std::move(reply));
    // On a failed send the held reply is freed here; otherwise OnReply owns it.
    if (!engine_->send(engine_->engine, channel.c_str(), message, message_size, &OnReply, held)) delete held;
  }

  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
    if (!handler) {
      engine_->set_message_handler(engine_->engine, channel.c_str(), nullptr, nullptr);
      handlers_.erase(channel);
      return;
    }
    auto entry = std::make_unique<Entry>(Entry{engine_, std::move(handler)});
    // The engine is pointed at the new Entry first, and the assignment below then frees any
    // previous Entry for this channel, so the engine never holds a freed one.
    engine_->set_message_handler(engine_->engine, channel.c_str(), &OnMessage, entry.get());
    handlers_[channel] = std::move(entry);
  }

 private:
  struct Entry {
    FlutterDesktopPluginRegistrarRef engine;
    BinaryMessageHandler handler;
  };

  static void OnReply(void* user_data, const uint8_t* reply, size_t reply_size) {
    // Ownership is taken before the call, so the reply is freed even when it throws.
    std::unique_ptr<BinaryReply> held(static_cast<BinaryReply*>(user_data));
    try {
      (*held)(reply, reply_size);
    } catch (const std::exception& e) {
      std::cerr << "Reply handler failed: " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "Reply handler failed" << std::endl;
    }
  }

  static void OnMessage(void* user_data, const uint8_t* message, size_t message_size, uint64_t response_id) {
    auto* entry = static_cast<Entry*>(user_data);
    FlutterDesktopPluginRegistrarRef engine = entry->engine;
    // The reply captures the registrar ref and the response id by value, so it can answer after
    // OnMessage has returned.
    BinaryReply reply = [engine, response_id](const uint8_t* data, size_t data_size) {
      engine->send_response(engine->engine, response_id, data, data_size);
    };
    // Nothing may unwind into the engine.
    try {
      entry->handler(message, message_size, std::move(reply));
    } catch (const std::exception& e) {
      std::cerr << "Message handler failed: " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "Message handler failed" << std::endl;
    }
  }

  FlutterDesktopPluginRegistrarRef engine_;
  std::map<std::string, std::unique_ptr<Entry>> handlers_;
};

}  // namespace

namespace internal {

ReplyManager::ReplyManager(BinaryReply reply_handler) : reply_handler_(std::move(reply_handler)) {}

ReplyManager::~ReplyManager() {
  // A handler still present here means no Success, Error or NotImplemented ever reached this
  // reply.
  if (reply_handler_) {
    std::cerr << "Warning: Failed to respond to a message. This is a memory leak." << std::endl;
  }
}

void ReplyManager::SendResponseData(const std::vector<uint8_t>* data) {
  if (!reply_handler_) {
    std::cerr << "Error: Only one of Success, Error, or NotImplemented can be called, and it can be called "
                 "exactly once. Ignoring duplicate result."
              << std::endl;
    return;
  }
  // An absent or empty payload is sent as a null pointer with size 0.
  const uint8_t* message = data && !data->empty() ? data->data() : nullptr;
  const size_t message_size = data ? data->size() : 0;
  // The handler is moved out and cleared before it runs, so a second response, even one made from
  // inside the reply, takes the duplicate branch above.
  BinaryReply reply = std::move(reply_handler_);
  reply_handler_ = nullptr;
  reply(message, message_size);
}

}  // namespace internal

PluginRegistrar::PluginRegistrar(FlutterDesktopPluginRegistrarRef registrar)
    : registrar_(registrar), messenger_(std::make_unique<BinaryMessengerImpl>(registrar)) {}

PluginRegistrar::~PluginRegistrar() {
  // Plugins go before the messenger their channels use.
  ClearPlugins();
}

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) { plugins_.insert(std::move(plugin)); }

void PluginRegistrar::ClearPlugins() { plugins_.clear(); }

PluginRegistrarManager::PluginRegistrarManager() = default;

PluginRegistrarManager* PluginRegistrarManager::GetInstance() {
  static PluginRegistrarManager instance;
  return &instance;
}

void PluginRegistrarManager::SetDestructionHandler(FlutterDesktopPluginRegistrarRef registrar_ref) {
  registrar_ref->set_destruction_handler(registrar_ref->engine, &OnRegistrarDestroyed);
}

void PluginRegistrarManager::OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar) {
  try {
    // Erasing the registrar destroys it and its plugins; an exception from a plugin's destructor
    // is caught here instead of reaching the engine.
    GetInstance()->registrars_.erase(registrar);
  } catch (...) {
    std::cerr << "A plugin failed while the engine destroyed it" << std::endl;
  }
}

HWND FlutterView::GetNativeWindow() { return view_ ? view_->hwnd : nullptr; }

PluginRegistrarWindows::PluginRegistrarWindows(FlutterDesktopPluginRegistrarRef core_registrar)
    : PluginRegistrar(core_registrar) {
  // The view is optional; without one, view_ stays null and GetView returns null.
  FlutterDesktopViewRef view = core_registrar->get_view(core_registrar->engine);
  if (view) view_ = std::make_unique<FlutterView>(view);
}

PluginRegistrarWindows::~PluginRegistrarWindows() {
  // Plugins unregister their delegates as they go, so they go while the delegate table is intact.
  ClearPlugins();
  // The engine callback is removed only if delegates remain, because it is registered when the
  // table goes from empty to non-empty and removed when it empties.
  if (!window_proc_delegates_.empty()) registrar()->unregister_window_proc(registrar()->engine, &OnTopLevelWindowProc);
}

int PluginRegistrarWindows::RegisterTopLevelWindowProcDelegate(WindowProcDelegate delegate) {
  // Registers the static procedure with the engine only for the first delegate; later delegates
  // just join the map.
  if (window_proc_delegates_.empty()) {
    registrar()->register_window_proc(registrar()->engine, &OnTopLevelWindowProc, this);
  }
  // Ids only grow and are never reused, so a stale id erases nothing. For example, after ids 1 and
  // 2 are registered and 1 is removed, the next delegate gets 3.
  const int id = next_window_proc_delegate_id_++;
  window_proc_delegates_.emplace(id, std::move(delegate));
  return id;
}

void PluginRegistrarWindows::UnregisterTopLevelWindowProcDelegate(int proc_id) {
  window_proc_delegates_.erase(proc_id);
  // When the last delegate leaves, the engine callback is removed, matching the registration made
  // for the first.
  if (window_proc_delegates_.empty()) registrar()->unregister_window_proc(registrar()->engine, &OnTopLevelWindowProc);
}

bool PluginRegistrarWindows::OnTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                                  void* registrar, LRESULT* result) {
  auto* self = static_cast<PluginRegistrarWindows*>(registrar);
  // A delegate may unregister itself while it runs: walk a copy.
  const std::map<int, WindowProcDelegate> delegates = self->window_proc_delegates_;
  // Delegates run in ascending id order, which is registration order. The first one to return a
  // value sets *result and ends the walk, and one that throws is logged and skipped.
  for (const auto& [id, delegate] : delegates) {
    try {
      std::optional<LRESULT> handled = delegate(hwnd, message, wparam, lparam);
      if (handled) {
        *result = *handled;
        return true;
      }
    } catch (...) {
      std::cerr << "A window procedure delegate failed" << std::endl;
    }
  }
  return false;
}

}  // namespace flutter
