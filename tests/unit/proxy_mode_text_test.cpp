/*
 * Table-driven tests of helpers that prepare the proxy core. They check whether config text has
 * balanced brackets, the ordered places an xray executable and its asset folders are looked for,
 * how delay-probe URLs are split and timings turned into delays, and how listening ports are moved
 * when they are busy. Each helper is called directly on literal input, with no machine or fixture,
 * so every case reads as input and expected output.
 */
#include <gtest/gtest.h>

#include "engine/proxy/config_balance.h"
#include "engine/proxy/delay_probe.h"
#include "engine/proxy/listen_ports.h"
#include "engine/proxy/xray_location.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Braces and square brackets are both counted, and only outside strings. The empty text counts as
// balanced, and "}{" fails because the depth drops below zero before the brace that would open it.
TEST(ProxyConfigBalance, TableOfTexts) {
  const struct {
    const char* text;
    bool balanced;
  } cases[] = {
      {"", true},
      {R"({"a": [1, {"b": "}"}]})", true},          // a brace inside a string counts for nothing
      {R"({"a": "quote \" and { inside"})", true},  // an escaped quote does not end the string
      {R"({"a": [1, 2})", false},                   // a bracket missing outside strings
      {R"({"a": 1}})", false},                      // below zero at once
      {R"(}{)", false},
      {R"({"a": "open})", false},  // a string left open
      {R"({"a": "\\"})", true},    // an escaped backslash, then the closing quote
  };
  // The streamed text names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(IsConfigTextBalanced(c.text), c.balanced) << c.text;
}

// Without the three optional folders only 7 candidates remain, so those 7 come from the working
// folder and its parent alone. Index 7 is the roaming folder, 8 is the program-files folder, and 9
// through 17 are the nine places under the executable's folder.
TEST(XrayLocation, EighteenCandidatesInOrderAndOnlyKnownFolders) {
  const fs::path cwd = "/w/app", app = "/roaming", pf = "/pf", exe = "/e";
  const auto all = XrayExecutableCandidates(cwd, app, pf, exe);
  ASSERT_EQ(all.size(), 18u);
  EXPECT_EQ(all[0], cwd / "xray.exe");
  EXPECT_EQ(all[4], fs::path("/w") / "xray.exe");
  EXPECT_EQ(all[7], app / "mirelo" / "xray.exe");
  EXPECT_EQ(all[8], pf / "Xray" / "xray.exe");
  EXPECT_EQ(all[9], exe / "xray.exe");
  EXPECT_EQ(all[16], exe / "data" / "flutter_assets" / "windows" / "runner" / "xray" / "xray.exe");
  EXPECT_EQ(all[17], exe / "windows" / "xray" / "xray.exe");
  EXPECT_EQ(XrayExecutableCandidates(cwd, std::nullopt, std::nullopt, std::nullopt).size(), 7u);

  // The executable folder accounts for 5 of the 7 asset folders; without it only 2 are left.
  const auto assets = XrayAssetFolders("/e/xray", cwd, exe);
  ASSERT_EQ(assets.size(), 7u);
  EXPECT_EQ(assets[0], fs::path("/e/xray"));
  EXPECT_EQ(assets[2], exe / "data" / "flutter_assets");
  EXPECT_EQ(assets[6], exe / "data" / "flutter_assets" / "windows" / "xray");
  EXPECT_EQ(XrayAssetFolders("/e/xray", cwd, std::nullopt).size(), 2u);
}

