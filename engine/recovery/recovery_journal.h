#pragma once

#include <filesystem>
#include <string>

#include "engine/recovery/journal_record.h"

namespace tavrel {

// Beside the log folder: C:\ProgramData\Tavrel\recovery.
std::filesystem::path RecoveryJournalDirectory();
// This process's journal there: "<pid>.journal".
std::filesystem::path OwnJournalPath();

// Written and flushed before the change it undoes is made; a record with the same key is replaced.
// Never throws: a journal that cannot be written must not stop the session.
void JournalChange(const JournalRecord& record) noexcept;
// Once the change is undone its record goes; the journal file goes with the last one.
void JournalUndone(RecordKind kind, const std::string& subject = "") noexcept;

}  // namespace tavrel
