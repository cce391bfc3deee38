/*
 * Serializes the per-user proxy setting to JSON, prints it, and decides how an application
 * following it would connect. Missing JSON keys take the same defaults as a fresh SystemProxy, so
 * state saved without the setting loads as direct. ProxyApplies and SocksServerOf both split
 * semicolon-separated lists: the first checks the proxy flag and the bypass entries, the second
 * takes host and port from the first "socks=" entry.
 */
#include "os/linux/simhost/system_proxy_state.h"

#include <cstdlib>
#include <sstream>

#include "os/linux/simhost/machine.h"

namespace tavrel::simhost {

void to_json(nlohmann::json& j, const SystemProxy& p) {
  j = nlohmann::json{{"flags", p.flags},
                     {"server", p.server},
                     {"bypass", p.bypass},
                     {"settings_changed", p.settings_changed},
                     {"refreshes", p.refreshes}};
}

void from_json(const nlohmann::json& j, SystemProxy& p) {
  // These defaults equal the struct's member initializers.
  p.flags = j.value("flags", 1u);
  p.server = j.value("server", "");
  p.bypass = j.value("bypass", "");
  p.settings_changed = j.value("settings_changed", 0u);
  p.refreshes = j.value("refreshes", 0u);
}

std::string CurrentAccount() {
  const char* account = std::getenv(kAccountEnv);
  // An unset or empty variable means the interactive account.
  return account && *account ? account : kInteractiveAccount;
}

std::string DescribeSystemProxy(const SystemProxy& p, const std::string& label) {
  std::ostringstream s;
  // Only the all-default setting prints nothing, so the machine's description stays silent until
  // something changes it.
  if (p.flags == 1 && p.server.empty() && p.bypass.empty() && p.settings_changed == 0 && p.refreshes == 0)
    return "";  // never touched: as the machine came
  // Bit 2 chooses the "(proxy)" wording, the same bit ProxyApplies tests.
  s << label << " flags " << p.flags << (p.flags & 2 ? " (proxy)" : " (direct)") << ", announced "
    << p.settings_changed << " changed, " << p.refreshes << " refresh\n";
  if (!p.server.empty()) s << label << " server \"" << p.server << "\"\n";
  if (!p.bypass.empty()) s << label << " bypass \"" << p.bypass << "\"\n";
  return s.str();
}

namespace {

// A bypass entry: a name compared without letter case, where "*" stands for any run of characters.
bool EntryMatches(const std::string& entry, const std::string& host) {
  if (entry.empty()) return false;
  const size_t star = entry.find('*');
  if (star == std::string::npos) return SameIgnoringCase(entry, host);
  const std::string head = entry.substr(0, star), tail = entry.substr(star + 1);
  return host.size() >= head.size() + tail.size() && SameIgnoringCase(host.substr(0, head.size()), head) &&
         SameIgnoringCase(host.substr(host.size() - tail.size()), tail);
}

}  // namespace

bool ProxyApplies(const SystemProxy& p, const std::string& host) {
  // With no server text the proxy never applies, even when the flag is on.
  if (!(p.flags & 2) || p.server.empty()) return false;
  std::istringstream entries(p.bypass);
  std::string entry;
  // Empty entries, as from ";;", never match.
  while (std::getline(entries, entry, ';'))
    if (EntryMatches(entry, host)) return false;
  return true;
}

bool SocksServerOf(const SystemProxy& p, std::string* host, uint16_t* port) {
  std::istringstream entries(p.server);
  std::string entry;
  while (std::getline(entries, entry, ';')) {
    // The "socks=" prefix is compared with letter case; other entries are skipped.
    if (entry.rfind("socks=", 0) != 0) continue;
    const std::string address = entry.substr(6);
    const size_t colon = address.rfind(':');
    // The first "socks=" entry decides; a malformed one returns false without looking further.
    if (colon == std::string::npos) return false;
    const std::string digits = address.substr(colon + 1);
    // The last colon splits host from port, so colons earlier in the host stay part of it. Five
    // digits or fewer cannot overflow stoul, and the range check then rejects 0 and anything above
    // 65535.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const unsigned long value = std::stoul(digits);
    if (value == 0 || value > 65535) return false;
    *host = address.substr(0, colon);
    *port = static_cast<uint16_t>(value);
    return true;
  }
  return false;
}

}  // namespace tavrel::simhost
