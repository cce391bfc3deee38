/*
 * Implements the "config" subcommands. RunConfigCommand checks the verb and argument count, reads
 * the file whole, and hands the text to Inspect, Inject or Embed, each of which writes to out.
 * Inspect prints one "key: value" line per extracted field. Inject prints the config with VPN
 * settings drawn from its own metadata. Embed prints the config with the given apps added as
 * blocked-apps metadata.
 */
#include <fstream>
#include <sstream>

#include "engine/config/config_metadata.h"
#include "engine/config/server_address.h"
#include "engine/config/vpn_injection.h"
#include "engine/proxy/inbound_socks_port.h"
#include "engine/vpn/socks_port_search.h"
#include "plugin/blocked_apps.h"
#include "plugin/socks_port.h"
#include "tools/tavrelctl/commands.h"

namespace tavrel::ctl {

namespace {

// The file is read in binary mode so its bytes pass through unchanged; an open failure reports the
// path and fails.
bool ReadConfig(const std::string& path, std::string* text, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  if (in) s << in.rdbuf();
  if (!in || in.bad()) {
    err << "tavrelctl: cannot read " << path << "\n";
    return false;
  }
  *text = s.str();
  return true;
}

// Items are joined by bare commas: {"a","b"} gives "a,b", and an empty list gives "".
template <typename List>
std::string Join(const List& items) {
  std::ostringstream s;
  bool first = true;
  for (const auto& i : items) {
    if (!first) s << ',';
    s << i;
    first = false;
  }
  return s.str();
}

// An empty value prints "key:" with no trailing space.
void Line(std::ostream& out, const char* key, const std::string& value) {
  out << key << ':' << (value.empty() ? "" : " ") << value << "\n";
}

int Inspect(const std::string& original, std::ostream& out) {
  // ExtractConfigMetadata and the extractors after it receive this copy, while the two socks-port
  // reads below use the text as read from the file.
  std::string config = original;
  const ConfigMetadata meta = ExtractConfigMetadata(config);
  Line(out, "panel_host", meta.panel_host);
  Line(out, "bypass_subnets", Join(meta.bypass_subnets));
  Line(out, "blocked_apps", Join(meta.blocked_apps));
  Line(out, "direct_domains", Join(meta.direct_domains));
  Line(out, "share_proxy_ports", Join(meta.share_proxy_ports));
  Line(out, "server_address", ExtractServerAddress(config));
  // Only the port of the search result is printed.
  Line(out, "vpn_socks_port", std::to_string(FindVpnSocksPort(config).port));
  Line(out, "proxy_socks_port", std::to_string(ExtractInboundSocksPort(original)));
  Line(out, "plugin_socks_port", std::to_string(ExtractSocksPort(original)));
  Line(out, "os_dns_servers", Join(ExtractOsDnsServers(config)));
  return kExitOk;
}

int Inject(const std::string& original, std::ostream& out) {
  std::string config = original;
  const ConfigMetadata meta = ExtractConfigMetadata(config);
  // The injection takes its panel host, direct domains and blocked apps from the file's own
  // metadata.
  const VpnInjectionInput input{meta.panel_host, meta.direct_domains, meta.blocked_apps};
  out << InjectVpnConfigText(config, input).config;
  return kExitOk;
}

int Embed(const std::string& config, const std::vector<std::string>& apps, std::ostream& out) {
  flutter::EncodableList list;
  for (const auto& a : apps) list.emplace_back(a);
  flutter::EncodableMap arguments;
  // The arguments are shaped as a method-call map with a "blocked_apps" list of strings.
  arguments[flutter::EncodableValue("blocked_apps")] = flutter::EncodableValue(list);
  out << EmbedBlockedAppsMeta(config, &arguments);
  return kExitOk;
}

}  // namespace

int RunConfigCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // For example, "config inspect" alone is a usage error.
  if (args.size() < 2) return kExitUsage;
  const std::string& verb = args[0];
  const bool known = verb == "inspect" || verb == "inject" || verb == "embed";
  // inspect and inject take exactly a file; embed needs at least one app, so "embed FILE" alone is
  // a usage error.
  if (!known || (verb != "embed" && args.size() != 2) || (verb == "embed" && args.size() < 3))
    return kExitUsage;
  std::string text;
  // An unreadable file exits 1 with its own message, not the usage text.
  if (!ReadConfig(args[1], &text, err)) return kExitFailed;
  if (verb == "inspect") return Inspect(text, out);
  if (verb == "inject") return Inject(text, out);
  return Embed(text, std::vector<std::string>(args.begin() + 2, args.end()), out);
}

}  // namespace tavrel::ctl
