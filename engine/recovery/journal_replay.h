#pragma once

#include <cstddef>

namespace tavrel {

struct ReplayResult {
  size_t undone = 0;
  size_t kept = 0;      // failed, or not to be undone in this process
  size_t journals = 0;  // journals of ended processes taken up
};

// Undoes, latest first, what processes that are no longer running left in the recovery journal;
// records of running processes stay untouched, and a record whose undo fails stays for the next
// replay. Safe in several processes and threads at once. Never throws.
ReplayResult ReplayRecoveryJournal() noexcept;

// The service runs as LocalSystem: the per-user system proxy it would set is not the user's.
void SetUserSettingsReachable(bool reachable);

}  // namespace tavrel
