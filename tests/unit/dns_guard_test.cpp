// The WFP DNS guard on the simulated filtering engine, judged by its evaluator: which DNS queries
// would leave the machine, and what a crash or a failed install leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "engine/protection/dns_guard.h"
#include "engine/protection/dns_guard_filters.h"
#include "os/filtering_platform.h"
#include "os/linux/simhost/dns_query.h"
#include "tests/support/simhost_fixture.h"

namespace tavrel {
namespace {

using test::SimhostTest;

// Runs on the simulated host with an up tunnel adapter named Tavrel; its LUID is what every test
// passes to Install. Filters are counted straight from the simulated WFP object store.
class DnsGuardTest : public SimhostTest {
 protected:
  void SetUp() override {
    SimhostTest::SetUp();
    AddTunnelAdapter("Tavrel", true);
    tunnel_luid_ = Machine().FindAdapter("Tavrel")->luid;
  }

  size_t FilterCount() const { return Machine().wfp.objects.filters.size(); }
  // Asks the simulator's evaluator what would become of one DNS query to server, over UDP or TCP,
  // leaving through adapter. Any evaluator error fails the test, and the verdict text is what the
  // tables compare.
  std::string Query(const std::string& server, bool tcp, const std::string& adapter) const {
    std::string error;
    const std::string verdict = simhost::DnsQueryVerdict(Machine(), {tcp, adapter, server}, &error);
    EXPECT_TRUE(error.empty()) << error;
    return verdict;
  }

