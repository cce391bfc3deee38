/*
 * Fixture for plugin tests built on the VPN session fixture. SetUp records the machine through
 * CreateEngine, drops that engine, and starts a PluginHarness that hosts the plugin. TearDown
 * destroys the harness first and waits for the plugin's threads. If the tunnel service was
 * installed, it then stops the service in the simulated Service Control Manager, dumping the
 * service's log when the test failed, and waits until the service reports stopped or is gone. The
 * base teardown runs last.
 */
#include "tests/support/plugin_fixture.h"

#include "os/linux/simhost/fetch.h"
#include "os/linux/simhost/services.h"
#include "os/paths.h"
#include "os/service_control.h"
#include "plugin/mirelo_plugin.h"

#include <iostream>

namespace tavrel::test {

namespace {

constexpr char kServiceName[] = "TavrelTunnel";

}  // namespace

// Returns -1 when the event has no text at index; a text that is not a number makes std::stoll
// throw.
int64_t NumberAt(const std::vector<std::string>& event, size_t index) {
  return index < event.size() ? std::stoll(event[index]) : -1;
}

void PluginTest::SetUp() {
  VpnSessionTest::SetUp();
  CreateEngine();  // records the machine before the session; the plugin uses its own engine
  engine_.reset();
  host_ = std::make_unique<PluginHarness>();
}

void PluginTest::TearDown() {
  // The harness goes first, so the plugin is destroyed and the platform thread joined before the
  // plugin's threads are waited for.
  host_.reset();
  EXPECT_TRUE(WaitForPluginThreads(std::chrono::seconds(120)));
  if (service_installed_) {
    if (HasFailure()) std::cerr << "--- the service's output\n" << ReadFileBytes(Store().Dir() / "service-TavrelTunnel.log");
    simhost::ControlService(Store(), kServiceName, os::kServiceControlStop);
    // The result of Eventually is not checked, so a service that never stops does not by itself
    // fail the teardown.
    Eventually([&] {
      simhost::ServiceReport r;
      return !simhost::QueryService(Store(), kServiceName, &r) || r.state == os::kServiceStopped;
    }, std::chrono::seconds(60));
  }
  VpnSessionTest::TearDown();
}

void PluginTest::InstallService() {
  ASSERT_TRUE(simhost::InstallService(Store(), kServiceName,
                                      (os::ModuleFilePath().parent_path() / "tavrel_tunnel").string()));
  // Set only after the install assertion passes, so TearDown only stops a service that was
  // installed.
  service_installed_ = true;
}

void PluginTest::SetUac(bool user_elevated, bool prompt_approves) {
  Change([&](simhost::Machine& m) {
    m.user_elevated = user_elevated;
    m.uac_approves = prompt_approves;
  });
}

flutter::EncodableValue PluginTest::SessionArguments(const std::string& config, flutter::EncodableValue proxy_only) {
  flutter::EncodableMap map{{flutter::EncodableValue("remark"), flutter::EncodableValue("demo")},
                            {flutter::EncodableValue("config"), flutter::EncodableValue(config)}};
  // A null proxy_only, the default, leaves the key out of the map.
  if (!proxy_only.IsNull()) map[flutter::EncodableValue("proxy_only")] = proxy_only;
  return flutter::EncodableValue(map);
}

std::string PluginTest::FetchWeb() {
  const auto result = simhost::Fetch(std::string(kWebName) + ":80/");
  // Yields the adapter name on success, e.g. "Tavrel" or "Ethernet", and otherwise "failed: " plus
  // the error, so one string comparison checks both the outcome and the route.
  return result.ok ? result.adapter : "failed: " + result.error;
}

}  // namespace tavrel::test
