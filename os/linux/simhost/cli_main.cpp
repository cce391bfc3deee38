// tavrel-simhost: creates, shows and compares simulated Windows machines.
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "os/linux/simhost/dns_query.h"
#include "os/linux/simhost/store.h"
#include "os/linux/simhost/typical_machine.h"

namespace {

using tavrel::simhost::Machine;

int Usage() {
  std::cerr << "usage: tavrel-simhost init [OPTION...]   create a typical machine in $TAVREL_SIMHOST\n"
               "       tavrel-simhost show [STATE_FILE]  print the machine\n"
               "       tavrel-simhost diff STATE_A STATE_B  compare two saved states\n"
               "       tavrel-simhost dns-query [--tcp] [--if ADAPTER] SERVER\n"
               "                                         would a DNS query to SERVER leave the machine\n"
               "init options: --leftover-devices --two-default-routes --physical-outranks-tunnel\n"
               "              --tunnel-route --no-default-route --ipv6-default --dns-unreachable\n";
  return 2;
}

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
    return 2;
  }
  const auto la = Lines(tavrel::simhost::Describe(a)), lb = Lines(tavrel::simhost::Describe(b));
  const std::multiset<std::string> sa(la.begin(), la.end()), sb(lb.begin(), lb.end());
  int changes = 0;
  for (const auto& l : la)
    if (!sb.count(l)) std::cout << "- " << l << "\n", ++changes;
  for (const auto& l : lb)
    if (!sa.count(l)) std::cout << "+ " << l << "\n", ++changes;
  return changes == 0 ? 0 : 1;
}

// dns-query [--tcp] [--if ADAPTER] SERVER: what the filtering engine does with it; exit 0 for
// allowed and blocked alike.
int DnsQuery(const std::vector<std::string>& args, const Machine& m) {
  tavrel::simhost::DnsQuery query;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--tcp") {
      query.tcp = true;
    } else if (args[i] == "--if" && i + 1 < args.size()) {
      query.interface_name = args[++i];
    } else if (query.server.empty() && !args[i].starts_with("--")) {
      query.server = args[i];
    } else {
      return Usage();
    }
  }
  if (query.server.empty()) return Usage();
  std::string error;
  const std::string verdict = tavrel::simhost::DnsQueryVerdict(m, query, &error);
  if (verdict.empty()) {
    std::cerr << "tavrel-simhost: " << error << "\n";
    return 1;
  }
  std::cout << verdict << "\n";
  return 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const auto store = tavrel::simhost::Store::Default();
  if (args[0] == "init") {
    tavrel::simhost::TypicalOptions options;
    bool dns_unreachable = false;
    const std::map<std::string, bool*> flags = {
        {"--leftover-devices", &options.leftover_devices},
        {"--two-default-routes", &options.two_default_routes},
        {"--physical-outranks-tunnel", &options.physical_outranks_tunnel},
        {"--tunnel-route", &options.tunnel_route},
        {"--no-default-route", &options.no_default_route},
        {"--ipv6-default", &options.ipv6_default},
        {"--dns-unreachable", &dns_unreachable}};
    for (size_t i = 1; i < args.size(); ++i) {
      const auto flag = flags.find(args[i]);
      if (flag == flags.end()) return Usage();
      *flag->second = true;
    }
    Machine m = tavrel::simhost::TypicalMachine(options);
    m.dns_unreachable = dns_unreachable;
    if (!store.Write(m)) {
      std::cerr << "tavrel-simhost: cannot write " << store.Dir() << "\n";
      return 1;
    }
    std::cout << (store.Dir() / "state.json").string() << "\n";
    return 0;
  }
  if (args[0] == "show" && args.size() <= 2) {
    Machine m = store.Read();
    if (args.size() == 2 && !LoadFile(args[1], &m)) {
      std::cerr << "tavrel-simhost: cannot read " << args[1] << "\n";
      return 1;
    }
    std::cout << tavrel::simhost::Describe(m);
    return 0;
  }
  if (args[0] == "diff" && args.size() == 3) return Diff(args[1], args[2]);
  if (args[0] == "dns-query") return DnsQuery(args, store.Read());
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "tavrel-simhost: " << e.what() << "\n";
    return 1;
  }
}
