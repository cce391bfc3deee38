/*
 * Defines the listen and cancel hooks of an event channel. The public non-virtual OnListen and
 * OnCancel forward to protected virtuals that subclasses implement. A returned error is what the
 * channel encodes as an error envelope, and a null return means success.
 */
#pragma once

#include <memory>
#include <string>

#include "flutter/encodable_value.h"
#include "flutter/event_sink.h"

namespace flutter {

template <typename T = EncodableValue>
struct StreamHandlerError {
  const std::string error_code;
  const std::string error_message;
  // The fields are const, so they cannot be moved out of; the error therefore travels inside a
  // unique_ptr.
  const std::unique_ptr<T> error_details;

  StreamHandlerError(const std::string& code, const std::string& message, std::unique_ptr<T>&& details)
      : error_code(code), error_message(message), error_details(std::move(details)) {}
};

// Starts and ends the events of an event channel as the application listens and cancels.
template <typename T = EncodableValue>
class StreamHandler {
 public:
  StreamHandler() = default;
  virtual ~StreamHandler() = default;
  StreamHandler(StreamHandler const&) = delete;
  StreamHandler& operator=(StreamHandler const&) = delete;

  // Ownership of the sink passes to the handler, which sends events through it after this returns.
  std::unique_ptr<StreamHandlerError<T>> OnListen(const T* arguments, std::unique_ptr<EventSink<T>>&& events) {
    return OnListenInternal(arguments, std::move(events));
  }
  std::unique_ptr<StreamHandlerError<T>> OnCancel(const T* arguments) { return OnCancelInternal(arguments); }

 protected:
  virtual std::unique_ptr<StreamHandlerError<T>> OnListenInternal(const T* arguments,
                                                                  std::unique_ptr<EventSink<T>>&& events) = 0;
  virtual std::unique_ptr<StreamHandlerError<T>> OnCancelInternal(const T* arguments) = 0;
};

}  // namespace flutter
