/*
 * Tests the Flutter channel wrapper on the engine from flutter/engine/engine.h, using a plugin
 * built the way the wrapper's users build one. The fixture gets the registrar for the engine's
 * handle from PluginRegistrarManager and hands it the plugin. Each call is encoded with
 * StandardMethodCodec and sent through Engine::SendToPlugin. The reply envelope is decoded into a
 * shared Reply, and events on echo/events are captured by an app handler. Replies and events sent
 * from a thread other than the test's own are refused and reported through the engine's refusal
 * callback. Shutdown destroys the plugin, after which its window delegate and channels no longer
 * answer.
 */
#include <gtest/gtest.h>

#include <flutter/event_channel.h>
#include <flutter/event_stream_handler_functions.h>
#include <flutter/method_channel.h>
#include <flutter/method_result_functions.h>
#include <flutter/plugin_registrar_windows.h>
#include <flutter/standard_method_codec.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "flutter/engine/engine.h"

namespace flutter {
namespace {

using tavrel::flutter_engine::Engine;

// The application's view of one reply.
struct Reply {
  bool arrived = false;
  std::string kind;
  EncodableValue value;
  std::string code;
};

// A plugin as the wrapper's users write one: a method channel, an event channel and a delegate.
class EchoPlugin : public Plugin {
 public:
  // The method channel is a local that goes out of scope when the constructor ends, yet calls keep
  // arriving, so its handler stays registered with the messenger.
  EchoPlugin(PluginRegistrarWindows* registrar, bool* destroyed) : registrar_(registrar), destroyed_(destroyed) {
    MethodChannel<> channel(registrar->messenger(), "echo", &StandardMethodCodec::GetInstance());
    channel.SetMethodCallHandler([this](const MethodCall<>& call, std::unique_ptr<MethodResult<>> result) {
      const std::string& name = call.method_name();
      if (name == "echo") {
        result->Success(*call.arguments());
      } else if (name == "fail") {
        result->Error("BAD", "it failed");
      } else if (name == "keep") {
        // "keep" stores the result unanswered so a test can reply later, from whichever thread it
        // chooses.
        kept_ = std::move(result);
      } else {
        result->NotImplemented();
      }
    });
    // The event channel is held in a member. Listen stores the sink and counts; cancel drops the
    // sink and counts.
    events_ = std::make_unique<EventChannel<>>(registrar->messenger(), "echo/events",
                                               &StandardMethodCodec::GetInstance());
    events_->SetStreamHandler(std::make_unique<StreamHandlerFunctions<>>(
        [this](const EncodableValue*, std::unique_ptr<EventSink<>>&& sink) -> std::unique_ptr<StreamHandlerError<>> {
          ++listens_;
          sink_ = std::move(sink);
          return nullptr;
        },
        [this](const EncodableValue*) -> std::unique_ptr<StreamHandlerError<>> {
          ++cancels_;
          sink_.reset();
          return nullptr;
        }));
    // The delegate answers only message 0xC001, returning wparam doubled; any other message falls
    // through with nullopt.
    delegate_id_ = registrar->RegisterTopLevelWindowProcDelegate(
        [](HWND, UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
          if (message == 0xC001) return static_cast<LRESULT>(wparam * 2);
          return std::nullopt;
        });
  }
  // Unregisters the delegate so the engine stops calling into a destroyed plugin, then tells the
  // fixture through destroyed_.
  ~EchoPlugin() override {
    registrar_->UnregisterTopLevelWindowProcDelegate(delegate_id_);
    *destroyed_ = true;
  }

  std::unique_ptr<MethodResult<>> kept_;
  std::unique_ptr<EventSink<>> sink_;
  int listens_ = 0, cancels_ = 0, delegate_id_ = 0;

