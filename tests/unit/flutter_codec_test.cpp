/*
 * Checks the standard message and method codecs against fixed byte sequences. Each known value
 * must encode to exactly its listed bytes and decode back to an equal value, and each malformed
 * message must decode to null. Process feeds a reply envelope to MethodResultFunctions whose three
 * callbacks write into an Outcome, so a test can see which branch the codec chose and whether it
 * reported the envelope valid. Concat and Text only build expected byte vectors.
 */
#include <gtest/gtest.h>

#include <flutter/method_result_functions.h>
#include <flutter/standard_message_codec.h>
#include <flutter/standard_method_codec.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flutter {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the parts in list order; an empty list gives an empty vector.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Copies the characters as bytes, with no terminator.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The name is handed to SCOPED_TRACE, so a failure shows which case broke.
struct KnownEncoding {
  const char* name;
  EncodableValue value;
  Bytes bytes;
};

// The wire form the application's side of the engine reads: each value with the bytes it must become.
std::vector<KnownEncoding> KnownEncodings() {
  // Sizes above one byte are marked, not widened: 254 no longer fits the single size byte, so 0xfe
  // announces a two-byte little-endian size (fe 00), and 65536 overflows two bytes, so 0xff
  // announces four (00 00 01 00). Typed values are padded to their own width from the message
  // start: for the lone double the tag sits at offset 0 and seven zero bytes bring the value to
  // offset 8.
  return {
      {"null", EncodableValue(), {0x00}},
      {"true", EncodableValue(true), {0x01}},
      {"false", EncodableValue(false), {0x02}},
      {"int32", EncodableValue(int32_t{-2}), {0x03, 0xfe, 0xff, 0xff, 0xff}},
      {"int64", EncodableValue(int64_t{0x1234567890abcdef}), {0x04, 0xef, 0xcd, 0xab, 0x90, 0x78, 0x56, 0x34, 0x12}},
      {"double aligned to 8", EncodableValue(1.0), {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
      {"string", EncodableValue("hé"), {0x07, 0x03, 'h', 0xc3, 0xa9}},
      {"empty string", EncodableValue(""), {0x07, 0x00}},
      {"string of 254 bytes", EncodableValue(std::string(254, 'x')),
       Concat({{0x07, 0xfe, 0xfe, 0x00}, Bytes(254, 'x')})},
      {"string of 65536 bytes", EncodableValue(std::string(65536, 'y')),
       Concat({{0x07, 0xff, 0x00, 0x00, 0x01, 0x00}, Bytes(65536, 'y')})},
      {"uint8 list", EncodableValue(std::vector<uint8_t>{1, 255}), {0x08, 0x02, 0x01, 0xff}},
      {"int32 list aligned to 4", EncodableValue(std::vector<int32_t>{1, -1}),
       {0x09, 0x02, 0, 0, 0x01, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}},
      {"int64 list aligned to 8", EncodableValue(std::vector<int64_t>{2}),
       {0x0a, 0x01, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}},
      {"float64 list aligned to 8", EncodableValue(std::vector<double>{-2.0}),
       {0x0b, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0}},
      {"float32 list aligned to 4", EncodableValue(std::vector<float>{1.0f}), {0x0e, 0x01, 0, 0, 0, 0, 0x80, 0x3f}},
      {"list of six strings", EncodableValue(EncodableList{"0", "0", "0", "0", "0", "DISCONNECTED"}),
       Concat({{0x0c, 0x06, 0x07, 0x01, '0', 0x07, 0x01, '0', 0x07, 0x01, '0', 0x07, 0x01, '0', 0x07, 0x01, '0',
                0x07, 0x0c},
               Text("DISCONNECTED")})},
      // The double's alignment counts from the start of the message, not of the list.
      {"double inside a list", EncodableValue(EncodableList{EncodableValue(2.0)}),
       {0x0c, 0x01, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}},
      {"map", EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue(true)}}),
       {0x0d, 0x01, 0x07, 0x01, 'a', 0x01}},
      {"nested map and list",
       EncodableValue(EncodableMap{{EncodableValue("k"), EncodableValue(EncodableList{EncodableValue(), 7})}}),
       {0x0d, 0x01, 0x07, 0x01, 'k', 0x0c, 0x02, 0x00, 0x03, 0x07, 0, 0, 0}},
  };
}

// Decoding uses the listed bytes rather than the encoder's output, so a wrong encoder cannot hide
// a matching wrong decoder.
TEST(StandardMessageCodec, EncodesKnownBytesAndDecodesThemBack) {
  const StandardMessageCodec& codec = StandardMessageCodec::GetInstance();
  for (const KnownEncoding& known : KnownEncodings()) {
    SCOPED_TRACE(known.name);
    const auto encoded = codec.EncodeMessage(known.value);
    EXPECT_EQ(*encoded, known.bytes);
    const auto decoded = codec.DecodeMessage(known.bytes);
    // A null result ends the whole test here, before it is dereferenced; cases after it in the
    // table go unchecked.
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(*decoded, known.value);
  }
}

