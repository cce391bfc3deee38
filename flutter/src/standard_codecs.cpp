/*
 * Implements the standard message and method codecs on top of a StandardCodecSerializer. A message
 * is one value, and a method call is the name string followed by the arguments. A reply envelope
 * is a flag byte: 0 followed by the result, or 1 followed by the code, message and details. The
 * decoders catch serializer exceptions and reject trailing bytes, so they return null or false
 * instead of throwing. GetInstance keeps one codec per serializer in a mutex-guarded map for the
 * life of the process.
 */
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "flutter/byte_buffer_streams.h"
#include "flutter/standard_message_codec.h"
#include "flutter/standard_method_codec.h"

namespace flutter {
namespace {

const StandardCodecSerializer& SerializerOrDefault(const StandardCodecSerializer* serializer) {
  return serializer ? *serializer : StandardCodecSerializer::GetInstance();
}

// One codec per serializer for the life of the process, as GetInstance promises.
template <typename Codec, typename Make>
const Codec& InstanceFor(const StandardCodecSerializer* serializer, Make make) {
  // These statics exist once per Codec type, and the map never drops entries, so every returned
  // reference stays valid.
  static std::mutex mutex;
  static std::map<const StandardCodecSerializer*, std::unique_ptr<Codec>> codecs;
  // Null and the default serializer resolve to the same key, so both get one shared codec.
  const StandardCodecSerializer* key = &SerializerOrDefault(serializer);
  std::lock_guard lock(mutex);
  auto& codec = codecs[key];
  // The factory lambda builds the codec because the constructor is private and reachable only from
  // the member GetInstance.
  if (!codec) codec.reset(make(key));
  return *codec;
}

}  // namespace

const StandardMessageCodec& StandardMessageCodec::GetInstance(const StandardCodecSerializer* serializer) {
  return InstanceFor<StandardMessageCodec>(serializer,
                                           [](const StandardCodecSerializer* s) { return new StandardMessageCodec(s); });
}

StandardMessageCodec::StandardMessageCodec(const StandardCodecSerializer* serializer) : serializer_(serializer) {}
StandardMessageCodec::~StandardMessageCodec() = default;

std::unique_ptr<EncodableValue> StandardMessageCodec::DecodeMessageInternal(const uint8_t* binary_message,
                                                                            const size_t message_size) const {
  // An absent or empty message decodes to a null value instead of failing.
  if (!binary_message || message_size == 0) return std::make_unique<EncodableValue>();
  ByteBufferStreamReader stream(binary_message, message_size);
  try {
    auto value = std::make_unique<EncodableValue>(serializer_->ReadValue(&stream));
    // Bytes left after one value mean the message is not a single value, so it is rejected.
    if (stream.Remaining() != 0) return nullptr;
    return value;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<std::vector<uint8_t>> StandardMessageCodec::EncodeMessageInternal(
    const EncodableValue& message) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(bytes.get());
  serializer_->WriteValue(message, &stream);
  return bytes;
}

const StandardMethodCodec& StandardMethodCodec::GetInstance(const StandardCodecSerializer* serializer) {
  return InstanceFor<StandardMethodCodec>(serializer,
                                          [](const StandardCodecSerializer* s) { return new StandardMethodCodec(s); });
}

StandardMethodCodec::StandardMethodCodec(const StandardCodecSerializer* serializer) : serializer_(serializer) {}
StandardMethodCodec::~StandardMethodCodec() = default;

std::unique_ptr<MethodCall<EncodableValue>> StandardMethodCodec::DecodeMethodCallInternal(
    const uint8_t* message, size_t message_size) const {
  if (!message) return nullptr;
  ByteBufferStreamReader stream(message, message_size);
  try {
    const EncodableValue name = serializer_->ReadValue(&stream);
    const auto* name_text = std::get_if<std::string>(&name);
    // A name that is not a string rejects the whole call.
    if (!name_text) return nullptr;
    auto arguments = std::make_unique<EncodableValue>(serializer_->ReadValue(&stream));
    if (stream.Remaining() != 0) return nullptr;
    return std::make_unique<MethodCall<EncodableValue>>(*name_text, std::move(arguments));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeMethodCallInternal(
    const MethodCall<EncodableValue>& method_call) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(bytes.get());
  serializer_->WriteValue(EncodableValue(method_call.method_name()), &stream);
  // Absent arguments are written as null, so every encoded call holds exactly two values, as
  // DecodeMethodCallInternal requires.
  serializer_->WriteValue(method_call.arguments() ? *method_call.arguments() : EncodableValue(), &stream);
  return bytes;
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeSuccessEnvelopeInternal(
    const EncodableValue* result) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(bytes.get());
  stream.WriteByte(0);
  serializer_->WriteValue(result ? *result : EncodableValue(), &stream);
  return bytes;
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeErrorEnvelopeInternal(
    const std::string& error_code, const std::string& error_message, const EncodableValue* error_details) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter stream(bytes.get());
  stream.WriteByte(1);
  serializer_->WriteValue(EncodableValue(error_code), &stream);
  // An empty message travels as null.
  serializer_->WriteValue(error_message.empty() ? EncodableValue() : EncodableValue(error_message), &stream);
  serializer_->WriteValue(error_details ? *error_details : EncodableValue(), &stream);
  return bytes;
}

bool StandardMethodCodec::DecodeAndProcessResponseEnvelopeInternal(const uint8_t* response, size_t response_size,
                                                                   MethodResult<EncodableValue>* result) const {
  // An empty reply completes the result with NotImplemented and counts as a handled envelope.
  if (!response || response_size == 0) {
    result->NotImplemented();
    return true;
  }
  ByteBufferStreamReader stream(response, response_size);
  EncodableValue first, code, message, details;
  uint8_t flag;
  try {
    flag = stream.ReadByte();
    if (flag == 0) {
      first = serializer_->ReadValue(&stream);
    } else if (flag == 1) {
      code = serializer_->ReadValue(&stream);
      message = serializer_->ReadValue(&stream);
      details = serializer_->ReadValue(&stream);
    } else {
      return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  // Every value is decoded before the result is touched, so a malformed or over-long envelope
  // returns false and leaves the result uncalled.
  if (stream.Remaining() != 0) return false;
  if (flag == 0) {
    result->Success(first);
    return true;
  }
  const auto* code_text = std::get_if<std::string>(&code);
  const auto* message_text = std::get_if<std::string>(&message);
  // The code must be a string and the message a string or null. A null message becomes an empty
  // string, which reverses EncodeErrorEnvelopeInternal: "" is encoded as null and decodes back to
  // "".
  if (!code_text || (!message_text && !message.IsNull())) return false;
  result->Error(*code_text, message_text ? *message_text : std::string(), details);
  return true;
}

}  // namespace flutter
