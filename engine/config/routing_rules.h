#pragma once

#include <string>
#include <vector>

namespace tavrel {

// One "direct" rule per non-empty host: key "ip" for an IPv4 text, else "domain".
std::string BuildHostRules(const std::vector<std::string>& hosts);

// One "direct" process rule per entry whose base name is not empty.
std::string BuildProcessRules(const std::vector<std::string>& apps);

// Places the API rule, the bypass rules and the catch-all "proxy" rule into the routing section,
// creating the section when missing. False when nothing could be placed, or when the configuration
// has no top-level object, a "routing" that is not an object or "rules" that are not an array.
bool InjectRoutingRules(std::string& text, const std::string& server, const std::vector<std::string>& hosts,
                        const std::vector<std::string>& apps);

}  // namespace tavrel
