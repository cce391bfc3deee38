/*
 * Turns the method call's "blocked_apps" paths into a JSON array of base names and inserts it as
 * the first member of the configuration's first object. Entries that are not text, are empty, or
 * end in a separator are skipped. When none remain, or the config has no '{', the config comes
 * back unchanged.
 */
#include "plugin/blocked_apps.h"

#include "engine/config/config_metadata.h"
#include "engine/config/json_outline.h"
#include "engine/text/text_scan.h"

namespace tavrel {

namespace {

void AppendEscaped(std::string* out, const std::string& name) {
  out->push_back('"');
  *out += JsonEscape(name);
  out->push_back('"');
}

// "[...]" of the usable names, or empty when none is usable.
std::string BlockedAppsArray(const flutter::EncodableList& list) {
  // Comma-joined quoted names, without the brackets.
  std::string items;
  for (const auto& element : list) {
    const auto* path = std::get_if<std::string>(&element);
    if (!path || path->empty()) continue;
    const std::string name = BasenameExe(*path);
    if (name.empty()) continue;
    // A comma goes before every name except the first.
    if (!items.empty()) items.push_back(',');
    AppendEscaped(&items, name);
  }
  // For example, a list of a text path ending in x.exe, the number 5 and "" gives ["x.exe"].
  return items.empty() ? std::string() : "[" + items + "]";
}

}  // namespace

std::string BasenameExe(const std::string& path) {
  return text::BaseName(path);
}

std::string EmbedBlockedAppsMeta(const std::string& config, const flutter::EncodableMap* arguments) {
  if (!arguments) return config;
  const auto it = arguments->find(flutter::EncodableValue("blocked_apps"));
  if (it == arguments->end()) return config;
  const auto* list = std::get_if<flutter::EncodableList>(&it->second);
  if (!list || list->empty()) return config;
  const std::string array = BlockedAppsArray(*list);
  if (array.empty()) return config;
  // The first '{' is taken as the place to insert.
  const size_t brace = config.find('{');
  if (brace == std::string::npos) return config;
  std::string out = config;
  InsertFirstItem(out, brace, std::string(kBlockedAppsKey) + ":" + array + ",");
  return out;
}

}  // namespace tavrel
