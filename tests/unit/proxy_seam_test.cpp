/*
 * Tests of the operating-system seams the proxy code relies on. They cover URL cracking with
 * WinHTTP's rules, the simulated host's system-proxy bypass list and SOCKS server text, and
 * environment changes that reach started processes. Each test calls the seam directly and checks
 * its result.
 */
#include <gtest/gtest.h>

#include "os/http_probe.h"
#include "os/linux/simhost/system_proxy_state.h"
#include "os/paths.h"
#include "tests/support/test_machine.h"

namespace tavrel {
namespace {

// Only http and https are accepted. A port left unstated comes back as 0, not as the scheme's
// default.
TEST(ProxySeam, CrackUrlAsWinHttpSplitsIt) {
  EXPECT_FALSE(os::CrackUrl(L"www.example.com/generate_204"));  // no scheme
  EXPECT_FALSE(os::CrackUrl(L"ftp://files.example/x"));
  const auto t = os::CrackUrl(L"https://cp.example/generate_204?x=1#f");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->host, L"cp.example");
  EXPECT_EQ(t->path, L"/generate_204");  // the query is not asked for, so it is not sent
  EXPECT_EQ(t->port, 0);
  EXPECT_TRUE(t->secure);
  const auto p = os::CrackUrl(L"http://h.example:8080");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->port, 8080);
  EXPECT_FALSE(p->secure);
}

TEST(ProxySeam, SystemProxyBypassAndServerTable) {
  simhost::SystemProxy p;
  p.flags = 3;
  p.server = "socks=localhost:1080";
  p.bypass = "localhost;127.*;10.*;192.168.*";
  const struct {
    const char* host;
    bool through_proxy;
  } cases[] = {{"web.example.org", true}, {"LOCALHOST", false},   {"127.0.0.1", false},
               {"10.1.2.3", false},       {"192.168.7.9", false}, {"192.169.0.1", true}};
  for (const auto& c : cases) EXPECT_EQ(simhost::ProxyApplies(p, c.host), c.through_proxy) << c.host;
  std::string host;
  uint16_t port = 0;
  ASSERT_TRUE(simhost::SocksServerOf(p, &host, &port));
  EXPECT_EQ(host, "localhost");
  EXPECT_EQ(port, 1080);
  p.flags = 1;  // direct: the texts stay but nothing goes through them
  EXPECT_FALSE(simhost::ProxyApplies(p, "web.example.org"));
}

// Worker threads set variables for the cores they start while other threads read the environment.
TEST(ProxySeam, EnvironmentChangesReachChildrenNotTheProcessTable) {
  ASSERT_TRUE(os::SetEnv("TAVREL_TEST_ASSET", "/some/folder"));
  EXPECT_EQ(os::GetEnv("TAVREL_TEST_ASSET"), "/some/folder");
  EXPECT_EQ(std::getenv("TAVREL_TEST_ASSET"), nullptr);
  EXPECT_EQ(test::RunCapturingStdout(test::HelperCommand() + " env TAVREL_TEST_ASSET"), "/some/folder");
  ASSERT_TRUE(os::UnsetEnv("TAVREL_TEST_ASSET"));
  EXPECT_EQ(os::GetEnv("TAVREL_TEST_ASSET"), std::nullopt);
  EXPECT_EQ(test::RunCapturingStdout(test::HelperCommand() + " env TAVREL_TEST_ASSET"), "<unset>");
  EXPECT_FALSE(os::SetEnv("BAD=NAME", "x"));
}

}  // namespace
}  // namespace tavrel
