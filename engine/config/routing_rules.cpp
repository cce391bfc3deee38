/*
 * Builds routing rules as text fragments and splices them into a configuration's "routing"
 * section. Each rule fragment ends with a comma. InjectRoutingRules orders them as the API rule,
 * the server's direct rule, host rules, process rules and the closing rules. A depth-3 outline
 * then locates the top-level "routing" object and its "rules" array. The block goes at the front
 * of an existing array, or the missing "rules" or "routing" level is created around it.
 */
#include "engine/config/routing_rules.h"

#include "engine/config/json_outline.h"
#include "engine/text/text_scan.h"

namespace tavrel {

namespace {

// Always placed first in the injected block.
constexpr char kApiRule[] =
    "    {\n      \"type\": \"field\",\n      \"inboundTag\": [\"api\"],\n      \"outboundTag\": \"api\"\n   "
    " },\n";
constexpr char kRuleHead[] = "    {\n      \"type\": \"field\",\n      \"";
constexpr char kRuleMiddle[] = "\": [\"";
constexpr char kRuleEnd[] = "\"],\n      \"outboundTag\": \"direct\"\n    },\n";
constexpr char kProcessRuleHead[] = "    {\n      \"type\": \"field\",\n      \"process\": [\"";
// Always last: two fixed addresses go "direct", then all tcp and udp traffic goes to "proxy".
constexpr char kClosingRules[] =
    "    {\n      \"type\": \"field\",\n      \"ip\": [\"8.8.8.8\", \"1.1.1.1\"],\n      \"outboundTag\": "
    "\"direct\"\n    },\n    {\n      \"type\": \"field\",\n      \"network\": \"tcp,udp\",\n      "
    "\"outboundTag\": \"proxy\"\n    },\n";
// The tail ends in a comma because the new section is inserted ahead of the root's existing
// members.
constexpr char kRoutingHead[] = "\n\"routing\": {\n  \"domainStrategy\": \"IPIfNonMatch\",\n  \"rules\": [\n";
constexpr char kRoutingTail[] = "  ]\n},";
constexpr char kRulesHead[] = "\n  \"rules\": [\n";
constexpr char kRulesTail[] = "  ],";

std::string DirectRule(const std::string& value) {
  return kRuleHead + std::string(text::IsIpv4Text(value) ? "ip" : "domain") + kRuleMiddle + JsonEscape(value) +
         kRuleEnd;
}

}  // namespace

std::string BuildHostRules(const std::vector<std::string>& hosts) {
  std::string out;
  for (const auto& h : hosts)
    if (!h.empty()) out += DirectRule(h);
  return out;
}

std::string BuildProcessRules(const std::vector<std::string>& apps) {
  std::string out;
  for (const auto& app : apps) {
    if (app.empty()) continue;
    const std::string name = text::BaseName(app);
    if (!name.empty()) out += kProcessRuleHead + JsonEscape(name) + kRuleEnd;
  }
  return out;
}

bool InjectRoutingRules(std::string& text, const std::string& server, const std::vector<std::string>& hosts,
                        const std::vector<std::string>& apps) {
  // With no server, hosts or apps there is nothing to bypass, so even the fixed rules are not
  // added.
  if (server.empty() && hosts.empty() && apps.empty()) return false;
  std::string rules = kApiRule;
  if (!server.empty()) rules += DirectRule(server);
  rules += BuildHostRules(hosts);
  rules += BuildProcessRules(apps);
  rules += kClosingRules;
  // A freshly created array has nothing after the final rule, so that copy loses its last comma.
  // An existing array keeps the comma, which InsertFirstItem drops when the array is empty.
  std::string last_rules = rules;
  last_rules.erase(last_rules.rfind(','), 1);  // nothing follows the final rule

  // Only members count: a "routing" or "rules" text inside a string is no place to insert.
  const JsonOutline outline(text, kSectionDepth);
  const JsonContainer* root = outline.Root();
  if (!root) return false;
  const JsonMember* routing = outline.Member(root, "routing");
  if (!routing) {
    // A missing "routing" becomes the root's first member.
    InsertFirstItem(text, root->open, kRoutingHead + last_rules + kRoutingTail);
    return true;
  }
  const JsonContainer* section = outline.ObjectOf(routing->value);
  if (!section) return false;
  if (const JsonMember* list = outline.Member(section, "rules")) {
    const JsonContainer* array = outline.ArrayOf(list->value);
    if (!array) return false;
    // The new rules go ahead of the existing ones.
    InsertFirstItem(text, array->open, "\n" + rules);
    return true;
  }
  // A "routing" object without "rules" gets a new array as its first member.
  InsertFirstItem(text, section->open, kRulesHead + last_rules + kRulesTail);
  return true;
}

}  // namespace tavrel
