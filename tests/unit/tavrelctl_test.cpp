/*
 * Runs tavrelctl commands in-process through Dispatch on a test machine. It checks the stdout
 * text, the error text and the exit codes of the config and network command groups.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/test_machine.h"
#include "tools/tavrelctl/commands.h"

namespace tavrel::ctl {
namespace {

class TavrelctlTest : public test::MachineTest {
 protected:
  // Both streams are cleared before each call so every check sees only this command's output.
  // Stderr is captured and dropped to keep engine lines out of the test output.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    testing::internal::CaptureStderr();  // the engine's own progress lines
    const int rc = Dispatch(args, out_, err_);
    testing::internal::GetCapturedStderr();
    return rc;
  }
  // Writes text to config.json in the test root, replacing any earlier content, and returns its
  // path.
  std::string Write(const std::string& text) {
    const auto path = (root_ / "config.json").string();
    test::WriteFileBytes(path, text);
    return path;
  }
  std::ostringstream out_, err_;
};

// The user id must not appear in the output. Ports print in the order given, and the server
// address prints without its :443.
TEST_F(TavrelctlTest, InspectPrintsTheRecordWithoutCredentials) {
  const std::string path = Write(R"({"__tavrel_blocked_apps":["a.exe","b.exe"],
  "tavrelMeta": {"bypassSubnets": ["10.0.0.0/8"], "shareProxyPorts": [8080, 1080]},
  "dns": {"servers": ["9.9.9.9"]},
  "inbounds": [{"tag": "socks-in", "port": 2080, "protocol": "socks"}],
  "outbounds": [{"protocol": "vless", "settings": {"vnext": [{"address": "vpn.example.net:443",
    "users": [{"id": "11111111-2222-3333-4444-555555555555"}]}]}}]})");
  ASSERT_EQ(Run({"config", "inspect", path}), kExitOk);
  EXPECT_EQ(out_.str(),
            "panel_host:\n"
            "bypass_subnets: 10.0.0.0/8\n"
            "blocked_apps: a.exe,b.exe\n"
            "direct_domains:\n"
            "share_proxy_ports: 8080,1080\n"
            "server_address: vpn.example.net\n"
            "vpn_socks_port: 2080\n"
            "proxy_socks_port: 2080\n"
            "plugin_socks_port: 2080\n"
            "os_dns_servers: 9.9.9.9\n");
}

TEST_F(TavrelctlTest, InjectAndEmbedPrintOnlyTheText) {
  const std::string path = Write(R"({"tavrelMeta": {}, "outbounds": []})");
  ASSERT_EQ(Run({"config", "inject", path}), kExitOk);
  // inject output starts with the routing section, leaves out tavrelMeta and ends at the closing
  // brace with no trailing newline.
  EXPECT_EQ(out_.str().rfind("{\n\"routing\"", 0), 0u);
  EXPECT_EQ(out_.str().find("tavrelMeta"), std::string::npos);
  EXPECT_EQ(out_.str().back(), '}');

  // embed keeps only the file name from the given path and puts the blocked-apps list in front of
  // the original text, which stays unchanged.
  ASSERT_EQ(Run({"config", "embed", path, R"(C:\x\g.exe)"}), kExitOk);
  EXPECT_EQ(out_.str(), R"({"__tavrel_blocked_apps":["g.exe"],"tavrelMeta": {}, "outbounds": []})");
}

TEST_F(TavrelctlTest, ExitCodes) {
  // A missing file fails with one cannot-read line. Wrong argument counts and unknown subcommands
  // give the usage exit code and a usage line.
  EXPECT_EQ(Run({"config", "inspect", (root_ / "missing.json").string()}), kExitFailed);
  EXPECT_EQ(err_.str(), "tavrelctl: cannot read " + (root_ / "missing.json").string() + "\n");
  EXPECT_EQ(Run({}), kExitUsage);
  EXPECT_EQ(Run({"config", "inspect"}), kExitUsage);
  EXPECT_EQ(Run({"config", "embed", "f"}), kExitUsage);
  EXPECT_EQ(Run({"config", "bogus", "f"}), kExitUsage);
  EXPECT_NE(err_.str().find("usage:"), std::string::npos);
}

// network show writes its report to stdout and a diagnostics block to the log. On this machine no
// tunnel adapter is listed, so tunnel-if is 0.
TEST_F(TavrelctlTest, NetworkShowReadsTheMachineAndWritesDiagnostics) {
  EXPECT_EQ(Run({"network", "show"}), kExitOk);
  EXPECT_EQ(out_.str().rfind("gateway: ", 0), 0u) << out_.str();
  EXPECT_NE(out_.str().find("\ntunnel-if: 0\n"), std::string::npos) << out_.str();
  const std::string log = LogText();
  EXPECT_EQ(log.rfind("=== connect diagnostics begin ===\ndiag: adapter_listed=no\n", 0), 0u) << log;
  EXPECT_NE(log.find("=== connect diagnostics end ===\n"), std::string::npos);
  EXPECT_EQ(Run({"network", "bogus"}), kExitUsage);
}

}  // namespace
}  // namespace tavrel::ctl
