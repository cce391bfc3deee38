/*
 * Tests the recovery journal. Every record kind must survive serializing and parsing unchanged,
 * and damaged lines must be counted and skipped without losing the good records around them.
 * PlanUndo must order records for undoing, and journal file names must be classified by owner pid
 * and state.
 */
#include <gtest/gtest.h>

#include "engine/recovery/journal_names.h"
#include "engine/recovery/journal_record.h"

namespace tavrel {
namespace {

// Every field holds a non-default value, so a field dropped by the writer or the reader shows up
// in the round trip.
SavedDnsSetting Ethernet() {
  SavedDnsSetting s;
  s.name = "Ethernet 2";
  s.if_index = 7;
  s.dhcp_enabled = true;
  s.dns_by_hand = true;  // a DHCP address with servers set by hand
  s.luid = 0x0006000000000012;
  s.ipv4_servers = {"192.168.1.1", "9.9.9.9"};
  s.metric_saved = true;
  s.metric = 25;
  s.automatic_metric = true;
  return s;
}

// One record of each kind, in a fixed order that the round-trip test checks by index.
std::vector<JournalRecord> EveryKind() {
  ResolverPolicyState policy;
  policy.had_smart_name_value = true;
  policy.smart_name_value = 0;
  policy.had_parallel_value = false;
  return {DnsSettingRecord(Ethernet()),          ResolverPolicyRecord(policy),
          PlainRecord(RecordKind::kDnsGuard),    HostRouteRecord("203.0.113.10"),
          PlainRecord(RecordKind::kTunnelRoute), PlainRecord(RecordKind::kTunnelAddress),
          PlainRecord(RecordKind::kSharingRule), PlainRecord(RecordKind::kSystemProxy)};
}

// The pid and executable name written into the journal's owner line.
const JournalOwner kOwner{4242, "tavrel_tunnel.exe"};

// Writing the parsed records again must reproduce the text byte for byte.
TEST(JournalRecord, EveryKindSurvivesTheRoundTrip) {
  const std::string text = SerializeJournal(kOwner, EveryKind());
  const ParsedJournal parsed = ParseJournal(text);
  EXPECT_EQ(parsed.unreadable_lines, 0u);
  ASSERT_TRUE(parsed.owner);
  EXPECT_EQ(parsed.owner->pid, 4242u);
  EXPECT_EQ(parsed.owner->exe_name, "tavrel_tunnel.exe");
  ASSERT_EQ(parsed.records.size(), EveryKind().size());
  EXPECT_EQ(SerializeJournal(kOwner, parsed.records), text);
  const SavedDnsSetting& dns = parsed.records[0].dns;
  EXPECT_EQ(dns.name, "Ethernet 2");
  EXPECT_EQ(dns.ipv4_servers, Ethernet().ipv4_servers);
  EXPECT_TRUE(dns.metric_saved && dns.automatic_metric);
  EXPECT_EQ(dns.metric, 25u);
  EXPECT_TRUE(dns.dhcp_enabled && dns.dns_by_hand);
  EXPECT_EQ(dns.luid, 0x0006000000000012u);
  EXPECT_TRUE(parsed.records[1].resolver.had_smart_name_value);
  EXPECT_FALSE(parsed.records[1].resolver.had_parallel_value);
}

// Damage of every kind is counted and skipped; the good records around it are still read.
TEST(JournalRecord, DamagedLinesAreSkippedAndCounted) {
  // A version line plus a tab-separated owner line. The good part holds two valid records.
  const std::string head = "tavrel-journal 1\nowner\t4242\ttavrel_tunnel.exe\n";
  const std::string good = "host-route\t8.8.8.8\ndns-guard\n";
  struct Case {
    const char* what;
    std::string text;
    size_t records, unreadable;
    bool owner;
  };
  // A cut-off final line or owner line counts as one unreadable line. A name with a quote and '&',
  // a server with ';', an interface index over 32 bits and an extra field are each refused.
  // Without a header the records are still read but there is no owner.
  const std::vector<Case> cases = {
      {"whole", head + good, 2, 0, true},
      {"last line cut short", head + good + "host-route\t1.1.1", 2, 1, true},
      {"cut inside the header", "tavrel-journal 1\nowner\t42", 0, 1, false},
      {"unknown kind", head + "reboot\n" + good, 2, 1, true},
      {"address that is no address", head + "host-route\t8.8.8\n" + good, 2, 1, true},
      {"name a command line would run", head + "dns\t7\tEth\"&calc\t1\t\t0\t0\t0\n" + good, 2, 1, true},
      {"server that is no address", head + "dns\t7\tEthernet\t0\t1.2.3.4;x\t0\t0\t0\n" + good, 2, 1, true},
      {"number out of range", head + "dns\t99999999999\tEthernet\t1\t\t0\t0\t0\n" + good, 2, 1, true},
      {"extra field", head + "dns-guard\tx\n" + good, 2, 1, true},
      {"no header", good, 2, 0, false},
      {"binary noise", head + std::string("\x01\xff\x00\x7f", 4) + "\n" + good, 2, 1, true},
      {"empty", "", 0, 0, false},
  };
  for (const auto& c : cases) {
    const ParsedJournal parsed = ParseJournal(c.text);
    EXPECT_EQ(parsed.records.size(), c.records) << c.what;
    EXPECT_EQ(parsed.unreadable_lines, c.unreadable) << c.what;
    EXPECT_EQ(parsed.owner.has_value(), c.owner) << c.what;
  }
}

// The records are walked newest first, keeping one per key. E1, R8, G, E2, R1 reversed is R1, E2,
// G, R8, E1, and E1 drops because E2 already holds the Ethernet 2 key. Routes to different hosts
// have different keys, so both stay.
TEST(JournalRecord, UndoRunsLatestFirstOncePerKey) {
  SavedDnsSetting later = Ethernet();
  later.ipv4_servers = {"10.0.0.1"};
  const std::vector<JournalRecord> made = {DnsSettingRecord(Ethernet()), HostRouteRecord("8.8.8.8"),
                                           PlainRecord(RecordKind::kDnsGuard), DnsSettingRecord(later),
                                           HostRouteRecord("1.1.1.1")};
  const std::vector<JournalRecord> plan = PlanUndo(made);
  std::vector<std::string> keys;
  for (const auto& r : plan) keys.push_back(DescribeRecord(r));
  EXPECT_EQ(keys, (std::vector<std::string>{"host route 1.1.1.1", "DNS on Ethernet 2", "DNS guard filters",
                                            "host route 8.8.8.8"}));
  // The DNS record kept is the later one, with its servers.
  EXPECT_EQ(plan[1].dns.ipv4_servers, later.ipv4_servers);
}

// A pid is reported only for a recognised name, and is 0 otherwise. A temp suffix, a zero,
// negative or empty pid, a claim missing its second number or with a non-numeric one, and
// unrelated files are all kOther.
TEST(JournalNames, FileNamesTellOwnerAndState) {
  struct Case {
    std::string name;
    JournalFileKind kind;
    uint32_t pid;
  };
  const std::vector<Case> cases = {
      {OwnJournalName(812), JournalFileKind::kOwn, 812},
      {ClaimJournalName(77, 123456789), JournalFileKind::kClaimed, 77},
      {OrphanJournalName(5, 9), JournalFileKind::kOrphan, 5},
      {"812.journal.tmp", JournalFileKind::kOther, 0},
      {"0.journal", JournalFileKind::kOther, 0},
      {"-3.journal", JournalFileKind::kOther, 0},
      {"claim-77.journal", JournalFileKind::kOther, 0},
      {"claim-77-x.journal", JournalFileKind::kOther, 0},
      {"orphan--1.journal", JournalFileKind::kOther, 0},
      {".journal", JournalFileKind::kOther, 0},
      {"notes.txt", JournalFileKind::kOther, 0},
  };
  for (const auto& c : cases) {
    const JournalFileName n = ClassifyJournalFile(c.name);
    EXPECT_EQ(n.kind, c.kind) << c.name;
    EXPECT_EQ(n.pid, c.pid) << c.name;
  }
}

}  // namespace
}  // namespace tavrel
