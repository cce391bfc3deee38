/*
 * Implements the host engine. The registrar's function table points at static trampolines that
 * cast the engine pointer back to this Engine, so each plugin call lands on the engine that
 * created the registrar. Plugin messages go to application handlers and are answered at once.
 * Messages to the plugin get a response id, and their reply waits in pending_ until the plugin
 * answers through SendResponse. Shutdown tears everything down once, and refused_ is atomic
 * because Admit counts refusals on whichever thread calls.
 */
#include "flutter/engine/engine.h"

#include <algorithm>
#include <iostream>

namespace tavrel::flutter_engine {

// The table's order must match the struct's function pointers field by field.
Engine::Engine(HWND window, RefusalLog log)
    : platform_thread_(std::this_thread::get_id()),
      log_(std::move(log)),
      view_{window},
      registrar_{this,          &Send,        &SetMessageHandler,  &SendResponse,
                 &GetView,      &RegisterWindowProc, &UnregisterWindowProc, &SetDestructionHandler} {}

Engine::~Engine() { Shutdown(); }

bool Engine::Admit(const char* what, const char* channel) {
  if (OnPlatformThread()) return true;
  ++refused_;
  const std::string line = std::string("Refused ") + what + " on channel " + (channel ? channel : "?") +
                           ": channel messages must be sent on the platform thread";
  // The log may throw, but no exception may reach the C caller of the table's functions, so any
  // exception is swallowed here.
  try {
    if (log_) {
      log_(line);
    } else {
      std::cerr << line << std::endl;
    }
  } catch (...) {
  }
  return false;
}

void Engine::SendToPlugin(const std::string& channel, const std::vector<uint8_t>& message, Reply reply) {
  const auto handler = plugin_handlers_.find(channel);
  // An unknown channel, or any message after shutdown, is answered at once with an empty reply,
  // which means "not implemented".
  if (shut_down_ || handler == plugin_handlers_.end()) {
    if (reply) reply(nullptr, 0);
    return;
  }
  // Each message takes a new id even when no reply is wanted, so ids stay unique; SendResponse for
  // an id with no pending entry just returns true.
  const uint64_t id = next_response_id_++;
  if (reply) pending_.emplace(id, std::move(reply));
  const auto [callback, user_data] = handler->second;
  callback(user_data, message.empty() ? nullptr : message.data(), message.size(), id);
}

void Engine::SetAppHandler(const std::string& channel, AppHandler handler) {
  if (handler) {
    app_handlers_[channel] = std::move(handler);
  } else {
    app_handlers_.erase(channel);
  }
}

std::optional<LRESULT> Engine::HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // A delegate may register or unregister while it runs: walk a copy.
  const auto procs = window_procs_;
  for (const auto& [callback, user_data] : procs) {
    LRESULT result = 0;
    if (callback(hwnd, message, wparam, lparam, user_data, &result)) return result;
  }
  return std::nullopt;
}

void Engine::Shutdown() {
  if (shut_down_) return;
  // Set before the destruction handler runs, so messages sent to the plugin during teardown get
  // the empty reply and a nested Shutdown returns at once.
  shut_down_ = true;
  if (destruction_handler_) {
    // Cleared before the call, so the handler runs at most once.
    TavrelRegistrarDestroyed handler = std::exchange(destruction_handler_, nullptr);
    handler(&registrar_);
  }
  // Replies still pending are destroyed without ever being called.
  pending_.clear();
  plugin_handlers_.clear();
  window_procs_.clear();
}

bool Engine::Send(void* engine, const char* channel, const uint8_t* message, size_t message_size,
                  TavrelReplyCallback reply, void* reply_user_data) {
  auto* self = static_cast<Engine*>(engine);
  if (!self->Admit("a message", channel)) return false;
  try {
    const auto handler = self->app_handlers_.find(channel);
    if (handler != self->app_handlers_.end()) handler->second(message, message_size);
  } catch (const std::exception& e) {
    std::cerr << "The application's handler for " << channel << " failed: " << e.what() << std::endl;
  }
  // The application side never answers a plugin's message with data.
  if (reply) reply(reply_user_data, nullptr, 0);
  return true;
}

void Engine::SetMessageHandler(void* engine, const char* channel, TavrelMessageCallback callback, void* user_data) {
  auto* self = static_cast<Engine*>(engine);
  if (callback) {
    self->plugin_handlers_[channel] = {callback, user_data};
  } else {
    self->plugin_handlers_.erase(channel);
  }
}

bool Engine::SendResponse(void* engine, uint64_t response_id, const uint8_t* data, size_t data_size) {
  auto* self = static_cast<Engine*>(engine);
  if (!self->Admit("a reply", nullptr)) return false;
  const auto pending = self->pending_.find(response_id);
  if (pending == self->pending_.end()) return true;  // no reply wanted, or dropped at shutdown
  // Moved out and erased before the call, so a reply that sends again can neither find nor reuse
  // this entry.
  Reply reply = std::move(pending->second);
  self->pending_.erase(pending);
  try {
    reply(data, data_size);
  } catch (const std::exception& e) {
    std::cerr << "The application's reply handler failed: " << e.what() << std::endl;
  }
  return true;
}

FlutterDesktopViewRef Engine::GetView(void* engine) {
  auto* self = static_cast<Engine*>(engine);
  // A null window gives plugins a null view rather than a view without a window.
  return self->view_.hwnd ? &self->view_ : nullptr;
}

void Engine::RegisterWindowProc(void* engine, TavrelWindowProcCallback callback, void* user_data) {
  static_cast<Engine*>(engine)->window_procs_.emplace_back(callback, user_data);
}

void Engine::UnregisterWindowProc(void* engine, TavrelWindowProcCallback callback) {
  auto& procs = static_cast<Engine*>(engine)->window_procs_;
  // Removes every delegate with that callback, whatever its user data.
  std::erase_if(procs, [callback](const auto& proc) { return proc.first == callback; });
}

void Engine::SetDestructionHandler(void* engine, TavrelRegistrarDestroyed handler) {
  static_cast<Engine*>(engine)->destruction_handler_ = handler;
}

}  // namespace tavrel::flutter_engine
