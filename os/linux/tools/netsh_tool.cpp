// The netsh contexts the engine uses, on the simulated machine: interface state, address, metric
// and routes, and the firewall rules of advfirewall.
#include <algorithm>
#include <functional>
#include <iostream>

#include "os/linux/simhost/routing.h"
#include "os/linux/simhost/store.h"
#include "os/linux/tools/console_tools.h"

namespace tavrel::tools {

using simhost::Machine;

int NetshFail(const std::string& message) {
  // Errors go to standard output followed by a blank line, and each failure exits with 1.
  std::cout << message << "\n\n";
  return 1;
}

int NetshOnAdapter(const std::string& name,
                   const std::function<std::string(Machine&, simhost::Adapter&)>& change) {
  // The preset message is what remains when no adapter matches the name, because the update then
  // never calls change.
  std::string error = "The filename, directory name, or volume label syntax is incorrect.";
  simhost::Store::Default().Update([&](Machine& m) {
    simhost::Adapter* a = m.FindAdapter(name);
    if (!a) return false;
    // The text change returns is the error: empty means success, and the update callback's result
    // follows that.
    error = change(m, *a);
    return error.empty();
  });
  // Success prints nothing and exits 0.
  if (!error.empty()) return NetshFail(error);
  return 0;
}

namespace {

std::string Joined(const std::vector<std::string>& args) {
  std::string all;
  // Used to echo the whole command back in the not-found message.
  for (const auto& a : args) all += (all.empty() ? "" : " ") + a;
  return all;
}

int SetAdmin(const std::map<std::string, std::string>& named) {
  // Only enabled or disabled, in any case, is accepted. It sets the up flag of the adapter found
  // by name.
  const std::string admin = Lower(named.count("admin") ? named.at("admin") : "");
  if (!named.count("name") || (admin != "enabled" && admin != "disabled")) return NetshFail(kNetshBadSyntax);
  return NetshOnAdapter(named.at("name"), [&](Machine&, simhost::Adapter& a) {
    a.up = admin == "enabled";
    return std::string();
  });
}

int SetAddress(const std::map<std::string, std::string>& named) {
  const auto addr = simhost::ParseIpv4(named.count("addr") ? named.at("addr") : "");
  const auto mask = simhost::ParseIpv4(named.count("mask") ? named.at("mask") : "");
  // source must be static. A missing or unparseable addr or mask is a syntax error.
  if (!named.count("name") || Lower(named.count("source") ? named.at("source") : "") != "static" || !addr ||
      !mask)
    return NetshFail(kNetshBadSyntax);
  return NetshOnAdapter(named.at("name"), [&](Machine& m, simhost::Adapter& a) {
    a.ipv4 = {named.at("addr") + "/" + std::to_string(simhost::PrefixLength(*mask))};
    a.dhcp = false;
    // Only an absent gateway or gateway=none removes this adapter's default routes. Any other
    // gateway value leaves the routes as they are.
    if (Lower(named.count("gateway") ? named.at("gateway") : "none") == "none")
      std::erase_if(m.routes,
                    [&](const simhost::Route4& r) { return r.if_index == a.if_index && IsDefaultRoute(r); });
    return std::string();
  });
}

int SetMetric(const std::map<std::string, std::string>& named) {
  const auto metric = ParseCount(named.count("metric") ? named.at("metric") : "");
  if (!named.count("interface") || !metric) return NetshFail(kNetshBadSyntax);
  // This command names the adapter with interface= rather than name=. Setting a metric also turns
  // off the automatic metric.
  return NetshOnAdapter(named.at("interface"), [&](Machine&, simhost::Adapter& a) {
    a.automatic_metric = false;
    a.interface_metric = *metric;
    return std::string();
  });
}

// add route PREFIX INTERFACE NEXTHOP [metric=N]
int AddRoute(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  // Words after "interface ip add route" are split into positionals and key=value pairs.
  for (size_t i = 4; i < args.size(); ++i)
    if (args[i].find('=') == std::string::npos) positional.push_back(args[i]);
  const auto named = NamedArguments(args, 4);
  uint32_t network = 0, mask = 0;
  // Metric defaults to 0 when not given. A non-numeric metric is a syntax error.
  const auto metric = ParseCount(named.count("metric") ? named.at("metric") : "0");
  // Exactly three positionals are required: a prefix in CIDR form, the adapter name and the next
  // hop.
  if (positional.size() != 3 || !simhost::ParseCidr(positional[0], &network, &mask) ||
      !simhost::ParseIpv4(positional[2]) || !metric)
    return NetshFail(kNetshBadSyntax);
  return NetshOnAdapter(positional[1], [&](Machine& m, simhost::Adapter& a) {
    const simhost::Route4 row{
        simhost::FormatIpv4(network & mask), simhost::FormatIpv4(mask), positional[2], a.if_index, *metric,
        simhost::kRouteProtoNetMgmt};
    // HasRoute decides what counts as a duplicate, and a duplicate becomes the error text.
    if (HasRoute(m, row)) return std::string("The object already exists.");
    m.routes.push_back(row);
    return std::string();
  });
}

int AddRule(const std::map<std::string, std::string>& named) {
  const auto get = [&](const char* key) { return named.count(key) ? named.at(key) : std::string(); };
  const std::string dir = Lower(get("dir")), action = Lower(get("action"));
  if (get("name").empty() || (dir != "in" && dir != "out") ||
      (action != "allow" && action != "block" && action != "bypass"))
    return NetshFail(kNetshBadSyntax);
  simhost::Store::Default().Update([&](Machine& m) {
    m.firewall_rules.push_back(
        {get("name"), dir, action, get("protocol"), get("localport"), get("profile"), get("remoteip")});
    return true;
  });
  std::cout << "Ok.\n\n";
  return 0;
}

int DeleteRule(const std::map<std::string, std::string>& named) {
  if (!named.count("name")) return NetshFail(kNetshBadSyntax);
  size_t removed = 0;
  simhost::Store::Default().Update([&](Machine& m) {
    // Every rule whose name equals the given one exactly is removed, and the count is kept for the
    // output.
    removed = std::erase_if(m.firewall_rules,
                            [&](const simhost::FirewallRule& r) { return r.name == named.at("name"); });
    // The update reports no change when nothing matched.
    return removed > 0;
  });
  if (removed == 0) return NetshFail("No rules match the specified criteria.");
  std::cout << "\nDeleted " << removed << " rule(s).\nOk.\n\n";
  return 0;
}

bool Starts(const std::vector<std::string>& args, const std::vector<std::string>& words) {
  // A prefix match with case-insensitive arguments, so args may continue beyond the words. The
  // words themselves must already be lowercase.
  if (args.size() < words.size()) return false;
  for (size_t i = 0; i < words.size(); ++i)
    if (Lower(args[i]) != words[i]) return false;
  return true;
}

}  // namespace

int NetshTool(const std::vector<std::string>& args) {
  // Order matters: this is checked before the DNS commands. Below, ip and ipv4 share the same
  // handlers, while ipv6 reaches only the DNS commands.
  if (Starts(args, {"interface", "set", "interface"})) return SetAdmin(NamedArguments(args, 3));
  if (const int rc = NetshDnsCommand(args); rc != kNotADnsCommand) return rc;
  for (const char* ip : {"ip", "ipv4"}) {
    if (Starts(args, {"interface", ip, "set", "address"})) return SetAddress(NamedArguments(args, 4));
    if (Starts(args, {"interface", ip, "set", "interface"})) return SetMetric(NamedArguments(args, 4));
    if (Starts(args, {"interface", ip, "add", "route"})) return AddRoute(args);
  }
  if (Starts(args, {"advfirewall", "firewall", "add", "rule"})) return AddRule(NamedArguments(args, 4));
  if (Starts(args, {"advfirewall", "firewall", "delete", "rule"})) return DeleteRule(NamedArguments(args, 4));
  return NetshFail("The following command was not found: " + Joined(args) + ".");
}

}  // namespace tavrel::tools