 private:
  PluginRegistrarWindows* registrar_;
  std::unique_ptr<EventChannel<>> events_;
  bool* destroyed_;
};

class FlutterChannelsTest : public ::testing::Test {
 protected:
  // The registrar takes ownership of the plugin; plugin_ is a non-owning pointer that lets tests
  // reach its members.
  void SetUp() override {
    registrar_ = PluginRegistrarManager::GetInstance()->GetRegistrar<PluginRegistrarWindows>(engine_.registrar());
    auto plugin = std::make_unique<EchoPlugin>(registrar_, &destroyed_);
    plugin_ = plugin.get();
    registrar_->AddPlugin(std::move(plugin));
    engine_.SetAppHandler("echo/events", [this](const uint8_t* data, size_t size) {
      events_.emplace_back(data, data + size);
    });
  }

  // Encodes method and optional arguments and sends them. In the reply callback the envelope is
  // decoded into success, error or notImplemented. Reply is shared because the callback may run
  // after Call returns, as with "keep", or never.
  std::shared_ptr<Reply> Call(const std::string& channel, const std::string& method,
                              std::unique_ptr<EncodableValue> arguments = nullptr) {
    const auto& codec = StandardMethodCodec::GetInstance();
    auto reply = std::make_shared<Reply>();
    const auto message = codec.EncodeMethodCall(MethodCall<>(method, std::move(arguments)));
    engine_.SendToPlugin(channel, *message, [reply, &codec](const uint8_t* data, size_t size) {
      reply->arrived = true;
      MethodResultFunctions<> result(
          [reply](const EncodableValue* v) {
            reply->kind = "success";
            if (v) reply->value = *v;
          },
          [reply](const std::string& code, const std::string&, const EncodableValue*) {
            reply->kind = "error";
            reply->code = code;
          },
          [reply] { reply->kind = "notImplemented"; });
      codec.DecodeAndProcessResponseEnvelope(data, size, &result);
    });
    return reply;
  }

