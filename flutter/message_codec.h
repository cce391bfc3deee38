/*
 * Declares the message codec interface: the public encode and decode calls are non-virtual and
 * forward to protected virtuals that a concrete codec implements. Copying is deleted, and channels
 * refer to a codec by pointer.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace flutter {

// Turns a message value into bytes and back.
template <typename T>
class MessageCodec {
 public:
  MessageCodec() = default;
  virtual ~MessageCodec() = default;
  MessageCodec(MessageCodec const&) = delete;
  MessageCodec& operator=(MessageCodec const&) = delete;

  // Returns null when the bytes are no valid message.
  std::unique_ptr<T> DecodeMessage(const uint8_t* binary_message, const size_t message_size) const {
    return DecodeMessageInternal(binary_message, message_size);
  }
  // Passes data() and size() unchanged, so an empty vector arrives as size zero with a pointer
  // that may be null.
  std::unique_ptr<T> DecodeMessage(const std::vector<uint8_t>& binary_message) const {
    return DecodeMessageInternal(binary_message.data(), binary_message.size());
  }
  // Returns the encoded bytes in a new vector owned by the caller.
  std::unique_ptr<std::vector<uint8_t>> EncodeMessage(const T& message) const {
    return EncodeMessageInternal(message);
  }

 protected:
  virtual std::unique_ptr<T> DecodeMessageInternal(const uint8_t* binary_message,
                                                   const size_t message_size) const = 0;
  virtual std::unique_ptr<std::vector<uint8_t>> EncodeMessageInternal(const T& message) const = 0;
};

}  // namespace flutter
