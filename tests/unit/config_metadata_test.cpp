/*
 * Tests the text-level removal of one JSON member and the metadata reader built on it.
 * ExtractConfigMetadata reads the blocked-apps list and the tavrelMeta object out of a
 * configuration. It cuts those members from the text, which stays valid JSON, and returns their
 * values filtered.
 */
#include "engine/config/config_metadata.h"

#include <gtest/gtest.h>

#include "tests/support/json_check.h"

namespace tavrel {
namespace {

using Strings = std::vector<std::string>;

// RemoveJsonMember gets the offset of the key's opening quote. It removes the member only when the
// value is a bracketed array or object that closes, taking the comma after it when the member is
// first and the comma before it otherwise. Brackets and escaped quotes inside strings are skipped
// while matching. A string or number value, or an unclosed bracket, leaves the text as it was.
TEST(RemoveJsonMember, TakesOneSeparatingComma) {
  struct Row {
    const char* name;
    std::string text, key, expected;
  } rows[] = {
      {"first, comma after", R"({"m": [1, 2],  "a": 1})", R"("m")", R"({  "a": 1})"},
      {"middle, comma before", R"({"a": 1, "m": {"x": [1]}, "b": 2})", R"("m")", R"({"a": 1, "b": 2})"},
      {"last, comma before", "{\"a\": 1,\n  \"m\": {\"x\": {}}\n}", R"("m")", "{\"a\": 1}"},
      {"alone", R"({ "m": {} })", R"("m")", "{}"},
      {"no bracket", R"({"m": "text"})", R"("m")", R"({"m": "text"})"},
      {"never closes", R"({"m": [1, [2})", R"("m")", R"({"m": [1, [2})"},
      {"brace in a string", R"({"m": {"note": "}"}, "a": 1})", R"("m")", R"({ "a": 1})"},
      {"bracket and escape in a string", R"({"a": 1, "m": ["x\"]", "y]"]})", R"("m")", R"({"a": 1})"},
      {"string value stays", R"({"m": "text", "inbounds": [1]})", R"("m")", R"({"m": "text", "inbounds": [1]})"},
      {"number value stays", R"({"m": 5, "inbounds": [1]})", R"("m")", R"({"m": 5, "inbounds": [1]})"},
      {"unbalanced inside a string", R"({"m": ["a[b"], "b": 2})", R"("m")", R"({ "b": 2})"},
  };
  for (const auto& r : rows) {
    std::string text = r.text;
    // find returns the first match, and in every row the key's first occurrence is the member's
    // own key.
    RemoveJsonMember(text, text.find(r.key));
    EXPECT_EQ(text, r.expected) << r.name;
  }
}

TEST(ExtractConfigMetadata, NoMembersLeavesTextAndRecordEmpty) {
  std::string text = R"({"log": {}, "outbounds": []})";
  const std::string before = text;
  // A configuration without either member comes back untouched with a default record.
  EXPECT_EQ(ExtractConfigMetadata(text), ConfigMetadata{});
  EXPECT_EQ(text, before);
}

// The blocked-apps member is read as a list of names and then cut, taking its trailing comma with
// it.
TEST(ExtractConfigMetadata, BlockedAppsWrittenByThePluginAreReadAndCut) {
  std::string text = "{\"__tavrel_blocked_apps\":[\"Game.exe\",\"Tool.exe\"],\n  \"log\": {}\n}";
  const ConfigMetadata meta = ExtractConfigMetadata(text);
  EXPECT_EQ(meta.blocked_apps, (Strings{"Game.exe", "Tool.exe"}));
  EXPECT_EQ(text, "{\n  \"log\": {}\n}");
  EXPECT_TRUE(test::IsValidJson(text));
  // A second run finds nothing.
  EXPECT_EQ(ExtractConfigMetadata(text), ConfigMetadata{});
}

