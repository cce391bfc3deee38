// What a start request costs above the controller's own start: a proxy-mode start with the fake core
// on a typical simulated machine, once called on the controller and once sent by the client through
// the pipe server to a controller of its own. Prints both medians and the difference; asserts nothing.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include "engine/tunnel_controller.h"
#include "os/linux/simhost/store.h"
#include "os/linux/simhost/typical_machine.h"
#include "os/named_pipe.h"
#include "os/paths.h"
#include "plugin/vpn_ipc_client.h"
#include "service/command_handler.h"
#include "service/pipe_server.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 5;

const char kConfig[] =
    R"({"inbounds": [{"tag": "in_proxy", "protocol": "socks", "listen": "127.0.0.1", "port": 10828}],
 "outbounds": [{"tag": "proxy", "protocol": "vless", "settings": {"vnext": [{"address": "203.0.113.10", "port": 443}]}}]})";

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Median milliseconds of start(), each followed by stop() outside the timing.
double TimeStarts(const std::function<bool()>& start, const std::function<void()>& stop) {
  std::vector<double> ms;
  for (int i = 0; i < kRounds; ++i) {
    const auto t0 = Clock::now();
    const bool ok = start();
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    stop();
    if (ok) ms.push_back(took);
  }
  return ms.empty() ? 0 : Median(ms);
}

}  // namespace

int main() {
  try {
    const fs::path root = fs::temp_directory_path() / ("tavrel-start-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "app" / "xray");
    tavrel::os::SetEnv("TAVREL_SIMHOST", (root / "simhost").string());
    tavrel::os::SetEnv("TMPDIR", root.string());
    tavrel::simhost::Store::Default().Write(tavrel::simhost::TypicalMachine());
    fs::copy_file(fs::path(TAVREL_FAKES_DIR) / "xray.exe", root / "app" / "xray" / "xray.exe");
    fs::current_path(root / "app");
    std::cerr.setstate(std::ios::failbit);  // the sessions' own diagnostics

    tavrel::TunnelController controller;
    const double direct = TimeStarts([&] { return controller.Start(kConfig, true, nullptr); },
                                     [&] { controller.Stop(); });

    std::atomic<bool> stop{false};
    std::thread server([&] {
      tavrel::RunPipeServer(stop, [&](uint32_t command, const std::string& payload, std::string* response) {
        tavrel::HandleCommand([&]() -> tavrel::TunnelController& { return controller; }, command, payload,
                              response);
      });
    });
    while (tavrel::os::WaitForPipe(tavrel::ipc::kPipeName, 1000) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    using tavrel::ipc::VpnIpcClient;
    const double piped = TimeStarts([] { return VpnIpcClient::Start(kConfig, true, nullptr); },
                                    [] { VpnIpcClient::Stop(nullptr); });
    stop = true;
    tavrel::WakePipeServer();
    server.join();

    std::printf("proxy-mode start on the controller (median of %d): %.1f ms\n", kRounds, direct);
    std::printf("the same start sent through the pipe (median): %.1f ms, %.1f ms above\n", piped, piped - direct);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrel_service_start_bench: %s\n", e.what());
    return 1;
  }
}
