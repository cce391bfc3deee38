// Speed of the configuration text functions on configurations of 1 KB to 16 MiB, each beside one
// std::string::find pass over the same bytes ("vs_find" is the ratio of the two).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <map>

#include "engine/config/config_metadata.h"
#include "engine/config/server_address.h"
#include "engine/config/vpn_injection.h"
#include "engine/proxy/api_config_injection.h"
#include "engine/proxy/inbound_socks_port.h"
#include "engine/proxy/query_stats_output.h"
#include "engine/vpn/socks_port_search.h"
#include "engine/vpn/stats_output.h"
#include "os/paths.h"
#include "plugin/blocked_apps.h"
#include "plugin/socks_port.h"

namespace tavrel {
namespace {

// A realistic configuration grown to `size` bytes with more outbounds; the server, the metadata
// and the SOCKS inbound sit where a real one has them.
std::string MakeConfig(size_t size) {
  std::string s = R"({"__tavrel_blocked_apps":["game.exe"],
  "tavrelMeta": {"panelHost": "panel.example.com", "bypassSubnets": ["192.168.0.0/16"], "directDomains": ["a.example"], "shareProxyPorts": [8080]},
  "log": {"loglevel": "warning"},
  "dns": {"servers": ["9.9.9.9", "8.8.8.8"]},
  "inbounds": [{"tag": "socks-in", "port": 10808, "listen": "127.0.0.1", "protocol": "socks"}],
  "outbounds": [{"tag": "proxy", "protocol": "vless", "settings": {"vnext": [{"address": "vpn.example.net", "port": 443}]}})";
  // Each pass appends one whole spare outbound. The loop stops once another copy plus four bytes
  // would reach size, so the result, closed by "]}", stays below size whenever the starting
  // literal is already shorter than size.
  const std::string extra =
      R"(,
    {"tag": "spare", "protocol": "freedom", "settings": {"domainStrategy": "UseIP", "redirect": "", "note": "xxxxxxxxxxxxxxxx"}})";
  while (s.size() + extra.size() + 4 < size) s += extra;
  // Closes the outbounds array and then the root object.
  s += "]}";
  return s;
}

// Builds one text per size and keeps it for the whole run, so every benchmark of that size reads
// the same bytes. Map nodes never move, so a returned reference stays valid as other sizes are
// added.
const std::string& Config(size_t size) {
  static std::map<size_t, std::string> cache;
  auto it = cache.find(size);
  if (it == cache.end()) it = cache.emplace(size, MakeConfig(size)).first;
  return it->second;
}

// Returns the mean seconds of one call over repeat calls, so repeat must be above zero.
double Seconds(const std::function<void()>& f, int repeat) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeat; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeat;
}

// Times each size once per process and caches it, so the later benchmarks of that size reuse the
// same denominator.
double BaselineSeconds(size_t size) {
  static std::map<size_t, double> cache;
  if (auto it = cache.find(size); it != cache.end()) return it->second;
  const std::string& c = Config(size);
  // The generated texts contain no byte 0x01, so each find scans every byte and returns npos.
  // Texts below 1 MiB repeat 2000 times and larger ones 20 times: 100 KiB gets 2000, 16 MiB gets
  // 20.
  const double t = Seconds([&] { benchmark::DoNotOptimize(c.find('\x01')); }, size < (1u << 20) ? 2000 : 20);
  return cache[size] = t;
}

// Times each call of f with its own clock reads and sums them, so the ratio uses the plain mean
// cost of one call. The same cached text is used for every iteration.
template <typename F>
void Measure(benchmark::State& state, F f) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::string& config = Config(size);
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    f(config);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++n;
  }
  // Reports throughput as the whole text's bytes times the number of calls.
  state.SetBytesProcessed(n * static_cast<int64_t>(size));
  // Mean seconds per call divided by the baseline's. For example, 3 ms against a 0.5 ms find gives
  // vs_find 6.0. The baseline is taken after the loop, so its cost stays out of the loop's timing.
  state.counters["vs_find"] = (total / static_cast<double>(n)) / BaselineSeconds(size);
}