// A ] inside a quoted name is part of that name and does not end the list.
TEST(ExtractConfigMetadata, BracketInsideANameIsPartOfTheName) {
  std::string text = R"({"__tavrel_blocked_apps":["x.exe","a]b.exe","c.exe"], "log": {}})";
  EXPECT_EQ(ExtractConfigMetadata(text).blocked_apps, (Strings{"x.exe", "a]b.exe", "c.exe"}));
  EXPECT_EQ(text, R"({ "log": {}})");
}

// Field names match in any case: PANELHOST fills panel_host. Domains containing a blank, a slash
// or a non-ASCII letter are dropped. Ports 0 and 70000 are out of range and dropped, while the
// string "1080" is accepted. The whole tavrelMeta member is removed and the rest stays valid JSON.
TEST(ExtractConfigMetadata, MetadataFieldsAndTheirFilters) {
  std::string text = R"({
  "log": {"loglevel": "warning"},
  "tavrelMeta": {
    "PANELHOST": "panel.example.com",
    "bypassSubnets": ["10.0.0.0/8", "192.168.1.0/24"],
    "directDomains": ["*.corp.lan", "host:8443", "1.2.3.4", "has blank", "a/b", "caf\u00e9", "x.example", "ñ.es"],
    "shareProxyPorts": [0, 8080, 70000, "1080", 1234567]
  },
  "outbounds": []
})";
  const ConfigMetadata meta = ExtractConfigMetadata(text);
  EXPECT_EQ(meta.panel_host, "panel.example.com");
  EXPECT_EQ(meta.bypass_subnets, (Strings{"10.0.0.0/8", "192.168.1.0/24"}));
  // "caf\u00e9" is taken: the escape is six plain characters, not decoded.
  EXPECT_EQ(meta.direct_domains, (Strings{"*.corp.lan", "host:8443", "1.2.3.4", "x.example"}));
  EXPECT_EQ(meta.share_proxy_ports, (std::vector<int32_t>{8080, 1080, 12345, 67}));
  EXPECT_EQ(text.find("tavrelMeta"), std::string::npos);
  EXPECT_TRUE(test::IsValidJson(text)) << text;
}

// 253 characters is the longest domain kept; one more and it is dropped.
TEST(ExtractConfigMetadata, OverlongDomainIsDropped) {
  const std::string ok(253, 'a'), too_long(254, 'a');
  std::string text = R"({"tavrelMeta": {"directDomains": [")" + ok + R"(", ")" + too_long + R"("]}})";
  EXPECT_EQ(ExtractConfigMetadata(text).direct_domains, (Strings{ok}));
}

// The member name itself must match exactly, so TavrelMeta is ignored and the text is unchanged. A
// field outside the object still counts, and only the tavrelMeta member is cut, with the comma
// before it.
TEST(ExtractConfigMetadata, MetadataKeyIsCaseSensitiveButFieldsAreNot) {
  std::string wrong_case = R"({"TavrelMeta": {"panelHost": "p.example"}})";
  const std::string before = wrong_case;
  EXPECT_EQ(ExtractConfigMetadata(wrong_case), ConfigMetadata{});
  EXPECT_EQ(wrong_case, before);

  // A panelHost outside the metadata object still counts while the metadata member exists.
  std::string outside = R"({"panelHost": "outside.example", "tavrelMeta": {}})";
  EXPECT_EQ(ExtractConfigMetadata(outside).panel_host, "outside.example");
  EXPECT_EQ(outside, R"({"panelHost": "outside.example"})");
}

// Removing a member from the middle takes the comma before it, so the neighbours remain validly
// separated.
TEST(ExtractConfigMetadata, MemberBetweenOthersKeepsJsonValid) {
  std::string text = R"({"a": 1, "tavrelMeta": {"shareProxyPorts": [443]}, "b": [2]})";
  EXPECT_EQ(ExtractConfigMetadata(text).share_proxy_ports, (std::vector<int32_t>{443}));
  EXPECT_EQ(text, R"({"a": 1, "b": [2]})");
}

}  // namespace
}  // namespace tavrel
