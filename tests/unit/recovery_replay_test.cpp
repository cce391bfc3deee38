// The replay of journals that ended processes left, on a simulated machine.
#include <gtest/gtest.h>

#include "engine/recovery/journal_names.h"
#include "engine/recovery/journal_replay.h"
#include "engine/recovery/recovery_journal.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/process_snapshot.h"
#include "os/text_encoding.h"
#include "tests/support/simhost_fixture.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class RecoveryReplayTest : public test::SimhostTest {
 protected:
  // The machine's description is recorded before each test, so a test can check that a replay put
  // everything back exactly.
  void SetUp() override {
    SimhostTest::SetUp();
    before_ = Describe();
  }
  // The test that makes user settings unreachable must not leave that state for the tests that
  // follow.
  void TearDown() override {
    SetUserSettingsReachable(true);
    SimhostTest::TearDown();
  }

  // The id of a process that has ended.
  static uint32_t DeadPid() {
    // The helper exits at once. The wait of up to 10 s and the closed handle leave an id whose
    // process has surely ended.
    os::Process p;
    EXPECT_EQ(os::CreateHiddenProcess(test::HelperCommand() + " exit 0", {}, &p), 0u);
    p.Wait(10000);
    const uint32_t id = p.Id();
    p.Close();
    return id;
  }
  // A journal header is a version line followed by an owner line with pid and executable name
  // separated by tabs. Replay uses both fields, so the same pid under another executable name
  // counts as ended.
  static std::string Head(uint32_t pid, const std::string& exe = "tavrel_tunnel") {
    return "tavrel-journal 1\nowner\t" + std::to_string(pid) + "\t" + exe + "\n";
  }
  // The journal directory is created first because it may not exist yet.
  static void WriteJournal(const std::string& name, const std::string& text) {
    fs::create_directories(RecoveryJournalDirectory());
    test::WriteFileBytes(RecoveryJournalDirectory() / name, text);
  }
  // Names are sorted so comparisons do not depend on directory order. The error_code makes a
  // missing directory give an empty list instead of throwing.
  static std::vector<std::string> JournalFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(RecoveryJournalDirectory(), ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void AddHostRoute(const std::string& address) const {
    Change([&](simhost::Machine& m) {
      m.routes.push_back({address, "255.255.255.255", "192.168.1.1", 2, 1, simhost::kRouteProtoNetMgmt});
    });
  }
  bool HasRoute(const std::string& address) const {
    const simhost::Machine m = Machine();
    return std::any_of(m.routes.begin(), m.routes.end(),
                       [&](const simhost::Route4& r) { return r.destination == address; });
  }
  // Each search restarts one character past the last hit, so overlapping matches are counted too.
  size_t LogCount(const std::string& text) const {
    const std::string log = LogText();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  std::string before_;
};

// Of the lines after the header, the binary garbage line and the final dns line, which lacks
// fields and ends without a newline, are the 2 unreadable ones. The host-route and resolver
// records are the 2 undone, which brings the machine back to its recorded state, and the journal
// file is deleted.
TEST_F(RecoveryReplayTest, DamagedJournalIsLoggedAndItsGoodRecordsReplayed) {
  const uint32_t dead = DeadPid();
  AddHostRoute("8.8.8.8");
  Change([](simhost::Machine& m) {
    m.EnsureKey(R"(HKLM\SOFTWARE\Policies\Microsoft\Windows NT\DNSClient)")
        .values["DisableSmartNameResolution"] = simhost::RegistryValue{4, "", 1};
  });
  WriteJournal(OwnJournalName(dead),
               Head(dead) + "host-route\t8.8.8.8\n\x01garbage\xff\nresolver\t0\t0\t0\t0\ndns\t2\tEther");
  ReplayResult result;
  EXPECT_NO_THROW(result = ReplayRecoveryJournal());
  EXPECT_EQ(result.undone, 2u);
  EXPECT_EQ(result.kept, 0u);
  EXPECT_EQ(
      LogCount("recovery: journal " + OwnJournalName(dead) + " is damaged: 2 unreadable line(s) skipped"), 1u)
      << LogText();
  EXPECT_EQ(Describe(), before_);
  EXPECT_EQ(JournalFiles(), std::vector<std::string>{});
}

// Only a journal whose process has ended is replayed; an id now held by another program counts as ended.
TEST_F(RecoveryReplayTest, RecordsOfRunningProcessesAreLeftAlone) {
  os::Process running;
  ASSERT_EQ(os::CreateHiddenProcess(test::HelperCommand() + " sleep 30000", {}, &running), 0u);
  const uint32_t self = os::CurrentProcessId();
  struct Case {
    const char* what;
    uint32_t pid;
    std::string exe;
    bool replayed;
  };
  const std::vector<Case> cases = {
      {"ended", DeadPid(), "tavrel_tunnel", true},
      {"running", running.Id(), "tavrel_testhelper", false},
      {"id taken by another program", running.Id(), "tavrel_tunnel", true},
      {"this process", self, os::PathToUtf8(os::ModuleFilePath().filename()), false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string address = "10.9.0." + std::to_string(i + 1);
    AddHostRoute(address);
    WriteJournal(OwnJournalName(cases[i].pid),
                 Head(cases[i].pid, cases[i].exe) + "host-route\t" + address + "\n");
    ReplayRecoveryJournal();
    EXPECT_EQ(HasRoute(address), !cases[i].replayed) << cases[i].what;
    EXPECT_EQ(fs::exists(RecoveryJournalDirectory() / OwnJournalName(cases[i].pid)), !cases[i].replayed)
        << cases[i].what;
    fs::remove(RecoveryJournalDirectory() / OwnJournalName(cases[i].pid));
  }
  running.Terminate(1);
}

// The DNS record names interface 99, which does not exist, so its undo fails, while the host route
// is still undone. The journal stays as an orphan that keeps the failed record, and a second
// replay undoes nothing and keeps it again.
TEST_F(RecoveryReplayTest, FailedUndoStaysForTheNextReplay) {
  const uint32_t dead = DeadPid();
  AddHostRoute("8.8.8.8");
  // An adapter that is gone: its metric cannot be put back.
  WriteJournal(OwnJournalName(dead), Head(dead) + "dns\t99\tGone\t1\t\t1\t25\t1\nhost-route\t8.8.8.8\n");
  ReplayResult first = ReplayRecoveryJournal();
  EXPECT_EQ(first.undone, 1u);
  EXPECT_EQ(first.kept, 1u);
  EXPECT_FALSE(HasRoute("8.8.8.8"));
  EXPECT_EQ(LogCount("recovery: could not undo DNS on Gone left by process " + std::to_string(dead)), 1u)
      << LogText();
  ASSERT_EQ(JournalFiles().size(), 1u);
  EXPECT_EQ(ClassifyJournalFile(JournalFiles()[0]).kind, JournalFileKind::kOrphan);
  EXPECT_NE(test::ReadFileBytes(RecoveryJournalDirectory() / JournalFiles()[0]).find("dns\t99\tGone"),
            std::string::npos);

  ReplayResult second = ReplayRecoveryJournal();
  EXPECT_EQ(second.undone, 0u);
  EXPECT_EQ(second.kept, 1u);
  EXPECT_EQ(JournalFiles().size(), 1u);
}

// The service's own per-user proxy is not the user's: a process of the user puts it back.
TEST_F(RecoveryReplayTest, SystemProxyWaitsForAProcessThatReachesTheUsersSetting) {
  const uint32_t dead = DeadPid();
  Change([](simhost::Machine& m) { m.system_proxy.flags = 3; });
  WriteJournal(OwnJournalName(dead), Head(dead) + "system-proxy\n");
  SetUserSettingsReachable(false);
  EXPECT_EQ(ReplayRecoveryJournal().kept, 1u);
  EXPECT_EQ(Machine().system_proxy.flags, 3u);
  EXPECT_EQ(LogCount("recovery:"), 0u) << LogText();
  SetUserSettingsReachable(true);
  EXPECT_EQ(ReplayRecoveryJournal().undone, 1u);
  EXPECT_EQ(Machine().system_proxy.flags, 1u);
  EXPECT_EQ(JournalFiles(), std::vector<std::string>{});
}

// Two tavrelctl processes restore eight journals at the same time. Exactly eight "undid host
// route" lines in the log show that no record was undone twice and none was missed.
TEST_F(RecoveryReplayTest, TwoProcessesReplayingAtOnceUndoEachRecordOnce) {
  constexpr int kJournals = 8;
  for (int i = 1; i <= kJournals; ++i) {
    const uint32_t dead = DeadPid();
    const std::string address = "10.9.1." + std::to_string(i);
    AddHostRoute(address);
    WriteJournal(OwnJournalName(dead), Head(dead) + "host-route\t" + address + "\n");
  }
  // The path is quoted so that spaces in it survive the command line.
  const std::string ctl = "\"" + os::PathToUtf8(os::ModuleFilePath().parent_path() / "tavrelctl") + "\"";
  os::Process a, b;
  ASSERT_EQ(os::CreateHiddenProcess(ctl + " network restore", {}, &a), 0u);
  ASSERT_EQ(os::CreateHiddenProcess(ctl + " network restore", {}, &b), 0u);
  EXPECT_EQ(a.Wait(60000), os::WaitResult::kSignaled);
  EXPECT_EQ(b.Wait(60000), os::WaitResult::kSignaled);
  EXPECT_EQ(LogCount("recovery: undid host route 10.9.1."), static_cast<size_t>(kJournals)) << LogText();
  for (int i = 1; i <= kJournals; ++i) EXPECT_FALSE(HasRoute("10.9.1." + std::to_string(i))) << i;
  EXPECT_EQ(JournalFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrel
