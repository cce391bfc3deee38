/*
 * Runs "adapter prepare": prints how many orphan adapters were purged, ensures the adapter, names
 * the network profiles, then prints the adapter's name or "not ready". Exit is 0 only when ready.
 */
#include "engine/protection/wintun_holder.h"
#include "tools/tavrelctl/commands.h"

namespace tavrel::ctl {

int RunAdapterCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  if (args.size() != 1 || args[0] != "prepare") return kExitUsage;
  WintunHolder& holder = WintunHolder::Instance();
  out << "purged: " << holder.PurgeOrphanAdapters() << "\n";
  const bool ready = holder.EnsureAdapter();
  holder.NameNetworkProfiles();
  out << "adapter: " << (ready ? WintunHolder::FindTunnelAdapterName() : std::string("not ready")) << "\n";
  return ready ? kExitOk : kExitFailed;
}

}  // namespace tavrel::ctl
