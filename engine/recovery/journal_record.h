#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/protection/resolver_policy.h"
#include "engine/protection/saved_dns_setting.h"

namespace tavrel {

// What a session changed on the machine and must put back, as a recovery record on disk.
enum class RecordKind {
  kDnsSetting,      // a physical adapter's DNS servers and metric
  kResolverPolicy,  // the two resolver switches
  kDnsGuard,        // the WFP filters in the guard's sublayer
  kHostRoute,       // one /32 route through the physical gateway
  kTunnelRoute,     // default routes through the tunnel
  kTunnelAddress,   // the tunnel's fixed address
  kSharingRule,     // the proxy sharing firewall rule
  kSystemProxy,     // the per-user system proxy pointed at the core
};

// One record: only what its undo needs, never configuration text or credentials.
struct JournalRecord {
  RecordKind kind = RecordKind::kDnsGuard;
  SavedDnsSetting dns;           // kDnsSetting
  ResolverPolicyState resolver;  // kResolverPolicy
  std::string address;           // kHostRoute
};

JournalRecord DnsSettingRecord(const SavedDnsSetting& setting);
JournalRecord ResolverPolicyRecord(const ResolverPolicyState& state);
JournalRecord HostRouteRecord(const std::string& address);
JournalRecord PlainRecord(RecordKind kind);

// Two records with the same key undo the same change; the later one replaces the earlier.
std::string RecordKey(const JournalRecord& record);
std::string RecordKey(RecordKind kind, const std::string& subject);
// What the record puts back, for the log ("DNS on Ethernet", "host route 8.8.8.8").
std::string DescribeRecord(const JournalRecord& record);

// The process a journal belongs to.
struct JournalOwner {
  uint32_t pid = 0;
  std::string exe_name;  // file name of its image, UTF-8
};

// One line per record, after a header naming the owner; every line ends with "\n".
std::string SerializeJournal(const JournalOwner& owner, const std::vector<JournalRecord>& records);

struct ParsedJournal {
  std::optional<JournalOwner> owner;  // empty when the header is damaged
  std::vector<JournalRecord> records;
  size_t unreadable_lines = 0;  // damaged, unknown or cut short
};
// Never throws on any text: what cannot be read is counted and skipped.
ParsedJournal ParseJournal(const std::string& text);

// The order of undo: the latest change first, one undo per key.
std::vector<JournalRecord> PlanUndo(const std::vector<JournalRecord>& records);

}  // namespace tavrel
