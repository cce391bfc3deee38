/*
 * Turns the core's statsquery output into named counters and sums the outbound ones into traffic
 * totals. ParseQueryStatsOutput scans line by line: a line holding "name" or "value" sets the
 * pending pair, and any line with a closing brace stores that pair if a name is pending, then
 * resets it. SumProxyTraffic reads only that map.
 */
#include "engine/proxy/query_stats_output.h"

#include <sstream>

#include "engine/text/text_scan.h"

namespace tavrel {

namespace {

std::string NameOnLine(const std::string& line, size_t key) {
  // key + 6 skips the six-character quoted key, so the colon found follows it; the name is the
  // next quoted string. Any missing part gives an empty name, which is never stored.
  const size_t colon = line.find(':', key + 6);
  if (colon == std::string::npos) return std::string();
  const size_t open = line.find('"', colon);
  if (open == std::string::npos) return std::string();
  const size_t close = line.find('"', open + 1);
  if (close == std::string::npos) return std::string();
  return line.substr(open + 1, close - open - 1);
}

int64_t ValueOnLine(const std::string& line, size_t key) {
  // key + 7 skips the quoted key; the value is the text after the colon up to the first comma, and
  // text that does not parse gives 0.
  const size_t colon = line.find(':', key + 7);
  if (colon == std::string::npos) return 0;
  std::string rest = line.substr(colon + 1);
  if (size_t comma = rest.find(','); comma != std::string::npos) rest.resize(comma);
  return text::ParseInt64(rest).value_or(0);
}

// Adds as unsigned, so a sum past the int64 range wraps rather than overflowing a signed value.
int64_t Wrapped(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

}  // namespace

std::map<std::string, int64_t> ParseQueryStatsOutput(const std::string& output) {
  std::map<std::string, int64_t> counters;
  std::istringstream in(output);
  std::string line, name;
  int64_t value = 0;
  while (std::getline(in, line)) {
    if (size_t k = line.find("\"name\""); k != std::string::npos) name = NameOnLine(line, k);
    if (size_t k = line.find("\"value\""); k != std::string::npos) value = ValueOnLine(line, k);
    // A record on a single line is stored at once; a repeated name overwrites the earlier value.
    if (line.find('}') != std::string::npos && !name.empty()) {
      counters[name] = value;
      name.clear();
      value = 0;
    }
  }
  return counters;
}

TrafficTotals SumProxyTraffic(const std::map<std::string, int64_t>& counters) {
  TrafficTotals t;
  for (const auto& [name, value] : counters) {
    if (name.rfind("outbound>>>", 0) != 0) continue;
    if (name.find("uplink") != std::string::npos)
      t.uplink = Wrapped(t.uplink, value);
    else if (name.find("downlink") != std::string::npos)
      t.downlink = Wrapped(t.downlink, value);
  }
  return t;
}

}  // namespace tavrel
