#include "engine/config/config_metadata.h"

#include <cctype>

#include "engine/config/json_outline.h"
#include "engine/text/pattern_failure.h"
#include "engine/text/regex.h"
#include "engine/text/text_scan.h"

namespace tavrel {

namespace {

constexpr char kWhere[] = "ExtractConfigMetadata";

const Regex& QuotedString() {
  static const Regex re(R"re("([^"]+)")re");
  return re;
}

// The text inside the brackets after the first match of an array opening pattern (key, colon,
// "["), up to the first "]". When the first opening has no "]" after it, no later one has: the
// search ends there instead of trying every opening again.
bool ArrayInner(const Regex& opening, const std::string& config, std::string* inner) {
  std::string error;
  RegexMatch m;
  if (!opening.Search(config, &m, &error)) {
    if (!error.empty()) LogPatternFailure(kWhere, error);
    return false;
  }
  const size_t from = m.Position(0) + m.Length(0);
  const size_t close = config.find(']', from);
  if (close == std::string::npos) return false;
  *inner = config.substr(from, close - from);
  return true;
}

// The quoted strings of the first array the opening pattern (case-insensitive) starts, in order.
std::vector<std::string> ArrayStrings(const Regex& opening, const std::string& config) {
  std::vector<std::string> out;
  std::string inner;
  if (!ArrayInner(opening, config, &inner)) return out;
  QuotedString().ForEachMatch(inner, [&](const RegexMatch& s) {
    out.push_back(s.Str(1));
    return true;
  });
  return out;
}

bool IsDirectDomain(const std::string& s) {
  if (s.empty() || s.size() > 253) return false;
  for (unsigned char c : s) {
    const bool ok = (c < 0x80 && std::isalnum(c)) || c == '*' || c == '-' || c == '.' || c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

void ReadMetadata(const std::string& config, ConfigMetadata* meta) {
  static const Regex panel(R"re("panelHost"\s*:\s*"([^"]+)")re", true);
  static const Regex subnets(R"re("bypassSubnets"\s*:\s*\[)re", true);
  static const Regex domains(R"re("directDomains"\s*:\s*\[)re", true);
  static const Regex ports(R"re("shareProxyPorts"\s*:\s*\[)re", true);
  static const Regex port_digits(R"((\d{1,5}))");

  std::string error;
  RegexMatch m;
  if (panel.Search(config, &m, &error)) meta->panel_host = m.Str(1);
  if (!error.empty()) LogPatternFailure(kWhere, error);

  meta->bypass_subnets = ArrayStrings(subnets, config);
  for (auto& d : ArrayStrings(domains, config))
    if (IsDirectDomain(d)) meta->direct_domains.push_back(std::move(d));

  std::string inner;
  if (ArrayInner(ports, config, &inner)) {
    port_digits.ForEachMatch(inner, [&](const RegexMatch& p) {
      const auto v = text::ParseInt32(p.Str(1));
      if (v && *v >= 1 && *v <= 65535) meta->share_proxy_ports.push_back(*v);
      return true;
    });
  }
}

// The key position of the first member with that name, npos when there is none.
size_t MemberKeyPos(const std::string& config, std::string_view key) {
  const JsonOutline outline(config);
  for (const JsonMember& m : outline.Members())
    if (outline.KeyIs(m, key)) return m.key_pos;
  return std::string::npos;
}

// The non-empty strings of the blocked-applications list, escapes decoded; names may hold "]".
std::vector<std::string> BlockedApps(const std::string& config) {
  std::vector<std::string> apps;
  const JsonOutline outline(config);
  for (const JsonMember& m : outline.Members()) {
    if (!outline.KeyIs(m, kBlockedAppsName)) continue;
    if (const JsonContainer* list = outline.ArrayOf(m.value)) {
      std::string name;
      outline.ForEachElement(*list, [&](const JsonSpan& e) {
        if (JsonStringValue(config, e, &name) && !name.empty()) apps.push_back(name);
      });
    }
    break;
  }
  return apps;
}

}  // namespace

ConfigMetadata ExtractConfigMetadata(std::string& config) {
  ConfigMetadata meta;
  if (config.find(kBlockedAppsKey) != std::string::npos) {
    if (const size_t p = MemberKeyPos(config, kBlockedAppsName); p != std::string::npos) {
      meta.blocked_apps = BlockedApps(config);
      RemoveJsonMember(config, p);
    }
  }
  if (config.find(kMetadataKey) == std::string::npos) return meta;
  const size_t q = MemberKeyPos(config, kMetadataName);
  if (q == std::string::npos) return meta;
  ReadMetadata(config, &meta);
  RemoveJsonMember(config, q);
  return meta;
}

void RemoveJsonMember(std::string& text, size_t key_pos) {
  if (key_pos >= text.size() || text[key_pos] != '"') return;
  const size_t key_end = JsonStringEnd(text, key_pos);
  if (key_end == std::string::npos) return;
  size_t open = key_end;
  while (open < text.size() && text::IsJsonBlank(text[open])) ++open;
  if (open >= text.size() || text[open] != ':') return;
  ++open;
  while (open < text.size() && text::IsJsonBlank(text[open])) ++open;
  // Only an object or array value is cut; any other member stays where it is.
  if (open >= text.size() || (text[open] != '[' && text[open] != '{')) return;
  const size_t close = JsonMatchingClose(text, open);
  if (close == std::string::npos) return;

  size_t start = key_pos;
  while (start > 0 && text::IsJsonBlank(text[start - 1])) --start;
  bool took_comma = false;
  if (start > 0 && text[start - 1] == ',') {
    --start;
    took_comma = true;
  }
  size_t end = close + 1;
  while (end < text.size() && text::IsJsonBlank(text[end])) ++end;
  if (!took_comma && end < text.size() && text[end] == ',') ++end;
  text.erase(start, end - start);
}

}  // namespace tavrel
