#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// The per-user proxy setting of the default connection, as WinINet keeps it, and how often
// applications were told it changed.
namespace tavrel::simhost {

struct SystemProxy {
  uint32_t flags = 1;  // PROXY_TYPE_DIRECT
  std::string server;  // UTF-8
  std::string bypass;
  uint32_t settings_changed = 0;  // INTERNET_OPTION_SETTINGS_CHANGED announcements
  uint32_t refreshes = 0;         // INTERNET_OPTION_REFRESH announcements
};

void to_json(nlohmann::json& j, const SystemProxy& p);
void from_json(const nlohmann::json& j, SystemProxy& p);

// The lines "tavrel-simhost show" prints for it, each starting with label.
std::string DescribeSystemProxy(const SystemProxy& p, const std::string& label = "system-proxy");

// The setting is per user: each process runs as an account, named in its environment. Processes
// the service manager starts run as the system account; every other one as the interactive user.
inline constexpr char kAccountEnv[] = "TAVREL_SIM_ACCOUNT";
inline constexpr char kInteractiveAccount[] = "user";
inline constexpr char kSystemAccount[] = "SYSTEM";
std::string CurrentAccount();

// Whether an application that follows the setting sends a connection to host through the proxy:
// the proxy flag is on and no bypass entry ("localhost", "127.*", a name or a prefix with "*")
// matches the host.
bool ProxyApplies(const SystemProxy& p, const std::string& host);

// The SOCKS proxy's address in the server text ("socks=HOST:PORT", or a list with a "socks=" entry).
bool SocksServerOf(const SystemProxy& p, std::string* host, uint16_t* port);

}  // namespace tavrel::simhost