  std::vector<std::string> refusals_;
  // The second constructor argument collects the text of each refusal the engine reports.
  Engine engine_{reinterpret_cast<HWND>(0x1234), [this](const std::string& line) { refusals_.push_back(line); }};
  PluginRegistrarWindows* registrar_ = nullptr;
  EchoPlugin* plugin_ = nullptr;
  bool destroyed_ = false;
  std::vector<std::vector<uint8_t>> events_;
};

TEST_F(FlutterChannelsTest, MethodCallsGetTheirRepliesEncoded) {
  const struct {
    const char* method;
    const char* channel;
    const char* kind;
  } cases[] = {
      {"echo", "echo", "success"},
      {"fail", "echo", "error"},
      {"other", "echo", "notImplemented"},
      {"echo", "no such channel", "notImplemented"},
  };
  // An unknown method and an unknown channel both come back as notImplemented, and every reply
  // arrives before Call returns.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + std::string(" on ") + c.channel);
    const auto reply = Call(c.channel, c.method, std::make_unique<EncodableValue>(EncodableList{"a", 1}));
    EXPECT_TRUE(reply->arrived);
    EXPECT_EQ(reply->kind, c.kind);
  }
  EXPECT_EQ(Call("echo", "echo", std::make_unique<EncodableValue>(EncodableList{"a", 1}))->value,
            EncodableValue(EncodableList{"a", 1}));
  EXPECT_EQ(Call("echo", "fail")->code, "BAD");
  // Every call here was answered, so none is left waiting.
  EXPECT_EQ(engine_.PendingReplies(), 0u);
}

TEST_F(FlutterChannelsTest, ReplyFromAnotherThreadIsRefusedAndTheCallStaysDue) {
  const auto reply = Call("echo", "keep");
  EXPECT_FALSE(reply->arrived);
  // This reply is made from a worker thread, so it is refused, counted and logged; it is not
  // delivered, and the call stays pending.
  std::thread worker([this] { plugin_->kept_->Success(EncodableValue(true)); });
  worker.join();
  EXPECT_FALSE(reply->arrived);
  EXPECT_EQ(engine_.RefusedMessages(), 1u);
  ASSERT_EQ(refusals_.size(), 1u);
  EXPECT_NE(refusals_[0].find("platform thread"), std::string::npos);
  EXPECT_EQ(engine_.PendingReplies(), 1u);

  // The same kind of reply made on the platform thread arrives.
  const auto second = Call("echo", "keep");
  plugin_->kept_->Success(EncodableValue(true));
  EXPECT_TRUE(second->arrived);
  EXPECT_EQ(second->value, EncodableValue(true));
}

TEST_F(FlutterChannelsTest, EventStreamFollowsListenAndCancel) {
  const auto& codec = StandardMethodCodec::GetInstance();
  // Cancel before any listen is answered with an error.
  EXPECT_EQ(Call("echo/events", "cancel")->kind, "error");  // nothing to cancel yet
  EXPECT_EQ(Call("echo/events", "listen")->kind, "success");
  plugin_->sink_->Success(EncodableValue(EncodableList{"CONNECTED"}));
  ASSERT_EQ(events_.size(), 1u);
  // Each event reaches the app as a success envelope of its value.
  EXPECT_EQ(events_[0], *codec.EncodeSuccessEnvelope(std::make_unique<EncodableValue>(EncodableList{"CONNECTED"}).get()));

  // A second listen ends the first stream before it starts the new one.
  EXPECT_EQ(Call("echo/events", "listen")->kind, "success");
  EXPECT_EQ(plugin_->listens_, 2);
  EXPECT_EQ(plugin_->cancels_, 1);

  // An event from another thread is dropped and counted, and the app never sees it.
  std::thread worker([this] { plugin_->sink_->Success(EncodableValue("late")); });
  worker.join();
  EXPECT_EQ(events_.size(), 1u);
  EXPECT_EQ(engine_.RefusedMessages(), 1u);

  // EndOfStream reaches the app as an empty message.
  plugin_->sink_->EndOfStream();
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_TRUE(events_[1].empty());
  EXPECT_EQ(Call("echo/events", "cancel")->kind, "success");
  EXPECT_EQ(plugin_->cancels_, 2);
}

TEST_F(FlutterChannelsTest, WindowProcDelegatesSeeTopLevelMessagesUntilThePluginGoes) {
  ASSERT_NE(registrar_->GetView(), nullptr);
  EXPECT_EQ(registrar_->GetView()->GetNativeWindow(), reinterpret_cast<HWND>(0x1234));
  // Delegate ids start at 1 and count up with each registration.
  EXPECT_EQ(plugin_->delegate_id_, 1);
  const int second = registrar_->RegisterTopLevelWindowProcDelegate(
      [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == 0xC001 || message == 0xC002) return 7;
        return std::nullopt;
      });
  EXPECT_EQ(second, 2);
  // Both delegates answer 0xC001; the plugin's, registered first, returns 21 doubled as 42.
  EXPECT_EQ(engine_.HandleTopLevelWindowProc(nullptr, 0xC001, 21, 0), 42);  // the first registered wins
  EXPECT_EQ(engine_.HandleTopLevelWindowProc(nullptr, 0xC002, 0, 0), 7);
  EXPECT_EQ(engine_.HandleTopLevelWindowProc(nullptr, 0x0010, 0, 0), std::nullopt);
  registrar_->UnregisterTopLevelWindowProcDelegate(second);
  // Once the second delegate is unregistered, 0xC002 has no handler.
  EXPECT_EQ(engine_.HandleTopLevelWindowProc(nullptr, 0xC002, 0, 0), std::nullopt);

  // Shutdown destroys the plugin, whose destructor removes its delegate; afterwards the echo
  // channel answers notImplemented.
  engine_.Shutdown();
  EXPECT_TRUE(destroyed_);
  EXPECT_EQ(engine_.HandleTopLevelWindowProc(nullptr, 0xC001, 21, 0), std::nullopt);
  EXPECT_EQ(Call("echo", "echo")->kind, "notImplemented");
}

// An engine made with a null window gives a registrar with no view.
TEST(FlutterEngineWithoutView, RegistrarHasNoView) {
  Engine engine(nullptr);
  auto* registrar = PluginRegistrarManager::GetInstance()->GetRegistrar<PluginRegistrarWindows>(engine.registrar());
  EXPECT_EQ(registrar->GetView(), nullptr);
  // The manager hands out one registrar per engine handle.
  EXPECT_EQ(PluginRegistrarManager::GetInstance()->GetRegistrar<PluginRegistrarWindows>(engine.registrar()),
            registrar);
}

}  // namespace
}  // namespace flutter
