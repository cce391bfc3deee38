/*
 * Hosts one plugin library on the calling thread. Run creates a top-level message window and a
 * child view, builds the engine on the view, calls the plugin's registration entry and subscribes
 * to the event channel, then starts an input thread and runs the message loop. The input thread
 * parses lines, queues calls under calls_mutex_ and posts input_message_. On the platform thread,
 * WindowProc drains that queue and sends each call to the plugin; each reply decrements
 * outstanding_calls_ and wakes the reader. When the input ends, the reader waits up to
 * final_wait_seconds for due replies, then posts finish_message_, which shuts the engine down and
 * quits the loop.
 */
#include "tools/flutter_host/host.h"

#include <flutter/method_result_functions.h>
#include <flutter/standard_method_codec.h>

#include <chrono>
#include <istream>
#include <ostream>

#include "os/dynamic_library.h"

namespace tavrel::flutter_host {
namespace {

using RegisterEntry = void (*)(FlutterDesktopPluginRegistrarRef);

const flutter::StandardMethodCodec& Codec() { return flutter::StandardMethodCodec::GetInstance(); }

}  // namespace

Host::~Host() {
  // Destroying a joinable std::thread calls std::terminate, so a reader still blocked in getline
  // is detached instead.
  if (input_thread_.joinable()) input_thread_.detach();  // only when Run found it blocked on input
}

int Host::Run(const HostOptions& options, std::istream& in) {
  options_ = options;
  // A zero id counts as failure in the check below.
  input_message_ = os::RegisterWindowMessageName("TAVREL_FLUTTER_HOST_INPUT");
  finish_message_ = os::RegisterWindowMessageName("TAVREL_FLUTTER_HOST_FINISH");
  window_ = os::MessageWindow::Create(
      "Tavrel Flutter host", [this](os::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
        return WindowProc(window, message, wparam, lparam);
      });
  // The view is a child of the top-level window, as in the application: a message posted to the view
  // itself never reaches the top-level window procedure delegates.
  if (window_) view_ = os::MessageWindow::Create("Tavrel Flutter view", nullptr, window_->handle());
  if (!input_message_ || !finish_message_ || !window_ || !view_) {
    WriteErr("cannot create the host window");
    return 2;
  }
  // The engine draws into the view, and its diagnostic lines go to standard error through
  // WriteErr.
  engine_ = std::make_unique<flutter_engine::Engine>(reinterpret_cast<HWND>(view_->handle()),
                                                     [this](const std::string& line) { WriteErr(line); });
  if (!LoadPlugin()) {
    // No input thread has started yet, so the destructor finds nothing to detach.
    engine_.reset();
    return 2;
  }
  Listen();

  // The handle is copied before the thread starts, so the reader only reads a plain value and
  // never touches window_.
  window_handle_ = window_->handle();
  // The reader holds `in` by reference, so the stream must outlive the thread.
  input_thread_ = std::thread([this, &in] { ReadInput(in); });
  const int loop_code = os::RunMessageLoop();
  engine_->Shutdown();  // when the plugin ended the loop itself
  // input_ended_ is set only after ReadLines returns, so join is prompt. Otherwise the reader may
  // wait in getline indefinitely, so it is left for the destructor to detach, and
  // InputThreadJoined reports false.
  if (input_ended_) {
    input_thread_.join();
  } else {
    input_thread_joined_ = false;
  }
  // Teardown runs from the engine to the view it draws into, then to the view's parent window.
  engine_.reset();
  view_.reset();
  window_.reset();
  if (loop_code != 0) return loop_code;
  // A nonzero loop code wins. A clean quit with replies still due gives 1.
  return replies_left_due_ ? 1 : 0;
}

std::optional<intptr_t> Host::WindowProc(os::WindowHandle window, uint32_t message, uintptr_t wparam,
                                         intptr_t lparam) {
  // The application's top-level window hands every message to the plugins' delegates first.
  if (engine_) {
    // engine_ is null before Run builds it and after it is reset, so messages in those windows
    // skip the delegates.
    if (auto handled = engine_->HandleTopLevelWindowProc(reinterpret_cast<HWND>(window), message,
                                                         static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam))) {
      return *handled;
    }
  }
  if (message == input_message_) {
    // One posted message may drain several calls queued since the last drain.
    DispatchQueuedCalls();
    return 0;
  }
  if (message == finish_message_) {
    Finish();
    return 0;
  }
  return std::nullopt;
}

bool Host::LoadPlugin() {
  std::string error;
  const os::LibraryHandle library = os::LoadLibraryForProcess(options_.plugin, &error);
  if (!library) {
    WriteErr("cannot load the plugin " + options_.plugin.string() + ": " + error);
    return false;
  }
  const auto entry = reinterpret_cast<RegisterEntry>(os::LibrarySymbol(library, options_.entry_point.c_str()));
  if (!entry) {
    WriteErr("the plugin " + options_.plugin.string() + " exports no " + options_.entry_point);
    return false;
  }
  // The plugin registers itself on the engine's registrar, as it would in the application.
  entry(engine_->registrar());
  return true;
}

void Host::Listen() {
  // The plugin's sends on the event channel arrive here. An empty message marks the end of the
  // stream; any other message is a success or error envelope.
  engine_->SetAppHandler(options_.event_channel, [this](const uint8_t* data, size_t size) {
    if (size == 0) {
      WriteOut(EndOfStreamLine());
      return;
    }
    flutter::MethodResultFunctions<> event(
        [this](const flutter::EncodableValue* value) { WriteOut(EventLine(value)); },
        [this](const std::string& code, const std::string& message, const flutter::EncodableValue* details) {
          WriteOut(EventErrorLine(code, message, details));
        },
        nullptr);
    if (!Codec().DecodeAndProcessResponseEnvelope(data, size, &event)) WriteErr("an event that is no envelope");
  });
  const auto listen = Codec().EncodeMethodCall(flutter::MethodCall<>("listen", nullptr));
  // A successful reply to "listen" writes nothing; only an error or a not-implemented reply is
  // reported.
  engine_->SendToPlugin(options_.event_channel, *listen, [this](const uint8_t* data, size_t size) {
    flutter::MethodResultFunctions<> result(
        nullptr,
        [this](const std::string& code, const std::string& message, const flutter::EncodableValue*) {
          WriteErr("listening on " + options_.event_channel + " failed: " + code + " " + message);
        },
        [this] { WriteErr("nothing listens on " + options_.event_channel); });
    Codec().DecodeAndProcessResponseEnvelope(data, size, &result);
  });
}

void Host::ReadInput(std::istream& in) {
  try {
    ReadLines(in);
  } catch (const std::exception& e) {
    WriteErr(std::string("reading the input failed: ") + e.what());
  }
  // The flag is set before the post, so Run sees it once Finish has ended the loop. The post
  // happens even after an exception.
  input_ended_ = true;
  os::PostWindowMessage(window_handle_, finish_message_, 0, 0);
}

void Host::ReadLines(std::istream& in) {
  std::string line;
  // The count includes blank and invalid lines, so diagnostics name the real input line.
  for (size_t number = 1; std::getline(in, line); ++number) {
    InputLine parsed = ParseInputLine(line);
    switch (parsed.kind) {
      case InputLine::Kind::kBlank:
        break;
      case InputLine::Kind::kInvalid:
        WriteErr("line " + std::to_string(number) + " ignored: " + parsed.problem);
        break;
      case InputLine::Kind::kWait:
        // Only the reader sleeps; the platform thread keeps dispatching and writing replies. For
        // example, {"wait": 0.5} delays the next read by 500 ms.
        std::this_thread::sleep_for(std::chrono::duration<double>(parsed.wait_seconds));
        break;
      case InputLine::Kind::kCall: {
        {
          std::lock_guard lock(calls_mutex_);
          queued_calls_.push_back(std::move(parsed));
          // The queue and the count change under one lock, so the final wait cannot miss a call.
          ++outstanding_calls_;
        }
        os::PostWindowMessage(window_handle_, input_message_, 0, 0);
        break;
      }
    }
  }
  {
    std::unique_lock lock(calls_mutex_);
    const auto deadline = std::chrono::duration<double>(options_.final_wait_seconds);
    // The predicate is rechecked on every notify. With the default 30 seconds and two replies
    // still unanswered, this reports "2 replies still due" and run exits 1.
    if (!calls_changed_.wait_for(lock, deadline, [this] { return outstanding_calls_ == 0; })) {
      replies_left_due_ = true;
      WriteErr(std::to_string(outstanding_calls_) + " replies still due at the end");
    }
  }
}

// Calls are swapped out under the lock and sent outside it, so a reply that arrives during
// SendToPlugin can take calls_mutex_ without deadlock.
void Host::DispatchQueuedCalls() {
  std::deque<InputLine> calls;
  {
    std::lock_guard lock(calls_mutex_);
    calls.swap(queued_calls_);
  }
  for (const InputLine& call : calls) Call(call);
}

void Host::Call(const InputLine& call) {
  const flutter::MethodCall<> method_call(call.method, std::make_unique<flutter::EncodableValue>(call.arguments));
  const auto message = Codec().EncodeMethodCall(method_call);
  engine_->SendToPlugin(options_.method_channel, *message,
                        [this, id = call.id, method = call.method](const uint8_t* data, size_t size) {
                          flutter::MethodResultFunctions<> result(
                              [&](const flutter::EncodableValue* value) { WriteOut(SuccessLine(id, method, value)); },
                              [&](const std::string& code, const std::string& text,
                                  const flutter::EncodableValue* details) {
                                WriteOut(ErrorLine(id, method, code, text, details));
                              },
                              [&] { WriteOut(NotImplementedLine(id, method)); });
                          // The count drops even for an undecodable reply, so the final wait is
                          // not held up.
                          if (!Codec().DecodeAndProcessResponseEnvelope(data, size, &result)) {
                            WriteErr("the reply to " + method + " is no envelope");
                          }
                          {
                            std::lock_guard lock(calls_mutex_);
                            --outstanding_calls_;
                          }
                          calls_changed_.notify_all();
                        });
}

void Host::Finish() {
  // As the engine ends: the registrar goes, and with it the plugin.
  engine_->Shutdown();
  os::PostQuitMessage(0);
}

void Host::WriteOut(const std::string& line) {
  std::lock_guard lock(output_mutex_);
  // std::endl flushes each line, so a reading process sees every reply at once.
  out_ << line << std::endl;
}

void Host::WriteErr(const std::string& line) {
  std::lock_guard lock(output_mutex_);
  err_ << "tavrel-flutter-host: " << line << std::endl;
}

}  // namespace tavrel::flutter_host
