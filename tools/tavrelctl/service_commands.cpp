// "service ping|status|stop" and "service start [--proxy-only] CONFIG": the tunnel service driven
// through the plugin's client, as the application drives it.
#include <fstream>
#include <sstream>

#include "plugin/vpn_ipc_client.h"
#include "tools/tavrelctl/commands.h"

namespace tavrel::ctl {

namespace {

using ipc::VpnIpcClient;

// Common ending for every service subcommand: on failure only the client's error text goes to err
// and the exit code is kExitFailed; on success a bare "OK" is printed.
int Report(bool ok, const std::string& error, std::ostream& out, std::ostream& err) {
  if (!ok) {
    err << error << "\n";
    return kExitFailed;
  }
  out << "OK\n";
  return kExitOk;
}

// The flag may come once, before or after the path, and exactly one argument not starting with
// "--" is the config path; "--proxy-only a.json" works, while "a.json b.json", a repeated flag or
// any other "--" option gives a usage exit.
int Start(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool proxy_only = false;
  std::string path;
  for (const auto& a : args) {
    if (a == "--proxy-only" && !proxy_only) {
      proxy_only = true;
    } else if (path.empty() && a.rfind("--", 0) != 0) {
      path = a;
    } else {
      return kExitUsage;
    }
  }
  if (path.empty()) return kExitUsage;
  // Binary mode keeps the file's bytes unchanged when the whole text is handed on as the
  // configuration.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "tavrelctl: cannot read " << path << "\n";
    return kExitFailed;
  }
  std::ostringstream config;
  config << in.rdbuf();
  std::string error;
  const bool ok = VpnIpcClient::StartWithEnsure(config.str(), proxy_only, &error);
  return Report(ok, error, out, err);
}

}  // namespace

// Only "start" takes further arguments, so "ping x" or "stop now" end as usage errors before any
// call is made.
int RunServiceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return kExitUsage;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  std::string error;
  if (args[0] == "start") return Start(rest, out, err);
  if (!rest.empty()) return kExitUsage;
  if (args[0] == "ping") return Report(VpnIpcClient::Ping(&error), error, out, err);
  if (args[0] == "stop") return Report(VpnIpcClient::Stop(&error), error, out, err);
  if (args[0] == "status") {
    ipc::StatusPayload status;
    // The error path goes through Report, but success prints the status line instead of "OK".
    if (!VpnIpcClient::QueryStatus(&status, &error)) return Report(false, error, out, err);
    out << "running=" << (status.running ? 1 : 0) << " tunnel=" << (status.tunnel ? 1 : 0)
        << " up=" << status.up << " down=" << status.down << "\n";
    return kExitOk;
  }
  return kExitUsage;
}

}  // namespace tavrel::ctl
