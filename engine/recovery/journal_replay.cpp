// The replay: every journal of an ended process taken up by renaming it (only one replay can win
// the rename), undone latest first, and what could not be undone left as an orphan journal.
#include "engine/recovery/journal_replay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "engine/protection/dns_restore.h"
#include "engine/recovery/journal_names.h"
#include "engine/recovery/record_undo.h"
#include "engine/recovery/recovery_journal.h"
#include "engine/tunnel_log.h"
#include "os/files.h"
#include "os/process_snapshot.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_user_settings_reachable{true};

// One replay at a time in a process; other processes are kept out by the rename.
std::mutex& ReplayMutex() {
  static auto* m = new std::mutex;
  return *m;
}

uint64_t UniqueNumber() {
  static std::atomic<uint64_t> counter{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) * 64 +
         (++counter % 64);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The claimer of a claimed journal, or the owner of an own one: an id now held by another program
// does not count; one that cannot be inspected might be the owner.
bool OwnerRunning(const fs::path& file, const JournalFileName& name) {
  fs::path image;
  const os::ProcessPresence presence = os::RunningProcessImage(name.pid, &image);
  if (presence != os::ProcessPresence::kRunning) return presence == os::ProcessPresence::kUnknown;
  if (name.kind != JournalFileKind::kOwn) return true;
  const ParsedJournal parsed = ParseJournal(ReadAll(file));
  return !parsed.owner || parsed.owner->exe_name == os::PathToUtf8(image.filename());
}

struct Replay {
  fs::path dir;
  uint32_t self = 0;
  ReplayResult result;
};

void KeepAsOrphan(Replay& replay, const fs::path& claimed, const std::optional<JournalOwner>& owner,
                  std::vector<JournalRecord> kept) {
  std::reverse(kept.begin(), kept.end());  // back to the order the changes were made in
  const JournalOwner writer = owner.value_or(JournalOwner{replay.self, "replay"});
  if (os::ReplaceFileContents(claimed, SerializeJournal(writer, kept)))
    os::MoveFileTo(claimed, replay.dir / OrphanJournalName(replay.self, UniqueNumber()));
}

void ReplayClaimed(Replay& replay, const fs::path& claimed, const std::string& original) {
  const ParsedJournal parsed = ParseJournal(ReadAll(claimed));
  if (parsed.unreadable_lines > 0)
    TunnelLog("recovery: journal " + original + " is damaged: " + std::to_string(parsed.unreadable_lines) +
              " unreadable line(s) skipped");
  const std::string from = parsed.owner ? "process " + std::to_string(parsed.owner->pid) : original;
  std::vector<JournalRecord> kept;
  bool dns_restored = false;
  for (const JournalRecord& r : PlanUndo(parsed.records)) {
    switch (UndoRecord(r, g_user_settings_reachable)) {
      case UndoOutcome::kUndone:
        ++replay.result.undone;
        dns_restored = dns_restored || r.kind == RecordKind::kDnsSetting;
        TunnelLog("recovery: undid " + DescribeRecord(r) + " left by " + from);
        break;
      case UndoOutcome::kFailed:
        TunnelLog("recovery: could not undo " + DescribeRecord(r) + " left by " + from +
                  "; kept for the next start");
        [[fallthrough]];
      case UndoOutcome::kNotHere:
        ++replay.result.kept;
        kept.push_back(r);
        break;
    }
  }
  if (dns_restored) FlushDnsCache();
  if (kept.empty())
    os::DeleteFileAt(claimed);
  else
    KeepAsOrphan(replay, claimed, parsed.owner, std::move(kept));
}

void ReplayFile(Replay& replay, const fs::path& file) {
  const std::string name = os::PathToUtf8(file.filename());
  const JournalFileName parsed = ClassifyJournalFile(name);
  if (parsed.kind == JournalFileKind::kOther) return;
  if (parsed.kind != JournalFileKind::kOrphan && (parsed.pid == replay.self || OwnerRunning(file, parsed)))
    return;
  const fs::path claimed = replay.dir / ClaimJournalName(replay.self, UniqueNumber());
  if (!os::MoveFileTo(file, claimed)) return;  // another replay took it first
  ++replay.result.journals;
  ReplayClaimed(replay, claimed, name);
}

}  // namespace

void SetUserSettingsReachable(bool reachable) {
  g_user_settings_reachable = reachable;
}

ReplayResult ReplayRecoveryJournal() noexcept {
  Replay replay;
  try {
    std::lock_guard lock(ReplayMutex());
    replay.dir = RecoveryJournalDirectory();
    replay.self = os::CurrentProcessId();
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(replay.dir, ec), end; !ec && it != end; it.increment(ec))
      files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) ReplayFile(replay, file);
  } catch (...) {
    // A replay that cannot finish leaves the rest for the next one.
  }
  return replay.result;
}

}  // namespace tavrel