// Every case must yield null, never a partial value. The "forged huge count" claims far more list
// elements than the bytes can hold. "Trailing bytes" is a complete null followed by one extra
// byte, so the decoder must consume the message exactly.
TEST(StandardMessageCodec, RefusesMalformedMessages) {
  const StandardMessageCodec& codec = StandardMessageCodec::GetInstance();
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"unknown type", {0x20}},
      {"truncated int32", {0x03, 0x01, 0x00}},
      {"string longer than the message", {0x07, 0x05, 'a'}},
      {"forged huge count", {0x0c, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {"missing alignment padding", {0x06, 0x00}},
      {"trailing bytes", {0x00, 0x00}},
      {"map without its value", {0x0d, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codec.DecodeMessage(c.bytes), nullptr);
  }
}

// What a reply envelope turned into, as the application's side sees it.
struct Outcome {
  // One of "success", "error" or "notImplemented", or empty when no callback ran.
  std::string kind;
  // Holds the success result or the error details; stays empty when the callback receives a null
  // pointer.
  std::optional<EncodableValue> value;
  // Set only by the error callback.
  std::string code, message;
};

// The callbacks capture outcome by reference and write into it while the codec runs. The caller
// reads the returned copy.
Outcome Process(const Bytes& envelope, bool* valid = nullptr) {
  Outcome outcome;
  MethodResultFunctions<> result(
      [&](const EncodableValue* v) {
        outcome.kind = "success";
        if (v) outcome.value = *v;
      },
      [&](const std::string& code, const std::string& message, const EncodableValue* details) {
        outcome.kind = "error";
        outcome.code = code;
        outcome.message = message;
        if (details) outcome.value = *details;
      },
      [&] { outcome.kind = "notImplemented"; });
  // An empty envelope is passed as a null pointer with size zero. The test expects the codec to
  // read that as notImplemented.
  const bool ok = StandardMethodCodec::GetInstance().DecodeAndProcessResponseEnvelope(
      envelope.empty() ? nullptr : envelope.data(), envelope.size(), &result);
  // The validity flag is written only when the caller asks for it.
  if (valid) *valid = ok;
  return outcome;
}

// A call is encoded as the method name as a string value, followed by the arguments as one more
// value.
TEST(StandardMethodCodec, MethodCallIsNameThenArguments) {
  const StandardMethodCodec& codec = StandardMethodCodec::GetInstance();
  MethodCall<> call("ping", std::make_unique<EncodableValue>(int32_t{1}));
  const Bytes expected = {0x07, 0x04, 'p', 'i', 'n', 'g', 0x03, 0x01, 0, 0, 0};
  EXPECT_EQ(*codec.EncodeMethodCall(call), expected);

  const auto decoded = codec.DecodeMethodCall(expected);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->method_name(), "ping");
  ASSERT_NE(decoded->arguments(), nullptr);
  EXPECT_EQ(*decoded->arguments(), EncodableValue(int32_t{1}));

  // With no arguments, a null value (0x00) still follows the name.
  MethodCall<> bare("stop", nullptr);
  EXPECT_EQ(*codec.EncodeMethodCall(bare), (Bytes{0x07, 0x04, 's', 't', 'o', 'p', 0x00}));
  // A name that is no string, or a call cut short, is no call.
  EXPECT_EQ(codec.DecodeMethodCall(Bytes{0x03, 1, 0, 0, 0, 0x00}), nullptr);
  // The name claims four bytes but only two follow.
  EXPECT_EQ(codec.DecodeMethodCall(Bytes{0x07, 0x04, 's', 't'}), nullptr);
}

TEST(StandardMethodCodec, EnvelopesCarrySuccessErrorAndNotImplemented) {
  const StandardMethodCodec& codec = StandardMethodCodec::GetInstance();
  const EncodableValue value(false);
  // Success is a 0x00 marker followed by the encoded result, here false as 0x02.
  const Bytes success = {0x00, 0x02};
  EXPECT_EQ(*codec.EncodeSuccessEnvelope(&value), success);
  // With no result, a null value is encoded.
  EXPECT_EQ(*codec.EncodeSuccessEnvelope(), (Bytes{0x00, 0x00}));
  // An empty message travels as null; details default to null.
  const Bytes bare_error = {0x01, 0x07, 0x01, 'E', 0x00, 0x00};
  EXPECT_EQ(*codec.EncodeErrorEnvelope("E"), bare_error);
  const EncodableValue details(int32_t{5});
  // Error is a 0x01 marker, then the code, message and details in that order, here the int32 5 as
  // 03 05 00 00 00.
  const Bytes full_error = {0x01, 0x07, 0x01, 'E', 0x07, 0x02, 'm', '!', 0x03, 0x05, 0, 0, 0};
  EXPECT_EQ(*codec.EncodeErrorEnvelope("E", "m!", &details), full_error);

  const Outcome ok = Process(success);
  EXPECT_EQ(ok.kind, "success");
  EXPECT_EQ(ok.value, value);
  const Outcome bare = Process(bare_error);
  EXPECT_EQ(bare.kind, "error");
  EXPECT_EQ(bare.code, "E");
  // The null message reaches the error callback as an empty string.
  EXPECT_EQ(bare.message, "");
  const Outcome full = Process(full_error);
  EXPECT_EQ(full.message, "m!");
  EXPECT_EQ(full.value, details);
  EXPECT_EQ(Process({}).kind, "notImplemented");

  // These are an unknown marker (0x02), a success marker with no value, an error whose code is an
  // int32 rather than a string, and a success followed by an extra byte.
  for (const Bytes& bad : {Bytes{0x02, 0x00}, Bytes{0x00}, Bytes{0x01, 0x03, 1, 0, 0, 0, 0x00, 0x00},
                           Bytes{0x00, 0x00, 0x00}}) {
    // The flag starts true, so the check below proves Process wrote false.
    bool valid = true;
    EXPECT_EQ(Process(bad, &valid).kind, "");
    EXPECT_FALSE(valid);
  }
}

}  // namespace
}  // namespace flutter
