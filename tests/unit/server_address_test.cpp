/*
 * Tests of finding the VPN server's address in core config text. CleanServerAddress strips
 * brackets and a trailing port. ExtractServerAddress tries outbound patterns in order, skips
 * loopback addresses and reports the result on stderr. When nothing is found, its diagnostic dump
 * must hide credential values, which RedactCredentials replaces while leaving the rest of the text
 * alone.
 */
#include "engine/config/server_address.h"

#include <gtest/gtest.h>

#include "engine/config/redaction.h"

namespace tavrel {
namespace {

// Brackets and a port after them are removed. A bare IPv6 address with several colons is kept
// whole, while ":443" with an empty host and "[]" come back unchanged.
TEST(CleanServerAddress, Forms) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"[2001:db8::1]:443", "2001:db8::1"},
      {"[::1]", "::1"},
      {"vpn.example.net:8443", "vpn.example.net"},
      {"2001:db8::2", "2001:db8::2"},
      {":443", ":443"},
      {"1.2.3.4", "1.2.3.4"},
      {"[]", "[]"},
  };
  for (const auto& r : rows) EXPECT_EQ(CleanServerAddress(r.in), r.out) << r.in;
}

TEST(ExtractServerAddress, PatternsInOrderWithLoopbackSkipped) {
  struct Row {
    const char* name;
    std::string config, expected;
  } rows[] = {
      {"outbound address",
       R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"vpn.example.net"}]}}]})",
       "vpn.example.net"},
      {"bracketed IPv6", R"({"outbounds":[{"settings":{"servers":[{"address":"[2001:db8::7]:443"}]}}]})",
       "2001:db8::7"},
      {"loopback first, vless second",
       R"({"outbounds":[{"protocol":"socks","settings":{"servers":[{"address":"127.0.0.1"}]}},)"
       R"({"protocol":"vless","settings":{"vnext":[{"address":"real.example.org"}]}}]})",
       "real.example.org"},
      {"wireguard endpoint",
       R"({"outbounds":[{"protocol":"wireguard","settings":{"peers":[{"endpoint":"wg.example.com:51820"}]}}]})",
       "wg.example.com"},
      {"nothing", R"({"inbounds":[]})", ""},
  };
  // Stderr is captured for every row, and the success line is checked only where an address is
  // expected.
  for (const auto& r : rows) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ExtractServerAddress(r.config), r.expected) << r.name;
    const std::string err = testing::internal::GetCapturedStderr();
    if (!r.expected.empty()) {
      EXPECT_EQ(err, "VPN Service: Extracted server address: " + r.expected + "\n") << r.name;
    }
  }
}

// A freedom outbound has no address. The failure message gives the config size in bytes and a copy
// in which every credential value is replaced, including the one inside the shortIds array.
TEST(ExtractServerAddress, FailureDumpHidesCredentials) {
  const std::string config =
      R"({"outbounds":[{"protocol":"freedom","settings":{"id":"11111111-2222-3333-4444-555555555555",)"
      R"("password":"hunter2","privateKey":"cHJpdmF0ZQ==","shortIds":["abcd"]}}]})";
  testing::internal::CaptureStderr();
  EXPECT_EQ(ExtractServerAddress(config), "");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Could not extract server address"), std::string::npos);
  EXPECT_NE(err.find(std::to_string(config.size()) + " bytes"), std::string::npos);
  for (const char* secret : {"11111111-2222", "hunter2", "cHJpdmF0ZQ==", "abcd"})
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
  EXPECT_NE(err.find(R"("password":"<redacted>")"), std::string::npos) << err;
}

// id, psk and shortId are replaced even when empty or with spaces before the colon, and "tag" is
// kept.
TEST(RedactCredentials, KeepsEverythingElse) {
  EXPECT_EQ(RedactCredentials(R"({"id": "x", "tag": "proxy", "psk":"k", "shortId" : ""})"),
            R"({"id": "<redacted>", "tag": "proxy", "psk":"<redacted>", "shortId" : "<redacted>"})");
}

}  // namespace
}  // namespace tavrel
