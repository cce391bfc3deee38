// ipconfig and ipconfig /flushdns on the simulated machine, in ipconfig's layout.
#include <iostream>

#include "os/linux/simhost/routing.h"
#include "os/linux/simhost/store.h"
#include "os/linux/tools/console_tools.h"

namespace tavrel::tools {

namespace {

std::string Heading(const simhost::Adapter& a) {
  // Types other than Ethernet and Wi-Fi get the "Unknown adapter" heading.
  switch (a.type) {
    case simhost::kIfTypeEthernet:
      return "Ethernet adapter " + a.friendly_name + ":";
    case simhost::kIfTypeWifi:
      return "Wireless LAN adapter " + a.friendly_name + ":";
    default:
      return "Unknown adapter " + a.friendly_name + ":";
  }
}

void PrintAdapter(const simhost::Machine& m, const simhost::Adapter& a) {
  std::cout << "\n" << Heading(a) << "\n\n";
  // A down adapter shows only its media state and suffix line, with no addresses or gateway.
  if (!simhost::AdapterIsUp(a)) {
    std::cout << "   Media State . . . . . . . . . . . : Media disconnected\n"
                 "   Connection-specific DNS Suffix  . :\n";
    return;
  }
  std::cout << "   Connection-specific DNS Suffix  . :\n";
  for (const auto& cidr : a.ipv4) {
    uint32_t address = 0, mask = 0;
    // Entries that fail to parse as CIDR are skipped rather than printed.
    if (!simhost::ParseCidr(cidr, &address, &mask)) continue;
    std::cout << "   IPv4 Address. . . . . . . . . . . : " << simhost::FormatIpv4(address) << "\n"
              << "   Subnet Mask . . . . . . . . . . . : " << simhost::FormatIpv4(mask) << "\n";
  }
  std::string gateways;
  // Each default route of this adapter, in SortedRoutes order, adds a gateway. Later ones go on
  // continuation lines indented to the value column. With none, the line ends after the colon.
  for (const auto& r : simhost::SortedRoutes(m))
    if (r.if_index == a.if_index && simhost::IsDefaultRoute(r))
      gateways += (gateways.empty() ? "" : "\n                                       ") + r.next_hop;
  std::cout << "   Default Gateway . . . . . . . . . : " << gateways << "\n";
}

}  // namespace

int IpconfigTool(const std::vector<std::string>& args) {
  if (args.empty()) {
    // Reads a copy of the machine, so the listing leaves the store unchanged.
    const simhost::Machine m = simhost::Store::Default().Read();
    std::cout << "\nWindows IP Configuration\n";
    for (const auto& a : m.adapters)
      if (a.type != simhost::kIfTypeLoopback) PrintAdapter(m, a);
    return 0;
  }
  // Only the single argument /flushdns, in any letter case, is accepted. Extra arguments fall
  // through to the usage text.
  if (args.size() == 1 && Lower(args[0]) == "/flushdns") {
    simhost::Store::Default().Update([](simhost::Machine& m) {
      // The flush is recorded only as a counter on the machine. The success text is printed
      // whatever the update returns.
      ++m.dns_cache_flushes;
      return true;
    });
    std::cout << "\nWindows IP Configuration\n\nSuccessfully flushed the DNS Resolver Cache.\n";
    return 0;
  }
  std::cout
      << "\nError: unrecognized or incomplete command line.\n\nUSAGE:\n    ipconfig [/allcompartments] [/? | "
         "/all | /renew [adapter] | /release [adapter] | /flushdns | /displaydns]\n";
  return 1;
}

}  // namespace tavrel::tools
