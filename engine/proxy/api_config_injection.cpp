/*
 * Rewrites a proxy-core JSON configuration as text so that it exposes statistics and a local API.
 * InjectApiConfigText moves busy ports through MoveBusyPorts with two patterns. It then inserts
 * "stats" and "policy" members at the first '{' when their quoted key appears nowhere in the text.
 * Last, it adds an "api" member after the top-level "log" object, or at the top, unless an "api"
 * key already exists. DetectApiAddressText reads an address back out of the "api" object. Apart
 * from locating "log", all of this is string search and regex, so a key that appears anywhere,
 * even nested or inside a string, counts as present.
 */
#include "engine/proxy/api_config_injection.h"

#include "engine/config/json_outline.h"
#include "engine/text/pattern_failure.h"
#include "engine/text/regex.h"
#include "engine/text/text_scan.h"

namespace tavrel {

namespace {

constexpr char kWhere[] = "InjectApiConfig";
constexpr char kStatsMember[] = "\n  \"stats\": {},";
constexpr char kPolicyMember[] =
    "\n  \"policy\": {\n    \"system\": {\n      \"statsInboundUplink\": true,\n      "
    "\"statsInboundDownlink\": "
    "true,\n      \"statsOutboundUplink\": true,\n      \"statsOutboundDownlink\": true\n    }\n  },";

std::string ApiMemberBody(int32_t port) {
  return "  \"api\": {\n    \"tag\": \"api\",\n    \"listen\": \"127.0.0.1:" + std::to_string(port) +
         "\",\n    \"services\": [\"HandlerService\", \"StatsService\", \"LoggerService\"]\n  }";
}

// Moves every busy port the pattern's group 1 names to a free one. True when the text changed.
bool MoveBusyPorts(std::string& text, const Regex& re, const PortProbe& probe) {
  bool changed = false;
  size_t from = 0;
  RegexMatch m;
  std::string error;
  while (re.Search(text, &m, &error, from)) {
    const auto value = text::ParseInt32(m.Str(1));
    uint16_t replacement = 0;
    // A port is replaced only when it parses, lies in 1..65535, is reported busy, and find_free
    // returns a nonzero port; otherwise it stays as it is.
    if (value && *value >= 1 && *value <= 65535 && !probe.is_free(*value)) replacement = probe.find_free();
    if (replacement == 0) {
      // An unchanged match is skipped whole, and the search resumes after it.
      from = m.Position(0) + m.Length(0);
      continue;
    }
    const std::string digits = std::to_string(replacement);
    text.replace(m.Position(1), m.Length(1), digits);
    // The search resumes right after the new digits, because the length can change: replacing "80"
    // with "50123" moves everything after it by three characters.
    from = m.Position(1) + digits.size();
    changed = true;
  }
  // A regex error ends the loop and is logged once here.
  if (!error.empty()) LogPatternFailure(kWhere, error);
  return changed;
}

// Position of the first character after the top-level "log" object and the blanks that follow it.
std::optional<size_t> AfterLogObject(const std::string& text) {
  const JsonOutline outline(text, kSectionDepth);
  const JsonMember* log = outline.Member(outline.Root(), "log");
  if (!log || !outline.ObjectOf(log->value) || log->value.end == kNoPos) return std::nullopt;
  // The insertion point is the first non-blank character after the log object's end position,
  // which is the token that followed the object.
  size_t at = log->value.end;
  while (at < text.size() && text::IsJsonBlank(text[at])) ++at;
  return at;
}

int32_t ChooseApiPort(const PortProbe& probe) {
  // 10085 is preferred, then any free port; when none can be found, 10085 is used anyway.
  if (probe.is_free(kProxyApiPort)) return kProxyApiPort;
  const uint16_t p = probe.find_free();
  return p != 0 ? p : kProxyApiPort;
}

}  // namespace

ApiConfigInjection InjectApiConfigText(const std::string& config, const PortProbe& probe) {
  static const Regex port_member(R"re("port"\s*:\s*(\d+))re");
  static const Regex loopback_port(R"(127\.0\.0\.1\s*:\s*(\d+))");
  static const Regex api_member(R"re("api"\s*:\s*)re");
  // The result starts as a copy of the input, with write_file false and no address.
  ApiConfigInjection r{config, false, std::nullopt};
  std::string& text = r.text;
  r.write_file = MoveBusyPorts(text, port_member, probe);
  // The second MoveBusyPorts call sits on the left of ||, so it runs even when the first one
  // already changed the text.
  r.write_file = MoveBusyPorts(text, loopback_port, probe) || r.write_file;

  // The first '{' in the text is taken as the opening of the root object.
  const size_t brace = text.find('{');
  if (text.find("\"stats\"") == std::string::npos && brace != std::string::npos) {
    InsertFirstItem(text, brace, kStatsMember);
    r.write_file = true;
  }
  if (text.find("\"policy\"") == std::string::npos && brace != std::string::npos) {
    InsertFirstItem(text, brace, kPolicyMember);
    r.write_file = true;
  }
  std::string error;
  // An existing "api" key returns here with api_address empty, keeping any port, stats or policy
  // changes already made.
  if (api_member.Search(text, nullptr, &error)) return r;
  if (!error.empty()) LogPatternFailure(kWhere, error);

  const int32_t port = ChooseApiPort(probe);
  if (auto at = AfterLogObject(text)) {
    text.insert(*at, ",\n" + ApiMemberBody(port));
  } else if (brace != std::string::npos) {
    InsertFirstItem(text, brace, "\n" + ApiMemberBody(port) + ",");
  } else {
    // Without any '{' no API member is added, though write_file may already be true from moved
    // ports.
    return r;
  }
  r.write_file = true;
  r.api_address = "127.0.0.1:" + std::to_string(port);
  return r;
}

std::optional<std::string> DetectApiAddressText(const std::string& config) {
  // The capture runs from the "api" opening brace up to the first closing brace that follows it.
  static const Regex api(R"re("api"\s*:\s*\{([\s\S]*?)\})re", true);
  static const Regex listen(R"re("listen"\s*:\s*"([^"]+)")re");
  static const Regex address(R"re("address"\s*:\s*"([^"]+)")re");
  static const Regex port(R"re("port"\s*:\s*(\d+))re");
  RegexMatch m;
  std::string error;
  if (!api.Search(config, &m, &error)) {
    if (!error.empty()) LogPatternFailure("DetectApiAddress", error);
    return std::nullopt;
  }
  const std::string inner = m.Str(1);
  if (listen.Search(inner, &m)) return m.Str(1);
  const std::string addr = address.Search(inner, &m) ? m.Str(1) : std::string();
  const std::string p = port.Search(inner, &m) ? m.Str(1) : std::string();
  if (addr.empty()) return p.empty() ? std::nullopt : std::optional<std::string>("127.0.0.1:" + p);
  if (addr.find(':') != std::string::npos || p.empty()) return addr;
  return addr + ":" + p;
}

}  // namespace tavrel
