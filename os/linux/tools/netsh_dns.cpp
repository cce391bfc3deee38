// netsh's DNS server commands on the simulated machine: "interface ipv4|ipv6 set|add|delete dns".
// A server set by hand replaces what DHCP hands out; with none left, DHCP's servers (if DHCP is
// on) are in effect again.
#include <arpa/inet.h>

#include <algorithm>

#include "os/linux/simhost/routing.h"
#include "os/linux/tools/console_tools.h"

namespace tavrel::tools {

namespace {

// Named returns an empty string for a missing key, so a key given with an empty value reads the
// same as an absent one.
struct DnsArguments {
  bool ipv6 = false;
  std::map<std::string, std::string> named;
  std::vector<std::string> positional;  // the arguments without "key="

  std::string Named(const char* key) const { return named.count(key) ? named.at(key) : std::string(); }
  std::string Positional(size_t i) const { return i < positional.size() ? positional[i] : std::string(); }
};

bool IsAddress(const std::string& text, bool ipv6) {
  // IPv4 text goes through the simulator's parser. IPv6 text is accepted when inet_pton converts
  // it.
  if (!ipv6) return simhost::ParseIpv4(text).has_value();
  unsigned char buf[16];
  return ::inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

std::vector<std::string>& Servers(simhost::Adapter& a, bool ipv6) {
  return ipv6 ? a.dns_servers6 : a.dns_servers;
}

// The IPv4 servers set by hand, kept where Windows keeps them: the interface's "NameServer" value,
// removed once DHCP's servers are in effect again.
void RecordHandSet(simhost::Machine& m, const simhost::Adapter& a, bool ipv6, bool by_hand) {
  // IPv6 servers, and adapters without an interface GUID, are never written to the registry.
  if (ipv6 || a.interface_guid.empty()) return;
  const std::string path = std::string(simhost::kTcpipInterfacesKey) + "\\" + a.interface_guid;
  if (!by_hand) {
    // Clearing only removes the value from an existing key and never creates the key.
    if (simhost::RegistryKey* key = m.FindKey(path)) key->values.erase("NameServer");
    return;
  }
  std::string joined;
  for (const auto& s : a.dns_servers) joined += (joined.empty() ? "" : ",") + s;
  m.EnsureKey(path).values["NameServer"] = simhost::RegistryValue{1, joined, 0};
}

void BackToDhcp(simhost::Machine& m, simhost::Adapter& a, bool ipv6) {
  const auto& offered = ipv6 ? a.dhcp_dns_servers6 : a.dhcp_dns_servers;
  // With DHCP off, the list becomes empty rather than taking the offered servers.
  Servers(a, ipv6) = a.dhcp ? offered : std::vector<std::string>{};
  RecordHandSet(m, a, ipv6, false);
}

// set dns name=X static ADDRESS [none|primary|both] [validate=yes|no] | set dns name=X dhcp
int SetDns(const DnsArguments& args) {
  std::string source = Lower(args.Named("source"));
  size_t next = 0;
  if (source.empty()) source = Lower(args.Positional(next++));
  std::string address = args.Named("address");
  if (address.empty() && source == "static") address = args.Positional(next++);
  const std::string reg =
      Lower(args.Named("register").empty() ? args.Positional(next) : args.Named("register"));
  // Any source other than dhcp needs a valid address, so static with a bad address and unknown
  // sources both fail as syntax errors. validate= is never checked.
  const bool static_ok = source == "static" && IsAddress(address, args.ipv6);
  if (args.Named("name").empty() || (source != "dhcp" && !static_ok) ||
      (!reg.empty() && reg != "none" && reg != "primary" && reg != "both"))
    return NetshFail(kNetshBadSyntax);
  return NetshOnAdapter(args.Named("name"), [&](simhost::Machine& m, simhost::Adapter& a) {
    if (source == "dhcp") {
      BackToDhcp(m, a, args.ipv6);
    } else {
      // A static server replaces the entire list with that single address.
      Servers(a, args.ipv6) = {address};
      RecordHandSet(m, a, args.ipv6, true);
    }
    return std::string();
  });
}

// add dns name=X ADDRESS [index=N] [validate=yes|no]
int AddDns(const DnsArguments& args) {
  const std::string address = args.Named("address").empty() ? args.Positional(0) : args.Named("address");
  // Index is 1-based and defaults to 1000. Zero or a non-number is a syntax error.
  const auto index = ParseCount(args.Named("index").empty() ? "1000" : args.Named("index"));
  if (args.Named("name").empty() || !IsAddress(address, args.ipv6) || !index || *index == 0)
    return NetshFail(kNetshBadSyntax);
  return NetshOnAdapter(args.Named("name"), [&](simhost::Machine& m, simhost::Adapter& a) {
    auto& list = Servers(a, args.ipv6);
    // A duplicate makes the change return error text, which NetshOnAdapter reports as a failure.
    if (std::find(list.begin(), list.end(), address) != list.end())
      return std::string("The object is already in the list.");
    // Positions past the end are clamped. With two servers, index=1 inserts at the front and
    // index=5 appends.
    list.insert(list.begin() + std::min<size_t>(*index - 1, list.size()), address);
    RecordHandSet(m, a, args.ipv6, true);
    return std::string();
  });
}

// delete dns name=X all | delete dns name=X ADDRESS
int DeleteDns(const DnsArguments& args) {
  const std::string address = args.Named("address").empty() ? args.Positional(0) : args.Named("address");
  // The word all matches in any letter case, also when given as address=all.
  const bool all = Lower(address) == "all";
  if (args.Named("name").empty() || (!all && !IsAddress(address, args.ipv6)))
    return NetshFail(kNetshBadSyntax);
  return NetshOnAdapter(args.Named("name"), [&](simhost::Machine& m, simhost::Adapter& a) {
    auto& list = Servers(a, args.ipv6);
    // Every copy of the address is erased. If none is found, the change reports the error.
    if (!all && std::erase(list, address) == 0) return std::string("Element not found.");
    // Emptying the list, by all or by removing the last server, reverts to DHCP and drops the
    // recorded NameServer. Otherwise the shorter list is recorded again.
    if (all || list.empty())
      BackToDhcp(m, a, args.ipv6);
    else
      RecordHandSet(m, a, args.ipv6, true);
    return std::string();
  });
}

}  // namespace

int NetshDnsCommand(const std::vector<std::string>& args) {
  // Anything that is not interface, a family, a verb and dns or dnsservers returns
  // kNotADnsCommand, so NetshTool can try its other commands.
  if (args.size() < 4 || Lower(args[0]) != "interface") return kNotADnsCommand;
  const std::string family = Lower(args[1]), verb = Lower(args[2]), object = Lower(args[3]);
  if ((family != "ip" && family != "ipv4" && family != "ipv6") || (object != "dns" && object != "dnsservers"))
    return kNotADnsCommand;
  DnsArguments parsed;
  parsed.ipv6 = family == "ipv6";
  parsed.named = NamedArguments(args, 4);
  // Arguments after the object word that lack '=' are kept in order as positionals. Named ones
  // come from NamedArguments.
  for (size_t i = 4; i < args.size(); ++i)
    if (args[i].find('=') == std::string::npos) parsed.positional.push_back(args[i]);
  if (verb == "set") return SetDns(parsed);
  if (verb == "add") return AddDns(parsed);
  if (verb == "delete") return DeleteDns(parsed);
  // An unknown verb on a DNS object is also passed back as not a DNS command.
  return kNotADnsCommand;
}

}  // namespace tavrel::tools
