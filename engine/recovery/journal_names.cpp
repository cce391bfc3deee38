/*
 * Builds and recognises the three journal file names: "<pid>.journal" for a process's own journal,
 * and "claim-<pid>-<n>.journal" and "orphan-<pid>-<n>.journal". ClassifyJournalFile strips the
 * suffix and tries the forms in that order; a name that matches none returns a default
 * JournalFileName. The three builders produce exactly the forms it accepts.
 */
#include "engine/recovery/journal_names.h"

#include <charconv>

namespace tavrel {

namespace {

constexpr char kSuffix[] = ".journal";
constexpr char kClaimPrefix[] = "claim-";
constexpr char kOrphanPrefix[] = "orphan-";

// A process id of digits only, not 0.
bool ReadPid(const std::string& text, uint32_t* pid) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *pid);
  // from_chars rejects a sign, blanks and values beyond uint32; "1234" gives 1234, while "12a"
  // fails because ptr stops short of the end, and "" or "0" are refused.
  return !text.empty() && ec == std::errc() && ptr == end && *pid != 0;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "<pid>-<n>" after a prefix.
bool ReadPidAndUnique(const std::string& rest, uint32_t* pid) {
  // Splits at the first dash: "42-7" gives pid 42 and unique 7; "42", "42-" and "42-7-1" fail, the
  // last because parsing the tail stops at the second dash.
  const size_t dash = rest.find('-');
  uint64_t unique = 0;
  const std::string tail = dash == std::string::npos ? std::string() : rest.substr(dash + 1);
  const char* end = tail.data() + tail.size();
  const auto [ptr, ec] = std::from_chars(tail.data(), end, unique);
  return dash != std::string::npos && ReadPid(rest.substr(0, dash), pid) && !tail.empty() &&
         ec == std::errc() && ptr == end;
}

}  // namespace

JournalFileName ClassifyJournalFile(const std::string& name) {
  JournalFileName out;
  const std::string suffix = kSuffix;
  // A name without the suffix, or one that is only the suffix, is no journal.
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return out;
  const std::string stem = name.substr(0, name.size() - suffix.size());
  if (ReadPid(stem, &out.pid)) {
    out.kind = JournalFileKind::kOwn;
  } else if (StartsWith(stem, kClaimPrefix) && ReadPidAndUnique(stem.substr(6), &out.pid)) {
    out.kind = JournalFileKind::kClaimed;
  } else if (StartsWith(stem, kOrphanPrefix) && ReadPidAndUnique(stem.substr(7), &out.pid)) {
    out.kind = JournalFileKind::kOrphan;
  } else {
    // Resets pid, which a failed parse may have written.
    out = JournalFileName{};
  }
  return out;
}

std::string OwnJournalName(uint32_t pid) {
  return std::to_string(pid) + kSuffix;
}

std::string ClaimJournalName(uint32_t pid, uint64_t unique) {
  return kClaimPrefix + std::to_string(pid) + "-" + std::to_string(unique) + kSuffix;
}

std::string OrphanJournalName(uint32_t pid, uint64_t unique) {
  return kOrphanPrefix + std::to_string(pid) + "-" + std::to_string(unique) + kSuffix;
}

}  // namespace tavrel
