/*
 * Reads the core's "api statsquery" answer by scanning text. It locates the "stat" array, cuts out
 * each {...} span, pulls "name" and "value" from it with regexes, and sums the values whose names
 * contain the proxy uplink or downlink counter name. The entries are assumed to be flat, because
 * each span ends at the first "}" after its "{".
 */
#include "engine/vpn/stats_output.h"

#include "engine/text/pattern_failure.h"
#include "engine/text/regex.h"
#include "engine/text/text_scan.h"
#include "engine/vpn/core_commands.h"

namespace tavrel {

namespace {

std::string FirstGroup(const Regex& re, const std::string& text) {
  RegexMatch m;
  std::string error;
  // A search that fails with an error is logged. A plain miss gives an empty string, and an empty
  // value later parses to 0.
  if (re.Search(text, &m, &error)) return m.Str(1);
  if (!error.empty()) LogPatternFailure("ParseVpnStatsOutput", error);
  return std::string();
}

// Counters are cumulative byte counts; a garbled answer must not overflow the sum.
void Add(int64_t* total, int64_t value) {
  *total = static_cast<int64_t>(static_cast<uint64_t>(*total) + static_cast<uint64_t>(value));
}

// Just after the "[" of the "stat" array, or npos.
size_t StatArrayStart(const std::string& output) {
  const size_t stat = output.find("\"stat\"");
  if (stat == std::string::npos) return std::string::npos;
  const size_t open = output.find('[', stat);
  // The position just after "[" is returned so that the entry scan starts inside the array.
  return open == std::string::npos ? open : open + 1;
}

}  // namespace

bool HasStatArray(const std::string& output) {
  return StatArrayStart(output) != std::string::npos;
}

TrafficTotals ParseVpnStatsOutput(const std::string& output) {
  static const Regex name_re(R"re("name"\s*:\s*"([^"]+)")re");
  static const Regex value_re(R"re("value"\s*:\s*(\d+))re");
  TrafficTotals totals;
  // Text shorter than the six characters of "stat" with its quotes cannot hold the array.
  if (output.size() < 6) return totals;
  size_t pos = StatArrayStart(output);
  if (pos == std::string::npos) return totals;
  while (true) {
    const size_t open = output.find('{', pos);
    if (open == std::string::npos) break;
    const size_t close = output.find('}', open);
    if (close == std::string::npos) break;
    const std::string entry = output.substr(open, close - open + 1);
    const std::string name = FirstGroup(name_re, entry);
    // A missing or unparsable value adds 0.
    const int64_t value = text::ParseInt64(FirstGroup(value_re, entry)).value_or(0);
    // The match is by substring, so any stat name containing a counter name is summed. The else
    // means one entry adds to at most one total.
    if (name.find(core::kProxyUplinkCounter) != std::string::npos)
      Add(&totals.uplink, value);
    else if (name.find(core::kProxyDownlinkCounter) != std::string::npos)
      Add(&totals.downlink, value);
    // Scanning resumes after the "}". The loop stops only when no further "{" or matching "}" is
    // found, not at the closing "]".
    pos = close + 1;
  }
  return totals;
}

}  // namespace tavrel
