#pragma once

#include <string>

#include "os/linux/simhost/machine.h"

namespace tavrel::simhost {

struct DnsQuery {
  bool tcp = false;
  std::string interface_name;  // empty: the interface of the best route to the server
  std::string server;          // an IPv4 or IPv6 literal
};

// What the filtering engine does with a query to port 53 of the server: "allowed via ADAPTER" or
// "blocked by \"FILTER\" on ADAPTER". Empty, with *error set, when the server is no address
// literal, the adapter is unknown or no route leads to the server.
std::string DnsQueryVerdict(const Machine& m, const DnsQuery& query, std::string* error);

}  // namespace tavrel::simhost
