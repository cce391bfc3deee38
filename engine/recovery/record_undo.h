#pragma once

#include "engine/recovery/journal_record.h"

namespace tavrel {

enum class UndoOutcome { kUndone, kFailed, kNotHere };

// One record undone with the operations the normal clean-up uses. kNotHere: a per-user setting in a
// process that cannot reach the user's (the service), kept for a process that can.
UndoOutcome UndoRecord(const JournalRecord& record, bool user_settings_reachable);

}  // namespace tavrel
