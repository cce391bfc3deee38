#include "engine/config/config_metadata.h"

#include <cctype>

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

// The first match of an array pattern (case-insensitive) and its quoted strings in order.
std::vector<std::string> ArrayStrings(const Regex& array, const std::string& config) {
  std::vector<std::string> out;
  std::string error;
  RegexMatch m;
  if (!array.Search(config, &m, &error)) {
    if (!error.empty()) LogPatternFailure(kWhere, error);
    return out;
  }
  const std::string inner = m.Str(1);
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
  static const Regex subnets(R"re("bypassSubnets"\s*:\s*\[([^\]]*)\])re", true);
  static const Regex domains(R"re("directDomains"\s*:\s*\[([^\]]*)\])re", true);
  static const Regex ports(R"re("shareProxyPorts"\s*:\s*\[([^\]]*)\])re", true);
  static const Regex port_digits(R"((\d{1,5}))");

  std::string error;
  RegexMatch m;
  if (panel.Search(config, &m, &error)) meta->panel_host = m.Str(1);
  if (!error.empty()) LogPatternFailure(kWhere, error);

  meta->bypass_subnets = ArrayStrings(subnets, config);
  for (auto& d : ArrayStrings(domains, config))
    if (IsDirectDomain(d)) meta->direct_domains.push_back(std::move(d));

  error.clear();
  if (ports.Search(config, &m, &error)) {
    const std::string inner = m.Str(1);
    port_digits.ForEachMatch(inner, [&](const RegexMatch& p) {
      const auto v = text::ParseInt32(p.Str(1));
      if (v && *v >= 1 && *v <= 65535) meta->share_proxy_ports.push_back(*v);
      return true;
    });
  }
  if (!error.empty()) LogPatternFailure(kWhere, error);
}

}  // namespace

ConfigMetadata ExtractConfigMetadata(std::string& config) {
  static const Regex blocked(R"re("__tavrel_blocked_apps"\s*:\s*\[([^\]]*)\])re", true);
  ConfigMetadata meta;
  if (size_t p = config.find(kBlockedAppsKey); p != std::string::npos) {
    meta.blocked_apps = ArrayStrings(blocked, config);
    RemoveJsonMember(config, p);
  }
  const size_t q = config.find(kMetadataKey);
  if (q == std::string::npos) return meta;
  ReadMetadata(config, &meta);
  RemoveJsonMember(config, q);
  return meta;
}

void RemoveJsonMember(std::string& text, size_t key_pos) {
  size_t start = key_pos;
  while (start > 0 && text::IsJsonBlank(text[start - 1])) --start;
  bool took_comma = false;
  if (start > 0 && text[start - 1] == ',') {
    --start;
    took_comma = true;
  }
  const size_t open = text.find_first_of("[{", key_pos);
  if (open == std::string::npos) return;
  const char opener = text[open];
  const char closer = opener == '[' ? ']' : '}';
  size_t depth = 0, end = std::string::npos;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == opener) {
      ++depth;
    } else if (text[i] == closer && --depth == 0) {
      end = i + 1;
      break;
    }
  }
  if (end == std::string::npos) return;
  while (end < text.size() && text::IsJsonBlank(text[end])) ++end;
  if (!took_comma && end < text.size() && text[end] == ',') ++end;
  text.erase(start, end - start);
}

}  // namespace tavrel
