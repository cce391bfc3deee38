/*
 * Tests the flutter host's JSON line protocol. ParseInputLine sorts each input line into a call, a
 * wait, a blank or an invalid line with a problem text. ValueFromJson and ValueToJson convert
 * between JSON and channel values. The reply and event line builders must produce exact JSON text,
 * with fields in a fixed order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/flutter_host/host_lines.h"
#include "tools/flutter_host/value_json.h"

namespace tavrel::flutter_host {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// Objects without a string method, negative or non-numeric waits, arrays and cut-off JSON are all
// invalid. A line of spaces and a carriage return counts as blank.
TEST(FlutterHostLines, InputLinesAreCallsWaitsOrRefused) {
  const struct {
    std::string line;
    InputLine::Kind kind;
  } cases[] = {
      {R"({"id": 1, "method": "startVless", "arguments": {"config": "{}"}})", InputLine::Kind::kCall},
      {R"({"method": "getCoreVersion"})", InputLine::Kind::kCall},
      {R"({"wait": 1.5})", InputLine::Kind::kWait},
      {"  \r", InputLine::Kind::kBlank},
      {R"({"id": 1})", InputLine::Kind::kInvalid},
      {R"({"id": 1, "method": 7})", InputLine::Kind::kInvalid},
      {R"({"wait": -1})", InputLine::Kind::kInvalid},
      {R"({"wait": "soon"})", InputLine::Kind::kInvalid},
      {R"([1, 2])", InputLine::Kind::kInvalid},
      {R"({"id": 1, "method": "x")", InputLine::Kind::kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const InputLine parsed = ParseInputLine(c.line);
    EXPECT_EQ(parsed.kind, c.kind);
    // A problem text is present exactly for invalid lines.
    EXPECT_EQ(parsed.problem.empty(), c.kind != InputLine::Kind::kInvalid);
  }
  // The arguments object is converted as ValueFromJson does, so the JSON 1 becomes an int32 map
  // value.
  const InputLine call = ParseInputLine(R"({"id": 9, "method": "startVless", "arguments": {"proxy_only": 1}})");
  EXPECT_EQ(call.id, 9);
  EXPECT_EQ(call.method, "startVless");
  EXPECT_EQ(call.arguments, EncodableValue(EncodableMap{{EncodableValue("proxy_only"), EncodableValue(1)}}));
  // Absent arguments become a null value rather than an error.
  EXPECT_TRUE(ParseInputLine(R"({"method": "x"})").arguments.IsNull());
  EXPECT_DOUBLE_EQ(ParseInputLine(R"({"wait": 1.5})").wait_seconds, 1.5);
}

// Integers take the narrowest of the codec's integer types, as the application's side sends them.
TEST(FlutterHostLines, JsonValuesBecomeChannelValues) {
  const struct {
    const char* json;
    EncodableValue value;
  } cases[] = {
      {"null", EncodableValue()},
      {"true", EncodableValue(true)},
      {"2147483647", EncodableValue(int32_t{2147483647})},
      {"-2147483648", EncodableValue(int32_t{-2147483647 - 1})},
      {"2147483648", EncodableValue(int64_t{2147483648})},
      {"-5000000000", EncodableValue(int64_t{-5000000000})},
      {"18446744073709551615", EncodableValue(18446744073709551615.0)},
      {"0.5", EncodableValue(0.5)},
      {R"("é")", EncodableValue("é")},
      {R"([1, "a", [null]])", EncodableValue(EncodableList{1, "a", EncodableList{EncodableValue()}})},
      {R"({"k": {"n": 1}})",
       EncodableValue(EncodableMap{{EncodableValue("k"), EncodableMap{{EncodableValue("n"), EncodableValue(1)}}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Parsed as ordered_json, so object keys keep their input order.
    EXPECT_EQ(ValueFromJson(nlohmann::ordered_json::parse(c.json)), c.value);
  }
}

// The non-string key int32 3 is written as the JSON key "3". The byte list becomes an array of
// numbers, and NaN, which JSON cannot hold, is written as null.
TEST(FlutterHostLines, ChannelValuesBecomeJson) {
  const EncodableValue map(EncodableMap{{EncodableValue(int32_t{3}), EncodableValue(std::vector<uint8_t>{1, 2})},
                                        {EncodableValue("nan"), EncodableValue(std::nan(""))}});
  EXPECT_EQ(ValueToJson(map).dump(), R"({"3":[1,2],"nan":null})");
}

// Every reply carries the id and method first. A null result is written as null. An error always
// includes its message, even when empty, but includes details only when they are given.
TEST(FlutterHostLines, ReplyAndEventLines) {
  const nlohmann::ordered_json id = 4;
  const EncodableValue result(false);
  const EncodableValue details("why");
  const EncodableValue event(EncodableList{"1", "2", "3", "4", "5", "CONNECTED"});
  EXPECT_EQ(SuccessLine(id, "stopVless", &result), R"({"id":4,"method":"stopVless","result":false})");
  EXPECT_EQ(SuccessLine(id, "stopVless", nullptr), R"({"id":4,"method":"stopVless","result":null})");
  EXPECT_EQ(ErrorLine(id, "startVless", "ELEVATION_REQUIRED", "Approve it", nullptr),
            R"({"id":4,"method":"startVless","error":{"code":"ELEVATION_REQUIRED","message":"Approve it"}})");
  EXPECT_EQ(ErrorLine(id, "x", "E", "", &details), R"({"id":4,"method":"x","error":{"code":"E","message":"","details":"why"}})");
  EXPECT_EQ(NotImplementedLine(id, "StartVless"), R"({"id":4,"method":"StartVless","notImplemented":true})");
  EXPECT_EQ(EventLine(&event), R"({"event":["1","2","3","4","5","CONNECTED"]})");
  EXPECT_EQ(EventErrorLine("E", "m", nullptr), R"({"eventError":{"code":"E","message":"m"}})");
}

}  // namespace
}  // namespace tavrel::flutter_host
