// Figures of proxy mode with the fake core on a typical simulated machine: Start until the system
// proxy points at the core, as a ratio of the 1000 ms of waits the session mandates (500 ms for the
// core to prove it runs, 500 ms before the file is read back); one statistics query; one
// server-delay probe, split into its mandated 1200 ms and the rest. Prints them; asserts nothing.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "bench/bench_machine.h"
#include "engine/proxy/proxy_mode_session.h"
#include "engine/vpn/core_query.h"
#include "os/linux/simhost/http_server.h"
#include "os/linux/simhost/internet.h"
#include "os/linux/simhost/store.h"
#include "os/paths.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kMandatedStartMs = 1000;
constexpr double kMandatedProbeMs = 1200;
constexpr int kRounds = 5;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool ProxySet() {
  return tavrel::simhost::Store::Default().Read().system_proxy.flags == 3;
}

const char kConfig[] =
    R"({"inbounds": [{"tag": "in_proxy", "protocol": "socks", "listen": "127.0.0.1", "port": 10818}],
 "outbounds": [{"tag": "proxy", "protocol": "vless", "settings": {"vnext": [{"address": "203.0.113.10", "port": 443}]}}]})";
const char kUrl[] = "http://web.example.org/";

}  // namespace

int main() {
  try {
    const fs::path root = tavrel::bench::PrepareBenchMachine("proxy-bench");
    tavrel::simhost::HttpServer web(4096);
    std::atomic<bool> serving{true};
    if (!web.Listen(0)) return 1;
    std::thread web_thread([&] { web.ServeWhile([&] { return serving.load(); }); });
    std::string error;
    tavrel::simhost::AddEndpoint(tavrel::simhost::Store::Default(), "web.example.org", "198.51.100.20", 80,
                                 web.port(), &error);

    std::vector<double> start_ms, query_ms, probe_rest_ms;
    {
      std::cerr.setstate(std::ios::failbit);  // the session's own diagnostics
      tavrel::ProxyModeSession session;
      const fs::path xray = root / "app" / "xray" / "xray.exe";
      for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        session.Start(kConfig);
        while (!ProxySet()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        start_ms.push_back(Ms(Clock::now() - t0));
        std::string output;
        const auto q0 = Clock::now();
        tavrel::RunCoreQuery(xray, "api statsquery -s 127.0.0.1:10085 -pattern \"\"", std::chrono::seconds(3),
                             &output);
        query_ms.push_back(Ms(Clock::now() - q0));
        session.Stop();
      }
      for (int i = 0; i < kRounds; ++i) {
        const auto p0 = Clock::now();
        session.RunServerDelayProbe(kConfig, kUrl);
        probe_rest_ms.push_back(Ms(Clock::now() - p0) - kMandatedProbeMs);
      }
      std::cerr.clear();
    }
    serving = false;
    web_thread.join();
    const double start = Median(start_ms);
    std::printf("proxy start to system proxy set: %.1f ms median of %d (%.3f x the %.0f ms mandated)\n",
                start, kRounds, start / kMandatedStartMs, kMandatedStartMs);
    std::printf("one statistics query: %.1f ms median\n", Median(query_ms));
    std::printf("server-delay probe: %.0f ms mandated wait + %.1f ms median rest\n", kMandatedProbeMs,
                Median(probe_rest_ms));
    tavrel::bench::RemoveBenchMachine(root);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "proxy bench: %s\n", e.what());
    return 1;
  }
}
