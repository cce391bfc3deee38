#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "os/linux/simhost/store.h"

// The simulated Internet: remote hosts are names in the machine's hosts file with addresses that
// only the simulated routing table knows; each is served by a listener on 127.0.0.1. A real socket
// never leaves the loopback range: the address is swapped for the listener's at connect time.
namespace tavrel::simhost {

// NAME gets IPV4 in the hosts file, and IPV4:PORT is served by 127.0.0.1:LOCAL_PORT. An endpoint
// of the same address and port is replaced. False with a reason when the input is unusable.
bool AddEndpoint(const Store& store, const std::string& name, const std::string& ipv4, uint16_t port,
                 uint16_t local_port, std::string* error);

// The loopback port serving a simulated address and port, if any.
std::optional<uint16_t> LoopbackPortFor(const Machine& m, const std::string& ipv4, uint16_t port);

// A connected TCP socket to ipv4:port on the simulated Internet (a loopback address is taken as it
// is); -1 with a reason otherwise.
int ConnectSimulated(const std::string& ipv4, uint16_t port, std::string* error);

// The first IPv4 address of the name in the machine's hosts file, or the literal itself.
std::optional<std::string> ResolveSimulated(const Store& store, const std::string& name);

}  // namespace tavrel::simhost
