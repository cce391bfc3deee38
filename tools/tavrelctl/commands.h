#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavrel::ctl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

int Dispatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "log MESSAGE": one tunnel-log line. "run TIMEOUT_MS COMMAND": the hidden command runner.
int RunLogCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunRunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "config inspect FILE", "config inject FILE", "config embed FILE APP...". Returns kExitUsage
// without printing for wrong usage; the dispatcher prints the usage text.
int RunConfigCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "adapter prepare": the purge of leftover adapters, the persistent adapter and its profile name,
// as the engine does when it starts.
int RunAdapterCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "network show": the physical gateway, the uplink fingerprint and the tunnel's interface, with
// the connect diagnostics written to the tunnel log. "network restore [ADDRESS...]": replays the recovery
// journal of ended processes, then removes what a dead tunnel left behind.
int RunNetworkCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "connect [--proxy-only] CONFIG [--seconds N]": a VPN-mode (or proxy-mode) session here, one status
// line a second, stopped by Ctrl-C, SIGTERM or after N seconds ("stopped", exit 0); exit 1 when it
// ended by itself.
int RunConnectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// "dns protect": the DNS guard installed for the tunnel adapter that is up and left in place when
// the tool ends. "dns restore": every filter of the guard removed, whoever left it.
int RunDnsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "probe CONFIG URL": the server-delay probe with a temporary core; the delay in ms, or -1 and exit 1.
int RunProbeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "version": the core's version as the proxy engine reports it.
int RunVersionCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "service ping|status|stop", "service start [--proxy-only] CONFIG": the tunnel service through
// its client; "OK" or the status line, else the message on standard error and exit 1.
int RunServiceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tavrel::ctl
