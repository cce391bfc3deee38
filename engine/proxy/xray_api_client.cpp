/*
 * Runs the core executable as a command-line client of its own API. RunXrayApiCommand takes the
 * executable path from the owning session and runs it with a three-second limit. QueryStats builds
 * the statsquery command for host_:port_, requires a stat array in the output and only then parses
 * it into counters.
 */
#include "engine/proxy/xray_api_client.h"

#include <iostream>

#include "engine/proxy/proxy_mode_session.h"
#include "engine/proxy/query_stats_output.h"
#include "engine/vpn/core_query.h"

namespace tavrel {

namespace {
constexpr auto kCommandLimit = std::chrono::seconds(3);
}  // namespace

bool XrayApiClient::RunXrayApiCommand(const std::string& arguments, std::string* output) {
  output->clear();
  if (!owner_) return false;
  const std::filesystem::path xray = owner_->XrayPath();
  std::error_code ec;
  if (xray.empty() || !std::filesystem::exists(xray, ec)) return false;
  // A timed-out command still counts as run, so the caller gets whatever output it printed; only a
  // core that never started fails.
  switch (RunCoreQuery(xray, arguments, kCommandLimit, output)) {
    case CoreQueryResult::kNotStarted:
      return false;
    case CoreQueryResult::kTimedOut:
      std::cerr << "RunXrayApiCommand: Timeout waiting for command: " << arguments << std::endl;
      return true;
    case CoreQueryResult::kEnded:
      return true;
  }
  return false;
}

bool XrayApiClient::QueryStats(std::map<std::string, int64_t>* counters) {
  if (!owner_) return false;
  std::string output;
  // The empty pattern selects every counter, and SumProxyTraffic later picks the outbound ones.
  const std::string arguments = "api statsquery -s " + host_ + ":" + std::to_string(port_) + " -pattern \"\"";
  if (!RunXrayApiCommand(arguments, &output) || !HasStatArray(output)) return false;
  *counters = ParseQueryStatsOutput(output);
  return true;
}

}  // namespace tavrel
