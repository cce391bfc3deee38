#pragma once

#include <flutter/encodable_value.h>

#include <memory>
#include <string>

#include "tests/support/plugin_harness.h"
#include "tests/support/vpn_session_fixture.h"

namespace tavrel::test {

// The plugin in this process on a typical simulated machine with the fake cores beside it; the
// tunnel service of the build can be installed in the machine's Service Control Manager.
class PluginTest : public VpnSessionTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  void InstallService();
  void SetUac(bool user_elevated, bool prompt_approves);
  // The arguments of "startVless" and "restartVless" for a configuration.
  static flutter::EncodableValue SessionArguments(const std::string& config, flutter::EncodableValue proxy_only = {});
  // Bytes fetched from the web site by an application on the machine, and the adapter they left by.
  std::string FetchWeb();

  std::unique_ptr<PluginHarness> host_;

 private:
  bool service_installed_ = false;
};

// The state text of an event, and its numbers.
inline const std::string& StateOf(const std::vector<std::string>& event) { return event.back(); }
int64_t NumberAt(const std::vector<std::string>& event, size_t index);

}  // namespace tavrel::test
