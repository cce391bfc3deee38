/*
 * Bridges a stream handler to the application over the binary messenger. SetStreamHandler wraps
 * the handler in a binary message handler that decodes each incoming method call, tracks whether a
 * stream is live and replies with an encoded envelope. On listen it gives the handler a sink that
 * sends events to the same channel name. The wrapper copies the codec pointer, the messenger
 * pointer and the name, so the messenger and codec must outlive every sink and the registered
 * handler, not just the channel object.
 */
#pragma once

#include <iostream>
#include <memory>
#include <string>

#include "flutter/binary_messenger.h"
#include "flutter/event_sink.h"
#include "flutter/event_stream_handler.h"
#include "flutter/method_codec.h"

namespace flutter {

// A named stream of events to the application. The application's "listen" hands the stream handler a
// sink, "cancel" ends it; each event goes out as a success or error envelope, the end as an empty message.
template <typename T = EncodableValue>
class EventChannel {
 public:
  EventChannel(BinaryMessenger* messenger, const std::string& name, const MethodCodec<T>* codec)
      : messenger_(messenger), name_(name), codec_(codec) {}
  ~EventChannel() = default;
  EventChannel(EventChannel const&) = delete;
  EventChannel& operator=(EventChannel const&) = delete;

  // A null handler removes the channel's handler.
  void SetStreamHandler(std::unique_ptr<StreamHandler<T>> handler) {
    if (!handler) {
      messenger_->SetMessageHandler(name_, nullptr);
      return;
    }
    // Shared because the registered std::function must be copyable, and a unique_ptr is not.
    std::shared_ptr<StreamHandler<T>> shared_handler(handler.release());
    const MethodCodec<T>* codec = codec_;
    const std::string channel_name = name_;
    const BinaryMessenger* messenger = messenger_;
    // is_listening lives in the messenger's copy of this mutable lambda, so the listen state
    // belongs to the registered handler, not to the EventChannel.
    BinaryMessageHandler binary_handler = [shared_handler, codec, channel_name, messenger, is_listening = false](
                                              const uint8_t* message, size_t message_size,
                                              BinaryReply reply) mutable {
      auto method_call = codec->DecodeMethodCall(message, message_size);
      // A message that does not decode returns without calling reply.
      if (!method_call) return;
      std::unique_ptr<std::vector<uint8_t>> response;
      const std::string& method = method_call->method_name();
      if (method == "listen") {
        // A second listen without a cancel ends the first stream before starting the new one.
        if (is_listening) {
          auto error = shared_handler->OnCancel(nullptr);
          if (error) {
            std::cerr << "Failed to cancel existing stream: " << error->error_code << ", " << error->error_message
                      << std::endl;
          }
        }
        is_listening = true;
        // Each listen gets a fresh sink; a sink from an earlier listen is not invalidated here and
        // still sends on the same channel.
        auto sink = std::make_unique<EventSinkImplementation>(messenger, channel_name, codec);
        auto error = shared_handler->OnListen(method_call->arguments(), std::move(sink));
        response = error ? codec->EncodeErrorEnvelope(error->error_code, error->error_message,
                                                      error->error_details.get())
                         : codec->EncodeSuccessEnvelope();
      } else if (method == "cancel") {
        // For example, listen then cancel replies with success and clears the state; a second
        // cancel then gets the "No active stream to cancel" error envelope.
        if (is_listening) {
          auto error = shared_handler->OnCancel(method_call->arguments());
          response = error ? codec->EncodeErrorEnvelope(error->error_code, error->error_message,
                                                        error->error_details.get())
                           : codec->EncodeSuccessEnvelope();
          is_listening = false;
        } else {
          response = codec->EncodeErrorEnvelope("error", "No active stream to cancel", nullptr);
        }
      } else {
        std::cerr << "Unknown event channel method call from Flutter: " << method << std::endl;
        // An empty reply tells the application the method is not implemented.
        reply(nullptr, 0);
        return;
      }
      reply(response->data(), response->size());
    };
    messenger_->SetMessageHandler(name_, std::move(binary_handler));
  }

 private:
  class EventSinkImplementation : public EventSink<T> {
   public:
    EventSinkImplementation(const BinaryMessenger* messenger, const std::string& name, const MethodCodec<T>* codec)
        : messenger_(messenger), name_(name), codec_(codec) {}

   private:
    void SuccessInternal(const T* event = nullptr) override {
      auto result = codec_->EncodeSuccessEnvelope(event);
      // Sent with no reply callback, so events are one-way.
      messenger_->Send(name_, result->data(), result->size());
    }
    void ErrorInternal(const std::string& error_code, const std::string& error_message,
                       const T* error_details) override {
      auto result = codec_->EncodeErrorEnvelope(error_code, error_message, error_details);
      messenger_->Send(name_, result->data(), result->size());
    }
    // An empty message marks the end of the stream for the application.
    void EndOfStreamInternal() override { messenger_->Send(name_, nullptr, 0); }

    const BinaryMessenger* messenger_;
    const std::string name_;
    const MethodCodec<T>* codec_;
  };

  BinaryMessenger* messenger_;
  const std::string name_;
  const MethodCodec<T>* codec_;
};

}  // namespace flutter
