// tavrel-simhost: creates, shows and compares simulated Windows machines, and plays the hosts and
// applications of the simulated Internet.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "os/linux/simhost/dns_query.h"
#include "os/linux/simhost/fetch.h"
#include "os/linux/simhost/http_server.h"
#include "os/linux/simhost/internet.h"
#include "os/linux/simhost/proxy_fetch.h"
#include "os/linux/simhost/routing.h"
#include "os/linux/simhost/service_cli.h"
#include "os/linux/simhost/store.h"
#include "os/linux/simhost/typical_machine.h"

namespace {

using tavrel::simhost::Machine;
using tavrel::simhost::Store;

// Usage errors and unreadable diff inputs exit with 2, leaving 1 to mean "states differ".
constexpr int kExitUsage = 2;

// Any read, parse or conversion error yields false. *m is assigned only after conversion succeeds,
// so it is unchanged on failure.
bool LoadFile(const std::string& path, Machine* m) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    *m = nlohmann::json::parse(in).get<Machine>();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

int Diff(const std::string& a_path, const std::string& b_path) {
  Machine a, b;
  if (!LoadFile(a_path, &a) || !LoadFile(b_path, &b)) {
    std::cerr << "tavrel-simhost: cannot read both states\n";
    return kExitUsage;
  }
  const auto la = Lines(tavrel::simhost::Describe(a)), lb = Lines(tavrel::simhost::Describe(b));
  // Lines are compared as multisets, so order is ignored. A line is printed only when it is absent
  // from the other side altogether. For example, a = {x, y} and b = {y, z} print "- x" and "+ z"
  // and exit 1.
  const std::multiset<std::string> sa(la.begin(), la.end()), sb(lb.begin(), lb.end());
  int changes = 0;
  for (const auto& l : la)
    if (!sb.count(l)) std::cout << "- " << l << "\n", ++changes;
  for (const auto& l : lb)
    if (!sa.count(l)) std::cout << "+ " << l << "\n", ++changes;
  return changes == 0 ? 0 : 1;
}

int Init(const tavrel::simhost::TypicalOptions& options, bool dns_unreachable) {
  const Store store = Store::Default();
  // The machine is built afresh and overwrites whatever the store held; the printed path of
  // state.json lets scripts find it.
  Machine m = tavrel::simhost::TypicalMachine(options);
  m.dns_unreachable = dns_unreachable;
  if (!store.Write(m)) {
    std::cerr << "tavrel-simhost: cannot write " << store.Dir() << "\n";
    return 1;
  }
  std::cout << (store.Dir() / "state.json").string() << "\n";
  return 0;
}

int Show(const std::string& state_file) {
  Machine m = Store::Default().Read();
  // With no STATE the current machine is shown; otherwise the file's machine replaces it.
  if (!state_file.empty() && !LoadFile(state_file, &m)) {
    std::cerr << "tavrel-simhost: cannot read " << state_file << "\n";
    return 1;
  }
  std::cout << tavrel::simhost::Describe(m);
  return 0;
}

int AddEndpoint(const std::string& name, const std::string& address, uint16_t local_port) {
  const size_t colon = address.rfind(':');
  uint16_t port = 0;
  try {
    const unsigned long p = colon == std::string::npos ? 0 : std::stoul(address.substr(colon + 1));
    port = p <= 65535 ? static_cast<uint16_t>(p) : 0;
  } catch (const std::exception&) {
  }
  std::string error;
  if (port == 0 || !tavrel::simhost::AddEndpoint(Store::Default(), name, address.substr(0, colon), port,
                                                 local_port, &error)) {
    std::cerr << "tavrel-simhost: " << (port == 0 ? "expected IPV4:PORT: " + address : error) << "\n";
    return 1;
  }
  return 0;
}

int Fetch(const std::string& target, bool system_proxy) {
  std::string proxy;
  const auto result = system_proxy ? tavrel::simhost::FetchFollowingSystemProxy(target, &proxy)
                                   : tavrel::simhost::Fetch(target);
  if (!result.ok) {
    std::cerr << "tavrel-simhost: fetch " << target << ": " << result.error << "\n";
    return 1;
  }
  // Only the system-proxy path fills proxy; otherwise the output names the adapter used.
  if (!proxy.empty())
    std::cout << "via proxy " << proxy << ": " << result.bytes << " bytes\n";
  else
    std::cout << "via " << result.adapter << ": " << result.bytes << " bytes\n";
  return 0;
}

int Serve(uint16_t port, uint64_t bytes, int seconds) {
  if (!tavrel::simhost::ServeHttp(port, bytes, seconds)) {
    std::cerr << "tavrel-simhost: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  return 0;
}

// What the filtering engine does with a query to port 53; exit 0 for allowed and blocked alike.
int QueryDns(const tavrel::simhost::DnsQuery& query) {
  std::string error;
  const std::string verdict = tavrel::simhost::DnsQueryVerdict(Store::Default().Read(), query, &error);
  if (verdict.empty()) {
    std::cerr << "tavrel-simhost: " << error << "\n";
    return 1;
  }
  std::cout << verdict << "\n";
  return 0;
}

int SetUac(const std::string& user_rights, const std::string& prompt_answer) {
  const bool saved = Store::Default().Update([&](Machine& m) {
    // An empty option leaves its setting as it was. For example, "uac --prompt decline" clears
    // uac_approves and keeps user_elevated.
    if (!user_rights.empty()) m.user_elevated = user_rights == "elevated";
    if (!prompt_answer.empty()) m.uac_approves = prompt_answer == "approve";
    return true;
  });
  return saved ? 0 : 1;
}

// Each subcommand's callback stores its exit code in rc. The callbacks run inside parse and
// capture the locals below by reference.
int Run(int argc, char** argv) {
  CLI::App app{"The simulated Windows machine in $TAVREL_SIMHOST"};
  // Exactly one top-level subcommand must be given.
  app.require_subcommand(1);
  int rc = 0;

  tavrel::simhost::TypicalOptions options;
  bool dns_unreachable = false;
  auto* init = app.add_subcommand("init", "create a typical machine");
  init->add_flag("--leftover-devices", options.leftover_devices, "adapters left over from earlier runs");
  init->add_flag("--two-default-routes", options.two_default_routes, "Wi-Fi up with its own default route");
  init->add_flag("--physical-outranks-tunnel", options.physical_outranks_tunnel,
                 "Ethernet's default at metric 1");
  init->add_flag("--tunnel-route", options.tunnel_route, "a dead tunnel's address and default route");
  init->add_flag("--no-default-route", options.no_default_route, "no IPv4 default route");
  init->add_flag("--ipv6-default", options.ipv6_default, "an IPv6 default route");
  init->add_flag("--dns-unreachable", dns_unreachable, "only the hosts file resolves names");
  init->callback([&] { rc = Init(options, dns_unreachable); });

  std::string state_file;
  auto* show = app.add_subcommand("show", "print the machine, or a saved state");
  show->add_option("STATE", state_file);
  show->callback([&] { rc = Show(state_file); });

  std::string diff_a, diff_b;
  auto* diff = app.add_subcommand("diff", "compare two saved states; exit 1 when they differ");
  diff->add_option("STATE_A", diff_a)->required();
  diff->add_option("STATE_B", diff_b)->required();
  diff->callback([&] { rc = Diff(diff_a, diff_b); });

  std::string name, address;
  uint16_t local_port = 0;
  auto* endpoint = app.add_subcommand("endpoint", "hosts of the simulated Internet");
  endpoint->require_subcommand(1);
  auto* add = endpoint->add_subcommand("add", "NAME at IPV4:PORT, served by 127.0.0.1:LOCALPORT");
  add->add_option("NAME", name)->required();
  add->add_option("IPV4:PORT", address)->required();
  // CLI11 checks the range, so AddEndpoint only ever receives 1 to 65535.
  add->add_option("LOCALPORT", local_port)->required()->check(CLI::Range(1, 65535));
  add->callback([&] { rc = AddEndpoint(name, address, local_port); });

  std::string target;
  auto* fetch = app.add_subcommand("fetch", "an HTTP/1.0 GET from an application on the machine");
  fetch->add_option("NAME:PORT[/PATH]", target)->required();
  bool follow_proxy = false;
  fetch->add_flag("--system-proxy", follow_proxy, "follow the per-user proxy setting, bypass list included");
  fetch->callback([&] { rc = Fetch(target, follow_proxy); });

  uint16_t serve_port = 0;
  uint64_t body_bytes = 4096;
  int seconds = 600;
  auto* serve = app.add_subcommand("serve", "a host of the simulated Internet on 127.0.0.1:LOCALPORT");
  serve->add_option("LOCALPORT", serve_port)->required()->check(CLI::Range(1, 65535));
  serve->add_option("--bytes", body_bytes, "size of every answer's body");
  serve->add_option("--seconds", seconds, "how long to serve")->check(CLI::Range(1, 86400));
  serve->callback([&] { rc = Serve(serve_port, body_bytes, seconds); });

  tavrel::simhost::DnsQuery query;
  auto* dns = app.add_subcommand("dns-query", "would a DNS query to SERVER leave the machine");
  dns->add_flag("--tcp", query.tcp, "TCP instead of UDP");
  dns->add_option("--if", query.interface_name, "the adapter it leaves through (default: the best route's)");
  dns->add_option("SERVER", query.server, "an IPv4 or IPv6 literal")->required();
  dns->callback([&] { rc = QueryDns(query); });
  // The service subcommands store their exit codes in the same rc.
  tavrel::simhost::AddServiceCommands(app, &rc);

  std::string user_rights, prompt_answer;
  auto* uac = app.add_subcommand("uac", "User Account Control: the user's rights and the prompt's answer");
  uac->add_option("--user", user_rights, "whether the user's processes run elevated")
      ->check(CLI::IsMember({"elevated", "standard"}));
  uac->add_option("--prompt", prompt_answer, "what the user answers to the elevation prompt")
      ->check(CLI::IsMember({"approve", "decline"}));
  uac->callback([&] { rc = SetUac(user_rights, prompt_answer); });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help, where exit returns 0 after printing help; any other parse
    // error exits with 2.
    const int code = app.exit(e);
    return code == 0 ? 0 : kExitUsage;
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Exceptions escaping Run, such as those from the store, are printed and end with exit code 1.
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "tavrel-simhost: " << e.what() << "\n";
    return 1;
  }
}