// A URL without a scheme is taken as https on port 443. The query and fragment stay in the path.
// The port is read the way stoi reads it, skipping blanks and stopping at the first non-digit, and
// only its low 16 bits are kept: 70000 - 65536 = 4464. A number that does not fit in 32 bits is
// rejected outright.
TEST(DelayProbeUrl, HandSplitTable) {
  const struct {
    const char* url;
    bool ok;
    const wchar_t* host;
    uint16_t port;
    const wchar_t* path;
    bool secure;
  } cases[] = {
      {"www.example.com/generate_204", true, L"www.example.com", 443, L"/generate_204", true},
      {"http://h.example:8080/a?b=1#f", true, L"h.example", 8080, L"/a?b=1#f", false},
      {"https://h.example", true, L"h.example", 443, L"/", true},
      {"http://h.example: 81x/", true, L"h.example", 81, L"/", false},     // stoi-like: blanks, then digits
      {"http://h.example:70000/", true, L"h.example", 4464, L"/", false},  // the low 16 bits
      {"http:///path", false, L"", 0, L"", false},                         // empty host
      {"https:/x", false, L"", 0, L"", false},  // no scheme: host "https:", a colon without a number
      {"http://:80/", false, L"", 0, L"", false},
      {"http://h.example:abc/", false, L"", 0, L"", false},
      {"http://h.example:99999999999/", false, L"", 0, L"", false},  // too large for 32 bits
  };
  for (const auto& c : cases) {
    const auto t = SplitProbeUrl(c.url);
    ASSERT_EQ(t.has_value(), c.ok) << c.url;
    if (!t) continue;
    EXPECT_EQ(t->host, c.host) << c.url;
    EXPECT_EQ(t->port, c.port) << c.url;
    EXPECT_EQ(t->path, c.path) << c.url;
    EXPECT_EQ(t->secure, c.secure) << c.url;
  }
}

// Parsed timing rounds a success under one millisecond up to 1, while cracked timing reports the
// same 300 µs as -1. Both truncate 42900 µs to 42, and both give -1 on failure whatever the time.
TEST(DelayProbeUrl, ResultRulesOfTheTwoVariants) {
  EXPECT_EQ(ParsedUrlDelay(true, microseconds(300)), 1);    // the same millisecond counts as 1
  EXPECT_EQ(CrackedUrlDelay(true, microseconds(300)), -1);  // and as a failure here
  EXPECT_EQ(ParsedUrlDelay(true, microseconds(42900)), 42);
  EXPECT_EQ(CrackedUrlDelay(true, microseconds(42900)), 42);
  EXPECT_EQ(ParsedUrlDelay(false, milliseconds(42)), -1);
  EXPECT_EQ(CrackedUrlDelay(false, milliseconds(42)), -1);
  EXPECT_EQ(ProbeDelayParsedUrl(0, "http://h.example/"), -1);
}

// CoreListenPorts gathers the inbound ports together with the 9050 written inside the loopback
// server's address.
TEST(ListenPorts, OnlyPortsTheCoreListensOnAreMoved) {
  const std::string config = R"({"inbounds": [{"tag": "in_proxy", "protocol": "socks", "port": 443},
    {"tag": "http", "port": 8080, "listen": "0.0.0.0"}],
  "outbounds": [{"protocol": "vless", "settings": {"vnext": [{"address": "s.example", "port": 443}]}},
    {"protocol": "socks", "settings": {"servers": [{"address": "127.0.0.1:9050", "port": 8080}]}}]})";
  EXPECT_EQ(CoreListenPorts(config), (std::set<int32_t>{443, 8080, 9050}));
  // Every port is busy here: the inbound moves, the remote server's 443 stays.
  const std::string plain = R"({"inbounds": [{"protocol": "socks", "port": 1080}],
  "outbounds": [{"settings": {"vnext": [{"address": "s.example", "port": 443}]}}]})";
  // The probe reports every port as busy and hands out 20000, 20001 and so on in order. The
  // inbound's 1080 takes 20000 and the API address takes 20001.
  uint16_t next = 20000;
  const PortProbe probe = ListenPortProbe(
      plain, [](int32_t) { return false; }, [&] { return next++; });
  const ApiConfigInjection r = InjectApiConfigText(plain, probe);
  EXPECT_NE(r.text.find(R"("port": 20000)"), std::string::npos) << r.text;  // the inbound moved
  EXPECT_NE(r.text.find(R"("address": "s.example", "port": 443)"), std::string::npos) << r.text;
  EXPECT_EQ(r.api_address, "127.0.0.1:20001");  // 10085 busy too: a free one
}

}  // namespace
}  // namespace tavrel
