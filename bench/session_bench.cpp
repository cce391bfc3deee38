// Figures of a whole VPN-mode session with the fake cores on a typical simulated machine:
// connect overhead beyond the pauses the pipeline mandates, how soon Stop gives connectivity back,
// the whole Stop, and one statistics query. Prints them; asserts nothing.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "engine/vpn/vpn_service.h"
#include "os/linux/simhost/routing.h"
#include "os/linux/simhost/store.h"
#include "os/linux/simhost/typical_machine.h"
#include "os/paths.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tavrel::VpnService;

namespace {

// Core start 1000, interface 400, address check 300, route check 400.
constexpr double kMandatedPausesMs = 2100;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Reads the stored simulated machine fresh on each call. It is true while any default route has
// next hop 10.0.85.1.
bool TunnelDefaultPresent() {
  const auto m = tavrel::simhost::Store::Default().Read();
  return std::any_of(m.routes.begin(), m.routes.end(), [](const tavrel::simhost::Route4& r) {
    return tavrel::simhost::IsDefaultRoute(r) && r.next_hop == "10.0.85.1";
  });
}

// Builds a per-process simulated machine for the VPN session and makes app the working folder.
fs::path PrepareMachine() {
  const fs::path root = fs::temp_directory_path() / ("tavrel-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "app" / "xray");
  tavrel::os::SetEnv("TAVREL_SIMHOST", (root / "simhost").string());
  auto m = tavrel::simhost::TypicalMachine();
  // Marks DNS as unreachable in the stored machine before it is written.
  m.dns_unreachable = true;
  tavrel::simhost::Store::Default().Write(m);
  for (const char* exe : {"xray.exe", "tun2socks.exe"})
    fs::copy_file(fs::path(TAVREL_FAKES_DIR) / exe, root / "app" / "xray" / exe);
  // Each data file is created empty, or truncated if present. A failed open is ignored.
  for (const char* data : {"geoip.dat", "geosite.dat", "wintun.dll"}) {
    std::FILE* f = std::fopen((root / "app" / "xray" / data).c_str(), "w");
    if (f) std::fclose(f);
  }
  fs::current_path(root / "app");
  return root;
}

const char kConfig[] = R"({"inbounds": [{"tag": "socks-in", "port": 10808, "protocol": "socks"}],
 "outbounds": [{"tag": "proxy", "protocol": "vless", "settings": {"vnext": [{"address": "203.0.113.10", "port": 443}]}}]})";

}  // namespace

int main() {
  try {
    const fs::path root = PrepareMachine();
    std::cerr.setstate(std::ios::failbit);  // the engine's progress lines
    VpnService engine;
    constexpr int kRuns = 3;
    std::vector<double> overhead, connectivity, stop, query;
    for (int i = 0; i < kRuns; ++i) {
      const auto start = Clock::now();
      // A non-empty result from Start means failure; the comma expression prints a message and
      // returns 1.
      if (!engine.Start(kConfig).empty()) return std::puts("start failed"), 1;
      // Waits at most 30 s for readiness. A timed-out run still records its sample.
      while (!engine.IsTunnelReady() && Clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Overhead is a fraction of the mandated pauses: 2310 ms in all gives (2310 − 2100) / 2100 =
      // 0.10.
      overhead.push_back((Ms(Clock::now() - start) - kMandatedPausesMs) / kMandatedPausesMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // DNS pause, poller running
      std::string out;
      const auto q = Clock::now();
      engine.RunXrayApiQuery("api statsquery -server=127.0.0.1:10086", &out);
      query.push_back(Ms(Clock::now() - q));
      Clock::time_point route_gone{};
      // Started before Stop, so it records the first moment the tunnel's default route is gone, at
      // 1 ms resolution.
      std::thread watch([&] {
        while (TunnelDefaultPresent()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        route_gone = Clock::now();
      });
      const auto s = Clock::now();
      engine.Stop();
      stop.push_back(Ms(Clock::now() - s));
      watch.join();
      // Time from the start of Stop until the route vanished, which can end before Stop returns.
      connectivity.push_back(Ms(route_gone - s));
    }
    // With kRuns at 3, index 1 is the true middle value.
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    std::printf("connect overhead (beyond %.0f ms of mandated pauses): %.2f of the pauses\n", kMandatedPausesMs,
                median(overhead));
    std::printf("stop: connectivity back after %.1f ms, whole stop %.1f ms\n", median(connectivity), median(stop));
    std::printf("one statistics query: %.1f ms\n", median(query));
    std::printf("(median of %d runs)\n", kRuns);
    // Leaves the folder before removing it, since it is the working folder.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "session_bench: %s\n", e.what());
    return 1;
  }
}