// Its first function reports every port as true, and its second always gives 40000. Every call of
// InjectApiConfigText therefore sees the same answers.
const PortProbe kAllFree{[](int32_t) { return true; }, [] { return uint16_t{40000}; }};

// Times find against itself, so vs_find should sit near 1 and shows how noisy the ratio is.
void BM_Baseline(benchmark::State& s) {
  Measure(s, [](const std::string& c) { benchmark::DoNotOptimize(c.find('\x01')); });
}
void BM_ExtractConfigMetadata(benchmark::State& s) {
  // ExtractConfigMetadata cuts members out of its argument. Without this copy, the first call
  // would strip the cached text and later calls would measure a different one; the copy's cost is
  // inside the timing.
  Measure(s, [](const std::string& c) {
    std::string t = c;
    benchmark::DoNotOptimize(ExtractConfigMetadata(t));
  });
}
void BM_ExtractServerAddress(benchmark::State& s) {
  Measure(s, [](const std::string& c) { benchmark::DoNotOptimize(ExtractServerAddress(c)); });
}
void BM_InjectVpnConfig(benchmark::State& s) {
  Measure(s, [](const std::string& c) {
    benchmark::DoNotOptimize(InjectVpnConfigText(c, {"p", {"d"}, {"a.exe"}}));
  });
}
void BM_ExtractOsDnsServers(benchmark::State& s) {
  Measure(s, [](const std::string& c) { benchmark::DoNotOptimize(ExtractOsDnsServers(c)); });
}
void BM_FindVpnSocksPort(benchmark::State& s) {
  Measure(s, [](const std::string& c) { benchmark::DoNotOptimize(FindVpnSocksPort(c)); });
}
void BM_ExtractSocksPort(benchmark::State& s) {
  Measure(s, [](const std::string& c) { benchmark::DoNotOptimize(ExtractSocksPort(c)); });
}
void BM_ExtractInboundSocksPort(benchmark::State& s) {
  Measure(s, [](const std::string& c) { benchmark::DoNotOptimize(ExtractInboundSocksPort(c)); });
}
void BM_ParseVpnStatsOutput(benchmark::State& s) {
  Measure(s, [](const std::string& c) { benchmark::DoNotOptimize(ParseVpnStatsOutput(c)); });
}
void BM_ParseQueryStatsOutput(benchmark::State& s) {
  Measure(s, [](const std::string& c) { benchmark::DoNotOptimize(ParseQueryStatsOutput(c)); });
}
void BM_InjectApiConfig(benchmark::State& s) {
  Measure(s, [](const std::string& c) { benchmark::DoNotOptimize(InjectApiConfigText(c, kAllFree)); });
}
void BM_DetectApiAddress(benchmark::State& s) {
  Measure(s, [](const std::string& c) { benchmark::DoNotOptimize(DetectApiAddressText(c)); });
}
void BM_EmbedBlockedAppsMeta(benchmark::State& s) {
  // Builds the argument map once, outside the timed calls, and passes it by address.
  const flutter::EncodableMap args{
      {flutter::EncodableValue("blocked_apps"),
       flutter::EncodableValue(flutter::EncodableList{flutter::EncodableValue("a.exe")})}};
  Measure(s, [&](const std::string& c) { benchmark::DoNotOptimize(EmbedBlockedAppsMeta(c, &args)); });
}

// Hostile floods that made the searches quadratic: many socks-tagged inbounds with no port after
// them, and many metadata lists that never close. Each should stay linear in its size.
std::string Flood(const std::string& head, const std::string& unit, size_t size) {
  // Appends whole units while the next one still fits below size. The result never closes its
  // brackets or lists.
  std::string s = head;
  while (s.size() + unit.size() < size) s += unit;
  return s;
}

