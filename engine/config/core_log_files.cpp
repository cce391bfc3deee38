/*
 * Empties the file paths given for the core's logs and keeps a process-wide flag about
 * configurations from other accounts. DropCoreLogFiles finds the top-level "log" objects, then
 * their "access" and "error" strings that name a file, and rewrites each as "".
 */
#include "engine/config/core_log_files.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <vector>

#include "engine/config/json_outline.h"

namespace tavrel {

namespace {

std::atomic<bool> g_other_accounts{false};

// Lowercases only the outline's key, so key must be given in lowercase: "Log" matches "log".
bool SameKey(const JsonOutline& outline, const JsonMember& m, std::string_view key) {
  const std::string k = outline.Key(m);
  return std::equal(k.begin(), k.end(), key.begin(), key.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// True only for a decoded, non-empty string other than exactly "none".
bool NamesAFile(const JsonOutline& outline, const JsonSpan& value) {
  std::string path;
  return JsonStringValue(outline.Text(), value, &path) && !path.empty() && path != "none";
}

}  // namespace

int DropCoreLogFiles(std::string& config) {
  std::vector<JsonSpan> paths;
  {
    // The outline lives only in this block, so it is gone before the text it was built from is
    // rewritten.
    const JsonOutline outline(config, 2);
    const JsonContainer* root = outline.Root();
    if (!root) return 0;
    std::vector<JsonPos> logs;
    for (const JsonMember& m : outline.Members())
      if (m.container != kNoPos && outline.Container(m.container).open == root->open && SameKey(outline, m, "log"))
        if (const JsonContainer* log = outline.ObjectOf(m.value)) logs.push_back(log->open);
    for (const JsonMember& m : outline.Members()) {
      if (m.container == kNoPos) continue;
      const JsonPos owner = outline.Container(m.container).open;
      if (std::find(logs.begin(), logs.end(), owner) == logs.end()) continue;
      if ((SameKey(outline, m, "access") || SameKey(outline, m, "error")) && NamesAFile(outline, m.value))
        paths.push_back(m.value);
    }
  }
  // From the end, so the earlier positions stay valid.
  std::sort(paths.begin(), paths.end(), [](const JsonSpan& a, const JsonSpan& b) { return a.begin > b.begin; });
  // Each value becomes two quote characters. Replacing a span at 40 before one at 10 keeps
  // position 10 valid.
  for (const JsonSpan& span : paths) config.replace(span.begin, span.end - span.begin, "\"\"");
  // Returns the number of values emptied, 0 when there is no root.
  return static_cast<int>(paths.size());
}

void SetConfigsFromOtherAccounts(bool other) {
  g_other_accounts = other;
}

bool ConfigsFromOtherAccounts() {
  return g_other_accounts;
}

}  // namespace tavrel