  uint64_t tunnel_luid_ = 0;
};

TEST_F(DnsGuardTest, BlocksDnsOffTheTunnelExceptToTheCoresResolvers) {
  DnsGuard guard;
  ASSERT_TRUE(guard.Install(tunnel_luid_));
  const std::string blocked = "blocked by \"Tavrel DNS leak guard\" on ";
  struct Row {
    std::string server;
    std::string adapter;
    std::string verdict;
  } rows[] = {
      {"9.9.9.9", "Ethernet", blocked + "Ethernet"}, {"2620:fe::fe", "Ethernet", blocked + "Ethernet"},
      {"192.168.1.1", "Wi-Fi", blocked + "Wi-Fi"},   {"8.8.8.8", "Ethernet", "allowed via Ethernet"},
      {"1.1.1.1", "Wi-Fi", "allowed via Wi-Fi"},     {"1.1.1.1", "Tavrel", "allowed via Tavrel"},
      {"9.9.9.9", "Tavrel", "allowed via Tavrel"},   {"2620:fe::fe", "Tavrel", "allowed via Tavrel"},
  };
  for (const auto& row : rows)
    for (const bool tcp : {false, true})
      EXPECT_EQ(Query(row.server, tcp, row.adapter), row.verdict) << row.server << " tcp=" << tcp;

  // After Remove no filter, sublayer or provider is left, and each row's query is allowed on its
  // own adapter again.
  guard.Remove();
  EXPECT_EQ(FilterCount(), 0u);
  EXPECT_TRUE(Machine().wfp.objects.sublayers.empty());
  EXPECT_TRUE(Machine().wfp.objects.providers.empty());
  for (const auto& row : rows)
    for (const bool tcp : {false, true})
      EXPECT_EQ(Query(row.server, tcp, row.adapter), "allowed via " + row.adapter) << row.server;
}

// The second Install first removes the existing set, as the middle log line shows, so the count
// stays at eight rather than sixteen. The first four filters are permits and the last four blocks.
TEST_F(DnsGuardTest, InstallTwiceLeavesOneSetOfEight) {
  DnsGuard guard;
  ASSERT_TRUE(guard.Install(tunnel_luid_));
  ASSERT_TRUE(guard.Install(tunnel_luid_));
  EXPECT_EQ(FilterCount(), 8u);
  EXPECT_EQ(LogText(),
            "dns-guard: blocking DNS on non-Tavrel interfaces (8 filters)\n"
            "dns-guard: removed\n"
            "dns-guard: blocking DNS on non-Tavrel interfaces (8 filters)\n");
  const auto& filters = Machine().wfp.objects.filters;
  for (size_t i = 0; i < filters.size(); ++i)
    EXPECT_EQ(filters[i].display_name, i < 4 ? kPermitFilterName : kBlockFilterName) << i;
  guard.Remove();
}

// Runs two passes on a freshly reset machine. In one, a new guard's Install must find and delete
// the eight filters a detached guard left behind; in the other, its Remove alone must.
TEST_F(DnsGuardTest, FiltersLeftByAProcessThatDiedAreSweptByTheNextInstallOrRemove) {
  for (const bool next_is_install : {true, false}) {
    ResetMachine({.tunnel_route = true});
    const uint64_t luid = Machine().FindAdapter("Tavrel")->luid;
    {
      DnsGuard dead;
      ASSERT_TRUE(dead.Install(luid));
      dead.Detach();  // filters outlive their engine handle
    }
    // The orphaned filters still block, so they survived the guard object's destruction.
    ASSERT_EQ(FilterCount(), 8u);
    EXPECT_EQ(Query("9.9.9.9", false, "Ethernet"), "blocked by \"Tavrel DNS leak guard\" on Ethernet");
    ClearLog();
    DnsGuard next;
    if (next_is_install) {
      ASSERT_TRUE(next.Install(luid));
      EXPECT_EQ(FilterCount(), 8u);
      EXPECT_EQ(LogText(),
                "dns-guard: removed 8 leftover filter(s)\n"
                "dns-guard: blocking DNS on non-Tavrel interfaces (8 filters)\n");
    }
    next.Remove();
    EXPECT_EQ(FilterCount(), 0u);
    EXPECT_TRUE(Machine().wfp.objects.sublayers.empty());
    EXPECT_EQ(Query("9.9.9.9", false, "Ethernet"), "allowed via Ethernet");
    // Remove on a guard that never installed still sweeps leftovers and logs their count, with no
    // plain "removed" line.
    if (!next_is_install) {
      EXPECT_EQ(LogText(), "dns-guard: removed 8 leftover filter(s)\n");
    }
  }
}

// Rows make the simulated engine fail after 0, 4 or 7 good adds; the logged 2150760450 is
// 0x80320002 in decimal. A failure on the first add is reported as the permit filter. Later
// failures name the IP version and protocol of the block filter that failed: the 5th add is v4
// udp, the 8th is v6 tcp.
TEST_F(DnsGuardTest, AFailedAddAbortsTheWholeSet) {
  struct Row {
    uint32_t good_adds_before;
    std::string log;
  } rows[] = {
      {0, "dns-guard: permit filter failed 2150760450\ndns-guard: install aborted\n"},
      {4, "dns-guard: FwpmFilterAdd failed 2150760450 v4 udp\ndns-guard: install aborted\n"},
      {7, "dns-guard: FwpmFilterAdd failed 2150760450 v6 tcp\ndns-guard: install aborted\n"},
  };
  for (const auto& row : rows) {
    ClearLog();
    Change([&](simhost::Machine& m) {
      m.wfp.filter_add_error = 0x80320002;  // FWP_E_CONDITION_NOT_FOUND
      m.wfp.filter_adds_before_error = row.good_adds_before;
    });
    DnsGuard guard;
    EXPECT_FALSE(guard.Install(tunnel_luid_));
    EXPECT_EQ(LogText(), row.log);
    // Everything added before the failure is rolled back together, so no filter remains and DNS
    // flows normally.
    EXPECT_EQ(FilterCount(), 0u);
    EXPECT_TRUE(Machine().wfp.objects.sublayers.empty());  // added in the same transaction
    EXPECT_EQ(Query("9.9.9.9", false, "Ethernet"), "allowed via Ethernet");
    guard.Remove();
  }
}

// A zero LUID and an engine that cannot be opened each make Install fail with its own log line,
// and neither adds a filter.
TEST_F(DnsGuardTest, InstallRefusals) {
  DnsGuard guard;
  EXPECT_FALSE(guard.Install(0));
  Change([](simhost::Machine& m) { m.wfp.open_error = 5; });
  EXPECT_FALSE(guard.Install(tunnel_luid_));
  EXPECT_EQ(LogText(), "dns-guard: missing Tavrel LUID\ndns-guard: FwpmEngineOpen failed 5\n");
  EXPECT_EQ(FilterCount(), 0u);
}

TEST_F(DnsGuardTest, RemoveOnAGuardNeverInstalledLogsAndChangesNothing) {
  const std::string before = Describe();
  DnsGuard guard;
  guard.Remove();
  EXPECT_EQ(Describe(), before);
  EXPECT_EQ(LogText(), "");
}

// Ten Installs and ten Removes race on one guard. Whichever finishes last, the set must be whole
// or gone, never partial.
TEST_F(DnsGuardTest, InstallAndRemoveOnTwoThreadsLeaveEightOrNone) {
  DnsGuard guard;
  std::thread connect([&] {
    for (int i = 0; i < 10; ++i) guard.Install(tunnel_luid_);
  });
  std::thread stop([&] {
    for (int i = 0; i < 10; ++i) guard.Remove();
  });
  connect.join();
  stop.join();
  const size_t count = FilterCount();
  EXPECT_TRUE(count == 0 || count == 8) << count;
  guard.Remove();
  EXPECT_EQ(FilterCount(), 0u);
}

// In the death-test child the process-wide instance installs and then exits through std::exit. The
// parent then finds no filters and both log lines, so the guard is removed during exit while
// logging still works.
TEST_F(DnsGuardTest, TheProcessWideGuardIsRemovedAtExitAndStillLogs) {
  EXPECT_EXIT(
      {
        DnsGuard::Instance().Install(tunnel_luid_);
        std::exit(FilterCount() == 8 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(FilterCount(), 0u);
  EXPECT_EQ(LogText(),
            "dns-guard: blocking DNS on non-Tavrel interfaces (8 filters)\n"
            "dns-guard: removed\n");
}

TEST_F(DnsGuardTest, FilterEngineKeepsWindowsRules) {
  os::FilterEngine a, b;
  ASSERT_EQ(os::FilterEngine::Open(&a), 0u);
  ASSERT_EQ(os::FilterEngine::Open(&b), 0u);
  uint64_t id = 0;
  // A transaction: invisible to the evaluator and holding other writers off until it ends.
  ASSERT_EQ(a.BeginTransaction(), 0u);
  // A second BeginTransaction on the same handle is refused while one is open.
  EXPECT_EQ(a.BeginTransaction(), os::kFwpETxnInProgress);
  ASSERT_EQ(a.AddSublayer(DnsGuardSublayer()), 0u);
  ASSERT_EQ(a.AddFilter(DnsBlockFilterSpec(tunnel_luid_, false, false), &id), 0u);
  EXPECT_EQ(Query("9.9.9.9", false, "Ethernet"), "allowed via Ethernet");
  // While a's transaction is open, b's write times out instead of proceeding.
  EXPECT_EQ(b.AddSublayer(DnsGuardSublayer()), os::kFwpETimeout);
  ASSERT_EQ(a.AbortTransaction(), 0u);
  EXPECT_EQ(FilterCount(), 0u);
  // The abort ended the transaction, so there is nothing left to commit.
  EXPECT_EQ(a.CommitTransaction(), os::kFwpENoTxnInProgress);

  // Objects outlive the handle that added them; a sublayer holding filters cannot go.
  ASSERT_EQ(a.AddSublayer(DnsGuardSublayer()), 0u);
  EXPECT_EQ(a.AddSublayer(DnsGuardSublayer()), os::kFwpEAlreadyExists);
  ASSERT_EQ(a.AddFilter(DnsBlockFilterSpec(tunnel_luid_, true, true), &id), 0u);
  a.Close();
  EXPECT_EQ(FilterCount(), 1u);
  // The sublayer still holds the filter that a added before closing, so b cannot delete it yet.
  EXPECT_EQ(b.DeleteSublayerByKey(kDnsGuardSublayerKey), os::kFwpEInUse);
  std::vector<uint64_t> ids;
  ASSERT_EQ(b.FilterIdsInSublayer(kDnsGuardSublayerKey, &ids), 0u);
  EXPECT_EQ(ids, std::vector<uint64_t>{id});
  EXPECT_EQ(b.DeleteFilterById(id), 0u);
  // Deleting the same id again reports not found; the sublayer behaves the same way two lines
  // down.
  EXPECT_EQ(b.DeleteFilterById(id), os::kFwpEFilterNotFound);
  EXPECT_EQ(b.DeleteSublayerByKey(kDnsGuardSublayerKey), 0u);
  EXPECT_EQ(b.DeleteSublayerByKey(kDnsGuardSublayerKey), os::kFwpESublayerNotFound);
  // A filter needs its sublayer.
  EXPECT_EQ(b.AddFilter(DnsBlockFilterSpec(tunnel_luid_, false, false), &id), os::kFwpESublayerNotFound);
}

}  // namespace
}  // namespace tavrel
