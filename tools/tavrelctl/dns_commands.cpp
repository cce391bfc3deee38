#include <string>
#include <vector>

#include "engine/protection/dns_guard.h"
#include "engine/protection/tunnel_adapter_name.h"
#include "os/ip_helper.h"
#include "os/text_encoding.h"
#include "tools/tavrelctl/commands.h"

namespace tavrel::ctl {

namespace {

// The tunnel adapter that is up: its name and LUID; empty name when there is none.
std::pair<std::string, uint64_t> UpTunnelAdapter() {
  std::vector<os::AdapterAddresses> adapters;
  if (os::GetAdaptersAddresses({}, &adapters) != 0) return {};
  std::erase_if(adapters, [](const os::AdapterAddresses& a) { return !a.up; });
  std::vector<std::string> names;
  for (const auto& a : adapters) names.push_back(os::WideToUtf8(a.friendly_name));
  const auto pick = ChooseTunnelAdapter(names);
  if (!pick) return {};
  return {names[*pick], adapters[*pick].luid};
}

// The guard stays when the tool ends, as it stays after a service that died.
int Protect(std::ostream& out, std::ostream& err) {
  const auto [name, luid] = UpTunnelAdapter();
  if (name.empty()) {
    err << "tavrelctl: no tunnel adapter is up\n";
    return kExitFailed;
  }
  DnsGuard guard;
  const bool installed = guard.Install(luid);
  guard.Detach();
  out << "guard: "
      << (installed ? "installed, DNS allowed only via " + name : "not installed (see the tunnel log)")
      << "\n";
  return installed ? kExitOk : kExitFailed;
}

int Restore(std::ostream& out) {
  DnsGuard::Instance().Remove();
  out << "guard: removed\n";
  return kExitOk;
}

}  // namespace

int RunDnsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && args[0] == "protect") return Protect(out, err);
  if (args.size() == 1 && args[0] == "restore") return Restore(out);
  return kExitUsage;
}

}  // namespace tavrel::ctl
