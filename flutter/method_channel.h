/*
 * Sends method calls over a BinaryMessenger and turns incoming binary messages into MethodCall
 * objects for a handler, using a MethodCodec in both directions. InvokeMethod encodes the call.
 * When a result is given, it also wraps the result in a reply callback that decodes the answer
 * envelope into it. SetMethodCallHandler installs a binary handler that decodes each message and
 * gives the user handler an EngineMethodResult bound to the engine's reply. The callbacks capture
 * the codec pointer, not the channel, so the codec must outlive them while the messenger must
 * outlive the channel.
 */
#pragma once

#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "flutter/binary_messenger.h"
#include "flutter/engine_method_result.h"
#include "flutter/method_call.h"
#include "flutter/method_codec.h"
#include "flutter/method_result.h"

namespace flutter {

template <typename T>
using MethodCallHandler = std::function<void(const MethodCall<T>& call, std::unique_ptr<MethodResult<T>> result)>;

// A named channel of method calls. The handler it sets stays with the messenger after the channel
// object is gone.
template <typename T = EncodableValue>
class MethodChannel {
 public:
  MethodChannel(BinaryMessenger* messenger, const std::string& name, const MethodCodec<T>* codec)
      : messenger_(messenger), name_(name), codec_(codec) {}
  ~MethodChannel() = default;
  MethodChannel(MethodChannel const&) = delete;
  MethodChannel& operator=(MethodChannel const&) = delete;

  // Calls a method of the application; result, when given, receives its answer.
  void InvokeMethod(const std::string& method, std::unique_ptr<T> arguments,
                    std::unique_ptr<MethodResult<T>> result = nullptr) {
    MethodCall<T> call(method, std::move(arguments));
    auto message = codec_->EncodeMethodCall(call);
    if (!result) {
      messenger_->Send(name_, message->data(), message->size(), nullptr);
      return;
    }
    // The reply callback is a copyable std::function, so the single-owner result is moved into a
    // shared_ptr that the callback can capture.
    std::shared_ptr<MethodResult<T>> shared_result(result.release());
    // Copies of the codec pointer and the channel name are captured instead of this, so a late
    // reply still works after the channel object is gone.
    const auto* codec = codec_;
    std::string channel_name = name_;
    BinaryReply reply_handler = [shared_result, codec, channel_name](const uint8_t* reply, size_t reply_size) {
      // An undecodable envelope still completes the result with NotImplemented, so the caller
      // hears back on every reply that arrives.
      if (!codec->DecodeAndProcessResponseEnvelope(reply, reply_size, shared_result.get())) {
        std::cerr << "Unable to decode reply to method invocation on channel " << channel_name << std::endl;
        shared_result->NotImplemented();
      }
    };
    messenger_->Send(name_, message->data(), message->size(), std::move(reply_handler));
  }

  // A null handler removes the channel's handler.
  void SetMethodCallHandler(MethodCallHandler<T> handler) const {
    if (!handler) {
      messenger_->SetMessageHandler(name_, nullptr);
      return;
    }
    const auto* codec = codec_;
    std::string channel_name = name_;
    BinaryMessageHandler binary_handler = [handler, codec, channel_name](
                                              const uint8_t* message, size_t message_size, BinaryReply reply) {
      // The result is built before decoding, so even a message that fails to decode gets a
      // NotImplemented reply and the engine's reply is used.
      auto result = std::make_unique<EngineMethodResult<T>>(std::move(reply), codec);
      std::unique_ptr<MethodCall<T>> method_call = codec->DecodeMethodCall(message, message_size);
      if (!method_call) {
        std::cerr << "Unable to construct method call from message on channel " << channel_name << std::endl;
        result->NotImplemented();
        return;
      }
      handler(*method_call, std::move(result));
    };
    messenger_->SetMessageHandler(name_, std::move(binary_handler));
  }

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const MethodCodec<T>* codec_;
};

}  // namespace flutter
