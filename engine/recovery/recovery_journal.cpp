// This process's recovery journal: the records in memory, the whole file replaced on every change.
#include "engine/recovery/recovery_journal.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/recovery/journal_names.h"
#include "engine/tunnel_log.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/process_snapshot.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

// Records of this process in the order their keys were first journaled; write_failed_logged limits
// the write-failure message to one log line per process.
struct OwnJournal {
  std::mutex mutex;
  std::vector<JournalRecord> records;
  bool write_failed_logged = false;
};

// Never destroyed: objects destroyed at process exit (the DNS guard) still undo changes.
OwnJournal& Journal() {
  static auto* journal = new OwnJournal;
  return *journal;
}

// Creates the parent folder first, then the recovery folder itself; only the second result decides
// whether the write is tried.
bool EnsureDirectory() {
  const fs::path dir = RecoveryJournalDirectory();
  os::CreateDirectoryOnce(dir.parent_path());
  return os::CreateAdminOnlyDirectory(dir);
}

// Called with the journal's lock held.
void WriteOut(OwnJournal& j) {
  const fs::path path = OwnJournalPath();
  // With nothing pending the file is deleted, so a journal file exists only while some change is
  // still to be undone.
  if (j.records.empty()) {
    os::DeleteFileAt(path);
    return;
  }
  // Pid and image name go into the header so a replay can tell whether a running process with this
  // pid is still this program.
  const JournalOwner owner{os::CurrentProcessId(), os::PathToUtf8(os::ModuleFilePath().filename())};
  if (EnsureDirectory() && os::ReplaceFileContents(path, SerializeJournal(owner, j.records))) return;
  if (!j.write_failed_logged) TunnelLog("recovery: could not write the recovery journal");
  j.write_failed_logged = true;
}

}  // namespace

fs::path RecoveryJournalDirectory() {
  return TunnelLogDirectory().parent_path() / "recovery";
}

fs::path OwnJournalPath() {
  return RecoveryJournalDirectory() / OwnJournalName(os::CurrentProcessId());
}

void JournalChange(const JournalRecord& record) noexcept {
  try {
    OwnJournal& j = Journal();
    std::lock_guard lock(j.mutex);
    const std::string key = RecordKey(record);
    // A record with an existing key overwrites it in its old position instead of being appended,
    // so the order reflects when each key was first journaled.
    const auto same = std::find_if(j.records.begin(), j.records.end(),
                                   [&](const JournalRecord& r) { return RecordKey(r) == key; });
    if (same != j.records.end())
      *same = record;
    else
      j.records.push_back(record);
    WriteOut(j);
  } catch (...) {
    // Out of memory: the change goes ahead unrecorded.
  }
}

void JournalUndone(RecordKind kind, const std::string& subject) noexcept {
  try {
    OwnJournal& j = Journal();
    std::lock_guard lock(j.mutex);
    const std::string key = RecordKey(kind, subject);
    // Removes every record with the key; the file is rewritten only if one was actually removed.
    if (std::erase_if(j.records, [&](const JournalRecord& r) { return RecordKey(r) == key; }) > 0)
      WriteOut(j);
  } catch (...) {
  }
}

}  // namespace tavrel
