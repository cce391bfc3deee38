#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

// The files in the journal folder: "<pid>.journal" is a process's own; "claim-<pid>-<n>.journal" is
// one taken up by a replay in process pid; "orphan-<pid>-<n>.journal" holds what a replay could not
// undo and belongs to nobody.
enum class JournalFileKind { kOwn, kClaimed, kOrphan, kOther };

struct JournalFileName {
  JournalFileKind kind = JournalFileKind::kOther;
  uint32_t pid = 0;
};

JournalFileName ClassifyJournalFile(const std::string& name);
std::string OwnJournalName(uint32_t pid);
std::string ClaimJournalName(uint32_t pid, uint64_t unique);
std::string OrphanJournalName(uint32_t pid, uint64_t unique);

}  // namespace tavrel
