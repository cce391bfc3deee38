// The journal's text: a header line, the owner, then one tab-separated line per record.
#include "engine/recovery/journal_record.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <sstream>

#include "engine/protection/dns_commands.h"
#include "engine/vpn/bypass_plan.h"

namespace tavrel {

namespace {

constexpr char kHeader[] = "tavrel-journal 1";

struct NamedKind {
  RecordKind kind;
  const char* name;
};
// The spellings written to disk as each line's first field; changing one makes existing journal
// lines of that kind count as unreadable when parsed.
constexpr NamedKind kKindNames[] = {
    {RecordKind::kDnsSetting, "dns"},           {RecordKind::kResolverPolicy, "resolver"},
    {RecordKind::kDnsGuard, "dns-guard"},       {RecordKind::kHostRoute, "host-route"},
    {RecordKind::kTunnelRoute, "tunnel-route"}, {RecordKind::kTunnelAddress, "tunnel-address"},
    {RecordKind::kSharingRule, "sharing-rule"}, {RecordKind::kSystemProxy, "system-proxy"},
};

// Linear lookup in kKindNames; a kind missing from the table is written as "?", which KindFromName
// never matches.
const char* KindName(RecordKind kind) {
  for (const auto& k : kKindNames)
    if (k.kind == kind) return k.name;
  return "?";
}

std::optional<RecordKind> KindFromName(const std::string& name) {
  for (const auto& k : kKindNames)
    if (name == k.name) return k.kind;
  return std::nullopt;
}

// Every separator splits, so empty parts are kept: "a,,b" gives {"a", "", "b"}, "a," gives {"a",
// ""}, and "" gives {""}, never an empty vector.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Accepts only a whole string of plain decimal digits that fits T: "12" gives 12, while "", "+1",
// " 1", "12a", and for an unsigned T "-1" or a value past its maximum, give nothing.
template <typename T>
std::optional<T> Whole(const std::string& text) {
  T value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<uint32_t> Number(const std::string& text) {
  return Whole<uint32_t>(text);
}

std::optional<uint64_t> Number64(const std::string& text) {
  return Whole<uint64_t>(text);
}

// Only the exact texts "0" and "1" that Bit writes are accepted.
std::optional<bool> Flag(const std::string& text) {
  if (text == "0") return false;
  if (text == "1") return true;
  return std::nullopt;
}

std::string Bit(bool b) {
  return b ? "1" : "0";
}

// Comma-joined; an empty list gives an empty field, which ParseDns reads back as no servers.
std::string Join(const std::vector<std::string>& items) {
  std::string joined;
  for (const auto& item : items) joined += (joined.empty() ? "" : ",") + item;
  return joined;
}

// The tab-prefixed fields after the kind name; kinds not listed carry no data, so their line is
// the name alone. A DNS line has ten fields in all, a resolver line five and a host-route line
// two, which is what the parsers below check.
std::string FieldsOf(const JournalRecord& r) {
  switch (r.kind) {
    case RecordKind::kDnsSetting:
      return "\t" + std::to_string(r.dns.if_index) + "\t" + r.dns.name + "\t" + Bit(r.dns.dhcp_enabled) +
             "\t" + Join(r.dns.ipv4_servers) + "\t" + Bit(r.dns.metric_saved) + "\t" +
             std::to_string(r.dns.metric) + "\t" + Bit(r.dns.automatic_metric) + "\t" +
             std::to_string(r.dns.luid) + "\t" + Bit(r.dns.dns_by_hand);
    case RecordKind::kResolverPolicy:
      return "\t" + Bit(r.resolver.had_smart_name_value) + "\t" +
             std::to_string(r.resolver.smart_name_value) + "\t" + Bit(r.resolver.had_parallel_value) + "\t" +
             std::to_string(r.resolver.parallel_value);
    case RecordKind::kHostRoute:
      return "\t" + r.address;
    default:
      return "";
  }
}

std::optional<JournalRecord> ParseDns(const std::vector<std::string>& f) {
  // Eight fields before the interface's LUID and the hand-set flag were recorded.
  if (f.size() != 8 && f.size() != 10) return std::nullopt;
  JournalRecord r = PlainRecord(RecordKind::kDnsSetting);
  // Field positions follow FieldsOf: 1 index, 2 name, 3 DHCP flag, 4 servers, 5 metric-saved flag,
  // 6 metric, 7 automatic flag, then 8 LUID and 9 hand-set flag.
  const auto index = Number(f[1]), metric = Number(f[6]);
  const auto dhcp = Flag(f[3]), saved = Flag(f[5]), automatic = Flag(f[7]);
  // The name reaches a command line on the way back.
  if (!index || !metric || !dhcp || !saved || !automatic || f[2].empty() || !IsCmdSafeAdapterName(f[2]))
    return std::nullopt;
  r.dns.if_index = *index;
  r.dns.name = f[2];
  r.dns.dhcp_enabled = *dhcp;
  // Guarded because Split("", ',') returns one empty part, which would fail the address check
  // below.
  if (!f[4].empty()) r.dns.ipv4_servers = Split(f[4], ',');
  for (const auto& server : r.dns.ipv4_servers)
    if (!IsIpv4Literal(server)) return std::nullopt;
  r.dns.metric_saved = *saved;
  r.dns.metric = *metric;
  r.dns.automatic_metric = *automatic;
  // Default for the eight-field form: servers count as hand-set exactly when DHCP was off; the
  // ten-field form overrides it.
  r.dns.dns_by_hand = !r.dns.dhcp_enabled;
  if (f.size() == 10) {
    const auto by_hand = Flag(f[9]);
    const auto luid = Number64(f[8]);
    // In the ten-field form a bad LUID or flag rejects the whole line rather than falling back to
    // the default.
    if (!by_hand || !luid) return std::nullopt;
    r.dns.dns_by_hand = *by_hand;
    r.dns.luid = *luid;
  }
  return r;
}

// Five fields: the kind, then a flag and a value for each of the two switches;
// ResolverPolicyRecord marks the result applied.
std::optional<JournalRecord> ParseResolver(const std::vector<std::string>& f) {
  if (f.size() != 5) return std::nullopt;
  const auto had_smart = Flag(f[1]), had_parallel = Flag(f[3]);
  const auto smart = Number(f[2]), parallel = Number(f[4]);
  if (!had_smart || !had_parallel || !smart || !parallel) return std::nullopt;
  ResolverPolicyState s;
  s.applied = true;
  s.had_smart_name_value = *had_smart;
  s.smart_name_value = *smart;
  s.had_parallel_value = *had_parallel;
  s.parallel_value = *parallel;
  return ResolverPolicyRecord(s);
}

// Split always returns at least one part, so f[0] exists even for an empty line, which then fails
// the kind lookup.
std::optional<JournalRecord> ParseRecord(const std::string& line) {
  const std::vector<std::string> f = Split(line, '\t');
  const auto kind = KindFromName(f[0]);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case RecordKind::kDnsSetting:
      return ParseDns(f);
    case RecordKind::kResolverPolicy:
      return ParseResolver(f);
    case RecordKind::kHostRoute:
      if (f.size() != 2 || !IsIpv4Literal(f[1])) return std::nullopt;
      return HostRouteRecord(f[1]);
    default:
      // Kinds without data must have nothing after the name; a stray tab makes the line
      // unreadable.
      if (f.size() != 1) return std::nullopt;
      return PlainRecord(*kind);
  }
}

// Expects "owner", pid and exe name separated by tabs; an exe name containing a tab yields more
// than three fields and is rejected, as is pid 0.
std::optional<JournalOwner> ParseOwner(const std::string& line) {
  const std::vector<std::string> f = Split(line, '\t');
  if (f.size() != 3 || f[0] != "owner" || f[2].empty()) return std::nullopt;
  const auto pid = Number(f[1]);
  if (!pid || *pid == 0) return std::nullopt;
  return JournalOwner{*pid, f[2]};
}

}  // namespace

JournalRecord PlainRecord(RecordKind kind) {
  JournalRecord r;
  r.kind = kind;
  return r;
}

JournalRecord DnsSettingRecord(const SavedDnsSetting& setting) {
  JournalRecord r = PlainRecord(RecordKind::kDnsSetting);
  r.dns = setting;
  return r;
}

JournalRecord ResolverPolicyRecord(const ResolverPolicyState& state) {
  JournalRecord r = PlainRecord(RecordKind::kResolverPolicy);
  r.resolver = state;
  r.resolver.applied = true;
  return r;
}

JournalRecord HostRouteRecord(const std::string& address) {
  JournalRecord r = PlainRecord(RecordKind::kHostRoute);
  r.address = address;
  return r;
}

std::string RecordKey(RecordKind kind, const std::string& subject) {
  return std::string(KindName(kind)) + "\t" + subject;
}

// DNS records are keyed by interface index and host routes by address; any other kind has one key,
// so a later record of it replaces an earlier one.
std::string RecordKey(const JournalRecord& r) {
  if (r.kind == RecordKind::kDnsSetting) return RecordKey(r.kind, std::to_string(r.dns.if_index));
  if (r.kind == RecordKind::kHostRoute) return RecordKey(r.kind, r.address);
  return RecordKey(r.kind, "");
}

std::string DescribeRecord(const JournalRecord& r) {
  switch (r.kind) {
    case RecordKind::kDnsSetting:
      return "DNS on " + r.dns.name;
    case RecordKind::kResolverPolicy:
      return "resolver policy";
    case RecordKind::kDnsGuard:
      return "DNS guard filters";
    case RecordKind::kHostRoute:
      return "host route " + r.address;
    case RecordKind::kTunnelRoute:
      return "tunnel default routes";
    case RecordKind::kTunnelAddress:
      return "tunnel address";
    case RecordKind::kSharingRule:
      return "proxy sharing rule";
    case RecordKind::kSystemProxy:
      return "system proxy";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

// Header line, owner line, then one line per record in the given order; each ends with a newline,
// so a complete journal splits into an empty last part.
std::string SerializeJournal(const JournalOwner& owner, const std::vector<JournalRecord>& records) {
  std::string text =
      std::string(kHeader) + "\nowner\t" + std::to_string(owner.pid) + "\t" + owner.exe_name + "\n";
  for (const auto& r : records) text += std::string(KindName(r.kind)) + FieldsOf(r) + "\n";
  return text;
}

ParsedJournal ParseJournal(const std::string& text) {
  ParsedJournal parsed;
  // Example: header, owner and one record, each ending in a newline, split into four parts, the
  // last empty; text cut mid-line leaves a non-empty last part instead.
  std::vector<std::string> lines = Split(text, '\n');
  // The part after the last line break is a line cut short (or nothing at all).
  if (!lines.back().empty()) ++parsed.unreadable_lines;
  lines.pop_back();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 && lines[i] == kHeader) continue;
    if (i <= 1 && !parsed.owner && (parsed.owner = ParseOwner(lines[i]))) continue;
    if (auto record = ParseRecord(lines[i]))
      parsed.records.push_back(std::move(*record));
    else
      ++parsed.unreadable_lines;
  }
  return parsed;
}

std::vector<JournalRecord> PlanUndo(const std::vector<JournalRecord>& records) {
  std::vector<JournalRecord> plan;
  std::set<std::string> seen;
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    if (seen.insert(RecordKey(*it)).second) plan.push_back(*it);
  return plan;
}

}  // namespace tavrel
