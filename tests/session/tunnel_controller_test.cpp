#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "engine/protection/dns_restore.h"
#include "engine/tunnel_controller.h"
#include "ipc/status_text.h"
#include "service/command_handler.h"
#include "tests/support/vpn_session_fixture.h"

namespace tavrel {
namespace {

using test::Eventually;

TEST(TunnelControllerValidation, OnlyTextsThatLookLikeJson) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"{}", true},       {"[1]", true},  {"\r\n \t[", true},        {"", false},
      {" \r\n\t", false}, {"x{}", false}, {"\xEF\xBB\xBF{}", false}, {"\v{}", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(LooksLikeJson(text), ok) << text;
}

// The controller and the service's command handler over the fake cores on a simulated machine.
class TunnelControllerTest : public test::VpnSessionTest {
 protected:
  void SetUp() override {
    VpnSessionTest::SetUp();
    testing::internal::CaptureStderr();
    controller_ = std::make_unique<TunnelController>();
    testing::internal::GetCapturedStderr();
    CreateEngine();  // only for the state before the session, which the checks compare with
    controller_->SetUnexpectedExitCallback([this] { ++exits_; });
    ClearLog();
  }
  void TearDown() override {
    controller_.reset();
    VpnSessionTest::TearDown();
  }

  std::string Request(uint32_t command, const std::string& payload) {
    std::string response;
    HandleCommand([this]() -> TunnelController& { return *controller_; }, command, payload, &response);
    return response;
  }
  ipc::StatusPayload Status() {
    ipc::StatusPayload status;
    EXPECT_TRUE(ipc::ParseStatusResponse(Request(4, ""), &status, nullptr));
    return status;
  }
  std::unique_ptr<TunnelController> controller_;
  std::atomic<int> exits_{0};
};

TEST_F(TunnelControllerTest, RequestsThatNeverReachAnEngine) {
  const std::string invalid = "ERR:" + std::string(TunnelController::kInvalidConfigMessage);
  const std::vector<std::pair<std::pair<uint32_t, std::string>, std::string>> cases = {
      {{1, ""}, "OK"},
      {{2, ""}, "ERR:Missing VPN config."},
      {{2, "0\n"}, invalid},
      {{2, "1\n"}, invalid},
      {{2, "0\nnot json"}, invalid},
      {{9, "whatever"}, "ERR:Unknown command."},
      {{0, ""}, "ERR:Unknown command."},
      {{3, ""}, "OK"},
      {{4, ""}, "OK running=0 tunnel=0 up=0 down=0"},
  };
  for (const auto& [request, response] : cases)
    EXPECT_EQ(Request(request.first, request.second), response) << request.first << " " << request.second;
  EXPECT_FALSE(controller_->IsActive());
  EXPECT_NE(LogText().find("IPC start failed: missing config"), std::string::npos);
  EXPECT_NE(LogText().find("IPC start failed: Invalid VPN configuration."), std::string::npos);
}

TEST_F(TunnelControllerTest, VpnSessionThroughTheHandlerThenAProxyStartStopsIt) {
  // Any mode byte other than "1" is VPN mode.
  ASSERT_EQ(Request(2, "X\n" + Config()), "OK") << LogText();
  EXPECT_TRUE(Status().running);
  ASSERT_TRUE(Eventually([&] { return Status().tunnel; })) << LogText();
  EXPECT_TRUE(controller_->IsAdapterPresent());

  std::string error;
  const bool proxy = controller_->Start(Config(), true, &error);
  // The VPN engine was stopped first, whatever the proxy engine then did.
  EXPECT_EQ(exits_, 1);
  EXPECT_FALSE(controller_->IsAdapterPresent() && Status().tunnel && !proxy);
  if (!proxy) {
    EXPECT_EQ(error, "Could not start proxy mode. Ensure xray.exe is in the xray folder next to tavrel.exe.");
    EXPECT_FALSE(controller_->IsActive());
    EXPECT_FALSE(controller_->IsTunnelReady());
  } else {
    EXPECT_EQ(controller_->IsTunnelReady(), controller_->IsActive());
  }
  EXPECT_EQ(Request(3, ""), "OK");
  EXPECT_FALSE(Status().running);
  EXPECT_TRUE(OnlyLastingChanges());
}

TEST_F(TunnelControllerTest, TheConnectThreadsEndClearsActiveAndCallsBackOnce) {
  ASSERT_TRUE(controller_->Start(Config(), false, nullptr));
  ASSERT_TRUE(Eventually([&] { return controller_->IsTunnelReady(); })) << LogText();
  controller_->Stop();
  EXPECT_EQ(exits_, 1);
  EXPECT_FALSE(controller_->IsActive());
  // The final teardown after a stop, as the service and the plugin do it.
  controller_->FastDisconnect();
  EXPECT_EQ(exits_, 1);
  EXPECT_FALSE(controller_->IsTunnelReady());
}

// A VPN session whose tunnel process died keeps the guard and the resolver policy until the VPN
// engine's Stop; a following proxy-mode start must be that Stop.
TEST_F(TunnelControllerTest, ProxyStartAfterAVpnSessionEndedByItselfUnblocksDns) {
  ASSERT_TRUE(controller_->Start(Config(), false, nullptr));
  ASSERT_TRUE(Eventually([&] { return controller_->IsTunnelReady(); })) << LogText();
  const simhost::Machine machine = Machine();
  const simhost::Adapter* tunnel = machine.FindAdapter("Tavrel");
  ASSERT_NE(tunnel, nullptr);
  ASSERT_EQ(::kill(tunnel->owner_pid, SIGKILL), 0);
  ASSERT_TRUE(Eventually([&] { return exits_ == 1; })) << LogText();
  ASSERT_TRUE(WaitForDnsRestores(std::chrono::seconds(60)));
  ASSERT_NE(Describe().find("DisableSmartNameResolution = 1"), std::string::npos) << Describe();

  testing::internal::CaptureStderr();
  ASSERT_TRUE(controller_->Start(Config(), true, nullptr));
  testing::internal::GetCapturedStderr();
  const std::string state = Describe();
  EXPECT_EQ(state.find("DisableSmartNameResolution = 1"), std::string::npos) << state;
  EXPECT_EQ(state.find("wfp filter "), std::string::npos) << state;
  controller_->Stop();
  EXPECT_TRUE(OnlyLastingChanges());
}

// Proxy mode is running only while its core is: one that dies takes "running" and "tunnel" with it.
TEST_F(TunnelControllerTest, ProxyModeWhoseCoreDiesIsNotActive) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(controller_->Start(Config("vpn.example.net", R"("__fake": {"exit_after_ms": 1500},)"), true, nullptr));
  EXPECT_TRUE(controller_->IsActive());
  EXPECT_TRUE(Eventually([&] { return !controller_->IsActive(); }));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(controller_->IsTunnelReady());
  const ipc::StatusPayload status = Status();
  EXPECT_FALSE(status.running);
  EXPECT_FALSE(status.tunnel);
  controller_->Stop();
}

}  // namespace
}  // namespace tavrel
