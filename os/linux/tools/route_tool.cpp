// route ADD | DELETE | PRINT on the simulated machine, with route.exe's messages and exit codes.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "os/linux/simhost/routing.h"
#include "os/linux/simhost/store.h"
#include "os/linux/tools/console_tools.h"

namespace tavrel::tools {

namespace {

using simhost::FormatIpv4;
using simhost::ParseIpv4;

int Fail(const std::string& message) {
  // Unlike NetshFail, only a single newline follows the message. The exit code is 1.
  std::cout << message << "\n";
  return 1;
}

bool ContiguousMask(uint32_t mask) {
  return (~mask & (~mask + 1)) == 0;
}

struct AddRequest {
  // Defaults: a host mask of all ones, metric 1, and if_index 0, meaning the adapter is chosen
  // from the gateway.
  uint32_t destination = 0, mask = 0xFFFFFFFFu, gateway = 0, metric = 1, if_index = 0;
};

// DEST [MASK m] GATEWAY [METRIC n] [IF i]
std::optional<AddRequest> ParseAdd(const std::vector<std::string>& args) {
  AddRequest r;
  std::vector<std::string> positional;
  // Parsing starts past the command word. Each MASK, METRIC or IF keyword, in any case, consumes
  // the next word as its value.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string word = Lower(args[i]);
    // A keyword at the very end has no value, so it is kept as a positional, which then fails the
    // two-positional check.
    if ((word == "mask" || word == "metric" || word == "if") && i + 1 < args.size()) {
      const std::string value = args[++i];
      if (word == "mask") {
        const auto m = ParseIpv4(value);
        if (!m) return std::nullopt;
        r.mask = *m;
      } else {
        const auto n = ParseCount(value);
        if (!n) return std::nullopt;
        (word == "metric" ? r.metric : r.if_index) = *n;
      }
    } else {
      positional.push_back(args[i]);
    }
  }
  // Exactly the destination and gateway must remain. Any unparseable value yields nullopt and the
  // generic parameter error.
  if (positional.size() != 2) return std::nullopt;
  const auto dest = ParseIpv4(positional[0]), gw = ParseIpv4(positional[1]);
  if (!dest || !gw) return std::nullopt;
  r.destination = *dest;
  r.gateway = *gw;
  return r;
}

int Add(const std::vector<std::string>& args) {
  const auto request = ParseAdd(args);
  if (!request) return Fail("The route addition failed: The parameter is incorrect.");
  const AddRequest r = *request;
  if (!ContiguousMask(r.mask) || (r.destination & ~r.mask) != 0)
    return Fail(
        "The route addition failed: The specified mask parameter is invalid. (Destination & Mask) != "
        "Destination.");
  std::string message;
  simhost::Store::Default().Update([&](simhost::Machine& m) {
    // With IF, the adapter is looked up by index. Otherwise AdapterOnLink picks it from the
    // gateway. Finding no adapter is an error.
    const simhost::Adapter* a = r.if_index ? m.FindAdapterByIndex(r.if_index) : AdapterOnLink(m, r.gateway);
    if (!a) {
      message =
          "The route addition failed: Either the interface index is wrong or the gateway does not lie on the "
          "same network as the interface. Check the IP Address Table for the machine.";
      return false;
    }
    const simhost::Route4 row{
        FormatIpv4(r.destination),  FormatIpv4(r.mask), FormatIpv4(r.gateway), a->if_index, r.metric,
        simhost::kRouteProtoNetMgmt};
    if (HasRoute(m, row)) {
      message = "The route addition failed: The object already exists.";
      return false;
    }
    m.routes.push_back(row);
    return true;
  });
  // message stays empty only when the route was added.
  if (!message.empty()) return Fail(message);
  std::cout << " OK!\n";
  return 0;
}

// "DELETE destination [MASK mask] [gateway]": every route to the destination, narrowed by the mask
// and the gateway when they are named.
int Delete(const std::vector<std::string>& args) {
  // A missing or unparseable destination fails before the store is touched.
  const auto dest = args.size() >= 2 ? ParseIpv4(args[1]) : std::nullopt;
  if (!dest) return Fail("The route deletion failed: The parameter is incorrect.");
  std::optional<uint32_t> mask, gateway;
  for (size_t i = 2; i < args.size(); ++i) {
    if (Lower(args[i]) == "mask" && i + 1 < args.size()) {
      mask = ParseIpv4(args[++i]);
      if (!mask) return Fail("The route deletion failed: The parameter is incorrect.");
    } else if (!(gateway = ParseIpv4(args[i]))) {
      return Fail("The route deletion failed: The parameter is incorrect.");
    }
  }
  size_t removed = 0;
  simhost::Store::Default().Update([&](simhost::Machine& m) {
    const auto match = [&](const simhost::Route4& x) {
      // Compares parsed values rather than text. An unset mask or gateway matches any route to the
      // destination.
      return ParseIpv4(x.destination) == dest && (!mask || ParseIpv4(x.mask) == mask) &&
             (!gateway || ParseIpv4(x.next_hop) == gateway);
    };
    const size_t before = m.routes.size();
    m.routes.erase(std::remove_if(m.routes.begin(), m.routes.end(), match), m.routes.end());
    // removed keeps the count for the output. The update reports a change only when something was
    // removed.
    return (removed = before - m.routes.size()) > 0;
  });
  if (removed == 0) return Fail("The route deletion failed: Element not found.");
  std::cout << " OK!\n";
  return 0;
}

int Print() {
  const simhost::Machine m = simhost::Store::Default().Read();
  std::cout << "IPv4 Route Table\n"
               "===========================================================================\n"
               "Active Routes:\n"
               "Network Destination        Netmask          Gateway       Interface  Metric\n";
  for (const auto& r : SortedRoutes(m)) {
    std::string iface = "?";
    // The interface column shows the first IPv4 address, without its prefix length, of the adapter
    // with the route's index, or ? when none has one.
    for (const auto& a : m.adapters)
      if (a.if_index == r.if_index && !a.ipv4.empty())
        iface = a.ipv4.front().substr(0, a.ipv4.front().find('/'));
    const std::string gateway = r.next_hop == "0.0.0.0" ? "On-link" : r.next_hop;
    char line[160];
    // The metric column uses ReportedMetric, not the stored metric. Lines longer than the buffer
    // are truncated.
    std::snprintf(line, sizeof(line), "%18s %15s %16s %15s %6u", r.destination.c_str(), r.mask.c_str(),
                  gateway.c_str(), iface.c_str(), ReportedMetric(m, r));
    std::cout << line << "\n";
  }
  std::cout << "===========================================================================\n";
  return 0;
}

}  // namespace

int RouteTool(const std::vector<std::string>& args) {
  // The command word is matched in any case. No command, or an unknown one, prints usage and exits
  // 1.
  const std::string command = args.empty() ? "" : Lower(args[0]);
  if (command == "add") return Add(args);
  if (command == "delete") return Delete(args);
  if (command == "print") return Print();
  std::cout << "Manipulates network routing tables.\n\nROUTE [-f] [-p] [-4|-6] command [destination]\n"
               "                  [MASK netmask]  [gateway] [METRIC metric]  [IF interface]\n";
  return 1;
}

}  // namespace tavrel::tools
