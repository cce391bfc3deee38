/*
 * Checks how ReadSessionArguments and ReadDelayArguments validate Flutter method-call arguments.
 * The tests cover which inputs are refused, with which INVALID_ARGUMENTS message, and what each
 * reader writes to its outputs when it accepts. A refusal comes back as a present error value, and
 * acceptance as an empty one. The method name passed in is echoed in the generic message, so one
 * reader serves several method calls.
 */
#include <gtest/gtest.h>

#include "plugin/method_arguments.h"

namespace tavrel {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// Builds a map value whose keys are string EncodableValues, the form the readers look up; a
// repeated key keeps its last value because assignment overwrites.
EncodableValue Map(std::initializer_list<std::pair<const char*, EncodableValue>> members) {
  EncodableMap map;
  for (const auto& [key, value] : members) map[EncodableValue(key)] = value;
  return EncodableValue(map);
}

TEST(SessionArguments, WhatIsRefusedAndWithWhichMessage) {
  struct Case {
    const char* what;
    std::optional<EncodableValue> arguments;
    std::string message;
  };
  // Two refusal messages: anything that is not a map (absent or a list) gets "Invalid arguments
  // for <method>", while a map lacking either text member, or holding a non-string in one, gets
  // "Missing remark or config".
  const std::vector<Case> cases = {
      {"no arguments", std::nullopt, "Invalid arguments for startVless"},
      {"a list", EncodableValue(EncodableList{}), "Invalid arguments for startVless"},
      {"only config", Map({{"config", EncodableValue("{}")}}), "Missing remark or config"},
      {"only remark", Map({{"remark", EncodableValue("r")}}), "Missing remark or config"},
      {"remark not text", Map({{"remark", EncodableValue(int32_t{1})}, {"config", EncodableValue("{}")}}),
       "Missing remark or config"},
      {"config not text", Map({{"remark", EncodableValue("r")}, {"config", EncodableValue(true)}}),
       "Missing remark or config"},
  };
  for (const auto& c : cases) {
    SessionArguments out;
    // A nullopt case is passed as a null pointer, the form a call with no arguments takes.
    const auto error = ReadSessionArguments("startVless", c.arguments ? &*c.arguments : nullptr, &out);
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(error->code, "INVALID_ARGUMENTS") << c.what;
    EXPECT_EQ(error->message, c.message) << c.what;
  }
  SessionArguments out;
  // The same null input under another method name changes only the name in the message.
  EXPECT_EQ(ReadSessionArguments("restartVless", nullptr, &out)->message, "Invalid arguments for restartVless");
}

// Only proxy_only varies here; the other members always make a valid call, so each case is
// accepted and checks the flag alone: the int 1 and the text "true" both read as false.
TEST(SessionArguments, ProxyOnlyCountsOnlyAsABoolThatIsTrue) {
  const std::vector<std::pair<std::optional<EncodableValue>, bool>> cases = {
      {std::nullopt, false},
      {EncodableValue(true), true},
      {EncodableValue(false), false},
      {EncodableValue(int32_t{1}), false},
      {EncodableValue("true"), false},
  };
  for (const auto& [flag, want] : cases) {
    EncodableMap map{{EncodableValue("remark"), EncodableValue("r")}, {EncodableValue("config"), EncodableValue("{}")}};
    if (flag) map[EncodableValue("proxy_only")] = *flag;
    const EncodableValue arguments(map);
    SessionArguments out;
    ASSERT_FALSE(ReadSessionArguments("startVless", &arguments, &out));
    EXPECT_EQ(out.proxy_only, want);
    EXPECT_EQ(out.config, "{}");
    // Pointer equality shows out.map points into the caller's argument map rather than a copy, so
    // the arguments must outlive out.
    EXPECT_EQ(out.map, std::get_if<EncodableMap>(&arguments));
  }
}

// getServerDelay needs both config and url as text; getConnectedServerDelay needs only url and
// leaves config alone.
TEST(DelayArguments, ServerDelayNeedsConfigAndUrlConnectedOnlyUrl) {
  const EncodableValue both = Map({{"config", EncodableValue("{}")}, {"url", EncodableValue("https://x/")}});
  const EncodableValue url_only = Map({{"url", EncodableValue("https://x/")}});
  const EncodableValue url_number = Map({{"config", EncodableValue("{}")}, {"url", EncodableValue(int32_t{3})}});
  std::string config, url;
  EXPECT_FALSE(ReadDelayArguments("getServerDelay", &both, &config, &url));
  EXPECT_EQ(config, "{}");
  EXPECT_EQ(url, "https://x/");
  // The cast gives the braced list one element type, const EncodableValue*; a bare nullptr would
  // not deduce with the two addresses.
  for (const EncodableValue* args : {static_cast<const EncodableValue*>(nullptr), &url_only, &url_number}) {
    const auto error = ReadDelayArguments("getServerDelay", args, &config, &url);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Invalid arguments for getServerDelay");
  }
  // Cleared so that the empty result below proves the connected-server read never writes config,
  // which still held "{}" from the first call.
  config.clear();
  EXPECT_FALSE(ReadDelayArguments("getConnectedServerDelay", &url_only, &config, &url));
  EXPECT_EQ(config, "");
  EXPECT_EQ(ReadDelayArguments("getConnectedServerDelay", nullptr, &config, &url)->message,
            "Invalid arguments for getConnectedServerDelay");
}

}  // namespace
}  // namespace tavrel
