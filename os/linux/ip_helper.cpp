#include "os/ip_helper.h"

#include <fstream>

#include "os/linux/simhost/store.h"
#include "os/text_encoding.h"

namespace tavrel::os {

namespace {

// An attached process that has ended (or is only a zombie) leaves its adapter down.
bool ProcessAlive(int32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

uint32_t GetAdaptersAddresses(const AdapterQuery& query, std::vector<AdapterAddresses>* out) {
  out->clear();
  const simhost::Machine m = simhost::Store::Default().Read();
  if (m.adapters.empty()) return kErrorNoData;
  for (const auto& a : m.adapters) {
    AdapterAddresses r;
    r.friendly_name = Utf8ToWide(a.friendly_name);
    r.description = Utf8ToWide(a.description);
    r.if_index = a.if_index;
    r.luid = a.luid;
    r.if_type = a.type;
    r.up = a.up && (a.owner_pid == 0 || ProcessAlive(a.owner_pid));
    r.dhcp_enabled = a.dhcp;
    for (const auto& ip : a.ipv4) r.ipv4_addresses.push_back(ip.substr(0, ip.find('/')));
    if (!query.skip_dns_servers) r.dns_servers = a.dns_servers;
    out->push_back(std::move(r));
  }
  return 0;
}

}  // namespace tavrel::os