// Caches each text by kind and size, so repeated runs of one flood benchmark reuse one string.
const std::string& FloodText(int kind, size_t size) {
  static std::map<std::pair<int, size_t>, std::string> cache;
  auto it = cache.find({kind, size});
  if (it != cache.end()) return it->second;
  // Kind 0 repeats socks-tagged inbounds with no port, and kind 1 repeats in_proxy inbounds with
  // no port. Any other kind repeats metadata lists that never close.
  std::string text = kind == 0   ? Flood(R"({"inbounds":[)", R"({"tag":"socks","protocol":"socks"},)", size)
                     : kind == 1 ? Flood(R"({"inbounds":[)", R"({"tag": "in_proxy", "x": 1},)", size)
                                 : Flood(R"({"tavrelMeta":{)", R"("bypassSubnets":["x","shareProxyPorts":[1,)", size);
  return cache.emplace(std::make_pair(kind, size), std::move(text)).first->second;
}

template <typename F>
void MeasureFlood(benchmark::State& state, int kind, F f) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::string& text = FloodText(kind, size);
  for (auto _ : state) f(text);
  // Unlike Measure, no vs_find counter is set here; only bytes per second is reported.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_FloodFindVpnSocksPort(benchmark::State& s) {
  MeasureFlood(s, 0, [](const std::string& c) { benchmark::DoNotOptimize(FindVpnSocksPort(c)); });
}
void BM_FloodExtractSocksPort(benchmark::State& s) {
  MeasureFlood(s, 0, [](const std::string& c) { benchmark::DoNotOptimize(ExtractSocksPort(c)); });
}
void BM_FloodExtractInboundSocksPort(benchmark::State& s) {
  MeasureFlood(s, 1, [](const std::string& c) { benchmark::DoNotOptimize(ExtractInboundSocksPort(c)); });
}
// The copy keeps the cached flood intact, since ExtractConfigMetadata edits its argument.
void BM_FloodExtractConfigMetadata(benchmark::State& s) {
  MeasureFlood(s, 2, [](const std::string& c) {
    std::string t = c;
    benchmark::DoNotOptimize(ExtractConfigMetadata(t));
  });
}

// Appended after each BENCHMARK to run it at 1 KiB, 100 KiB, 1 MiB and 16 MiB, reported in
// milliseconds.
#define SIZES ->Arg(1024)->Arg(100 * 1024)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Baseline) SIZES;
BENCHMARK(BM_ExtractConfigMetadata) SIZES;
BENCHMARK(BM_ExtractServerAddress) SIZES;
BENCHMARK(BM_InjectVpnConfig) SIZES;
BENCHMARK(BM_ExtractOsDnsServers) SIZES;
BENCHMARK(BM_FindVpnSocksPort) SIZES;
BENCHMARK(BM_ExtractSocksPort) SIZES;
BENCHMARK(BM_ExtractInboundSocksPort) SIZES;
BENCHMARK(BM_ParseVpnStatsOutput) SIZES;
BENCHMARK(BM_ParseQueryStatsOutput) SIZES;
BENCHMARK(BM_InjectApiConfig) SIZES;
BENCHMARK(BM_DetectApiAddress) SIZES;
BENCHMARK(BM_EmbedBlockedAppsMeta) SIZES;
// The step from 100 KiB to 200 KiB doubles the input. A linear search about doubles its time
// there, while a quadratic one about quadruples it.
#define FLOOD_SIZES ->Arg(100 * 1024)->Arg(200 * 1024)->Arg(1 << 20)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_FloodFindVpnSocksPort) FLOOD_SIZES;
BENCHMARK(BM_FloodExtractSocksPort) FLOOD_SIZES;
BENCHMARK(BM_FloodExtractInboundSocksPort) FLOOD_SIZES;
BENCHMARK(BM_FloodExtractConfigMetadata) FLOOD_SIZES;

}  // namespace
}  // namespace tavrel

// The simulator path is set before the library starts, so every benchmarked call sees it.
int main(int argc, char** argv) {
  // The functions log and print progress; keep both away from the terminal and the real machine.
  tavrel::os::SetEnv("TAVREL_SIMHOST", (tavrel::os::TempDirectory() / "tavrel-bench-simhost").string());
  // With failbit set, every later write to std::cerr is dropped until the state is cleared.
  std::cerr.setstate(std::ios::failbit);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
