// A stand-in for xray.exe: the command lines the engine uses, a real SOCKS4/4a/5 inbound that forwards
// directly, and a statistics API that counts the bytes it forwards. Switches (environment or a
// "__fake" object in the configuration): fail_validation, exit_after_ms, hang_statsquery,
// statsquery_bytes, output_bytes; FAKE_XRAY_FAIL_STATSQUERY makes a query answer an error text.
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "os/linux/simhost/internet.h"
#include "tests/fakes/socket_util.h"

namespace {

using nlohmann::json;

// Counters named like "inbound>>>TAG>>>traffic>>>uplink". Every relay thread adds to them and
// StatsText reads them, both under g_stats_mutex.
std::mutex g_stats_mutex;
std::map<std::string, int64_t> g_stats;

void Count(const std::string& name, int64_t bytes) {
  std::lock_guard lock(g_stats_mutex);
  g_stats[name] += bytes;
}

// The environment wins over the configuration; its variable name is the prefix plus name exactly
// as passed. A configuration value is returned as its JSON text, so a number 500 gives "500" for
// stoul. The checks that only test for emptiness treat any present value, even false, as on.
std::string Switch(const json& config, const char* name) {
  const std::string env_name = std::string("FAKE_XRAY_") + name;
  if (const char* v = std::getenv(env_name.c_str())) return v;
  if (config.contains("__fake") && config["__fake"].contains(name)) return config["__fake"][name].dump();
  return "";
}

bool ReadConfig(const std::string& path, json* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  // The comma operator stores the error text and returns false in one statement.
  if (!in) return *error = "open " + path + ": no such file", false;
  try {
    *out = json::parse(in);
  } catch (const std::exception& e) {
    return *error = e.what(), false;
  }
  return true;
}

// Relays both ways until either side closes, counting what passes.
void Relay(int client, int target, const std::string& inbound, const std::string& outbound) {
  pollfd fds[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
  char buf[16384];
  while (::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(fds[i].fd, buf, sizeof(buf), 0);
      if (n <= 0 || !fake::WriteAll(fds[1 - i].fd, buf, static_cast<size_t>(n))) return;
      // Index 0 is the client, so client-to-target bytes count as uplink and the reverse as
      // downlink. Each chunk is counted only after it was written in full.
      const char* dir = i == 0 ? "uplink" : "downlink";
      Count("inbound>>>" + inbound + ">>>traffic>>>" + dir, n);
      Count("outbound>>>" + outbound + ">>>traffic>>>" + dir, n);
    }
  }
}

// The outbound the routing rules pick for a destination address: the first rule that names the
// address or the inbound, else the first outbound.
std::string ChooseOutbound(const json& config, const std::string& inbound, const std::string& address) {
  // A configuration without "routing" or without "rules" matches nothing here and falls through to
  // the first outbound.
  const json rules =
      config.contains("routing") ? config["routing"].value("rules", json::array()) : json::array();
  auto names = [](const json& rule, const char* key, const std::string& value) {
    for (const auto& v : rule.value(key, json::array()))
      if (v.is_string() && (v == value || v == value + "/32")) return true;
    return false;
  };
  for (const auto& rule : rules)
    if (rule.is_object() && (names(rule, "ip", address) || names(rule, "inboundTag", inbound)))
      return rule.value("outboundTag", "direct");
  if (config.contains("outbounds") && !config["outbounds"].empty())
    return config["outbounds"][0].value("tag", "direct");
  return "direct";
}

// Every outbound leaves the same way here: to the host on the simulated Internet.
int ConnectOut(const std::string& host, uint16_t port) {
  // An unresolvable host gives -1 with an empty error text in the warning.
  const auto address = tavrel::simhost::ResolveSimulated(tavrel::simhost::Store::Default(), host);
  std::string error;
  const int fd = address ? tavrel::simhost::ConnectSimulated(*address, port, &error) : -1;
  if (fd < 0) std::cerr << "[Warning] failed to dial " << host << ":" << port << " " << error << std::endl;
  return fd;
}

// Reads a NUL-terminated field of a SOCKS4 request.
bool ReadField(int fd, std::string* out) {
  char c = 0;
  // Reads stop at 256 bytes; a longer field, or a close before the NUL, returns false.
  while (out->size() < 256 && fake::ReadExact(fd, &c, 1)) {
    if (c == 0) return true;
    out->push_back(c);
  }
  return false;
}

// SOCKS4 and 4a (as a Windows "socks=" proxy entry speaks it): the destination, or empty.
std::string Socks4Request(int client, const unsigned char head[2], uint16_t* port) {
  unsigned char rest[6];
  std::string user, host;
  // head[1] is the command, and only CONNECT (1) is served. rest holds the port, high byte first
  // (0x01 0xBB is 443), then the IPv4 address.
  if (head[1] != 1 || !fake::ReadExact(client, rest, 6) || !ReadField(client, &user)) return "";
  *port = static_cast<uint16_t>(rest[0] << 8 | rest[1]);
  // The 4a form: an address 0.0.0.x with x nonzero means a host name follows the user field.
  if (rest[2] == 0 && rest[3] == 0 && rest[4] == 0 && rest[5] != 0)
    return ReadField(client, &host) ? host : "";
  return std::to_string(rest[2]) + "." + std::to_string(rest[3]) + "." + std::to_string(rest[4]) + "." +
         std::to_string(rest[5]);
}

std::string Socks5Request(int client, const unsigned char head[2], uint16_t* port) {
  unsigned char req[4];
  std::string host;
  // head[1] is the method count. The offered methods are read and ignored, and no-authentication
  // is always chosen.
  std::vector<unsigned char> methods(head[1]);
  const unsigned char ok[2] = {5, 0};
  if (!fake::ReadExact(client, methods.data(), methods.size()) || !fake::WriteAll(client, ok, 2) ||
      !fake::ReadExact(client, req, 4) || req[1] != 1)
    return "";
  // Address type 1 is IPv4 and 3 is a length-prefixed name; any other type leaves host empty, and
  // the request fails.
  if (req[3] == 1) {
    unsigned char a[4];
    if (fake::ReadExact(client, a, 4))
      host = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
             std::to_string(a[3]);
  } else if (req[3] == 3) {
    unsigned char len = 0;
    if (fake::ReadExact(client, &len, 1)) {
      host.resize(len);
      fake::ReadExact(client, host.data(), len);
    }
  }
  unsigned char p[2];
  if (host.empty() || !fake::ReadExact(client, p, 2)) return "";
  *port = static_cast<uint16_t>(p[0] << 8 | p[1]);
  return host;
}

// As the real core's access log: one line per request, appended to the file "log"."access" names.
void LogAccess(const json& config, const std::string& host, uint16_t port, const std::string& inbound) {
  // Logging happens only when "log"."access" is a non-empty string other than "none".
  if (!config.contains("log") || !config["log"].is_object()) return;
  const json& access = config["log"].value("access", json());
  if (!access.is_string() || access.get<std::string>().empty() || access.get<std::string>() == "none") return;
  std::ofstream(access.get<std::string>(), std::ios::app)
      << "from 127.0.0.1 accepted tcp:" << host << ":" << port << " [" << inbound << "]\n";
}

void ServeSocks(int client, std::string inbound, const json* config) {
  unsigned char head[2];
  uint16_t port = 0;
  std::string host;
  const bool socks4 = fake::ReadExact(client, head, 2) && head[0] == 4;
  if (socks4)
    host = Socks4Request(client, head, &port);
  else if (head[0] == 5)
    host = Socks5Request(client, head, &port);
  // The dial happens before the reply so the reply can report its result. The access line is
  // written for every parsed destination, even one that could not be dialled.
  const int target = host.empty() ? -1 : ConnectOut(host, port);
  if (!host.empty()) LogAccess(*config, host, port, inbound);
  if (socks4) {
    // SOCKS4 replies 0x5A when granted and 0x5B when rejected. It answers even an unparsed
    // request, which has no target and so is rejected.
    const unsigned char reply[8] = {0, static_cast<unsigned char>(target < 0 ? 0x5B : 0x5A), 0, 0, 0, 0, 0,
                                    0};
    fake::WriteAll(client, reply, sizeof(reply));
  } else if (!host.empty()) {
    const unsigned char reply[10] = {5, static_cast<unsigned char>(target < 0 ? 5 : 0), 0, 1, 0, 0, 0, 0, 0,
                                     0};
    fake::WriteAll(client, reply, sizeof(reply));
  }
  if (target >= 0) {
    // The chosen outbound only names the counters; the bytes always leave through ConnectOut.
    Relay(client, target, inbound, ChooseOutbound(*config, inbound, host));
    ::close(target);
  }
  ::close(client);
}

// The same JSON shape a statsquery prints, with counters in the map's sorted name order; an empty
// map gives an empty "stat" array.
std::string StatsText() {
  std::lock_guard lock(g_stats_mutex);
  std::string out = "{\n    \"stat\": [";
  bool first = true;
  for (const auto& [name, value] : g_stats) {
    out += first ? "\n" : ",\n";
    out += "        {\n            \"name\": \"" + name +
           "\",\n            \"value\": " + std::to_string(value) + "\n        }";
    first = false;
  }
  return out + "\n    ]\n}\n";
}

// The whole answer is sent without reading a request, then the close marks its end; StatsQuery
// reads until that close.
void ServeStats(int client) {
  const std::string text = StatsText();
  fake::WriteAll(client, text.data(), text.size());
  ::close(client);
}

// Serves every connection of the listener on a thread of its own, for the life of the process.
void ServeForever(int listener, std::function<void(int)> serve) {
  // The listener is never closed, and each client is handed to its own detached thread.
  std::thread([listener, serve] {
    while (true) {
      int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) std::thread(serve, client).detach();
    }
  }).detach();
}

// The real core opens the files its "log" object names, whoever asked for them, and appends to them.
void OpenLogFiles(const json& config) {
  // Each named file gets a header line at start, so it exists before any request is served.
  if (!config.contains("log") || !config["log"].is_object()) return;
  for (const char* key : {"access", "error"}) {
    const json& log = config["log"];
    if (!log.contains(key) || !log[key].is_string()) continue;
    const std::string file = log[key].get<std::string>();
    if (!file.empty() && file != "none") std::ofstream(file, std::ios::app) << "Xray 1.8.24 " << key << " log\n";
  }
}

int RunCore(const std::string& path) {
  json config;
  std::string error;
  if (!ReadConfig(path, &config, &error)) {
    std::cerr << "Failed to start: " << error << std::endl;
    return 23;
  }
  // Only "socks" inbounds and a "dokodemo-door" tagged "api" are opened; a missing tag defaults to
  // the protocol.
  for (const auto& in : config.value("inbounds", json::array())) {
    const std::string protocol = in.value("protocol", ""), tag = in.value("tag", protocol);
    const uint16_t port = in.value("port", 0);
    const bool api = tag == "api" && protocol == "dokodemo-door";
    if (protocol != "socks" && !api) continue;
    // Always bound to loopback, whatever "listen" the inbound names; port 0 takes any free port.
    const int fd = fake::Listen("127.0.0.1", port);
    if (fd < 0) {
      std::cerr << "Failed to start: listen tcp 127.0.0.1:" << port << ": bind: address already in use"
                << std::endl;
      return 23;
    }
    if (api)
      ServeForever(fd, ServeStats);
    else
      ServeForever(fd, [tag, &config](int c) { ServeSocks(c, tag, &config); });
  }
  if (config.contains("api") && config["api"].contains("listen")) {
    std::string host;
    uint16_t port = 0;
    if (fake::SplitHostPort(config["api"]["listen"].get<std::string>(), &host, &port)) {
      const int fd = fake::Listen(host, port);
      if (fd >= 0) ServeForever(fd, ServeStats);
    }
  }
  OpenLogFiles(config);
  std::cout << "Xray 1.8.24 (fake core) started" << std::endl;
  std::cerr << "[Warning] core: Xray 1.8.24 started" << std::endl;
  // "output_bytes" writes that many 'o' characters to standard output, 65536 giving 64 KiB.
  if (auto bytes = Switch(config, "output_bytes"); !bytes.empty())
    std::cout << std::string(std::stoul(bytes), 'o') << std::flush;
  if (auto ms = Switch(config, "exit_after_ms"); !ms.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(ms)));
    // std::_Exit ends the process with status 1 at once, without flushing streams or running
    // destructors.
    std::_Exit(1);
  }
  while (true) ::pause();  // a core runs until it is killed
}

int Validate(const std::string& path) {
  json config;
  std::string error;
  if (!ReadConfig(path, &config, &error)) {
    std::cerr << "Failed to load config: " << error << std::endl;
    return 23;
  }
  // A configuration passes only when it is an object with an "outbounds" key; the set switch fails
  // it even then.
  if (!Switch(config, "fail_validation").empty() || !config.is_object() || !config.contains("outbounds")) {
    std::cerr << "Failed to build config: no outbounds" << std::endl;
    return 23;
  }
  std::cout << "Configuration OK." << std::endl;
  return 0;
}

int StatsQuery(const std::string& address) {
  // Sleeps an hour before doing anything, so only a timeout in the caller ends the query.
  if (std::getenv("FAKE_XRAY_HANG_STATSQUERY")) std::this_thread::sleep_for(std::chrono::hours(1));
  if (std::getenv("FAKE_XRAY_FAIL_STATSQUERY")) {
    std::cerr << "failed to dial " << address << ": connection refused" << std::endl;
    return 1;
  }
  if (const char* bytes = std::getenv("FAKE_XRAY_STATSQUERY_BYTES")) {
    // A core with many counters: one answer larger than any pipe buffer.
    std::string out = "{\n    \"stat\": [\n";
    // Entries are added until the text reaches the requested size; the fixed final entry gives
    // "outbound>>>proxy>>>traffic>>>uplink" the value 7.
    for (int i = 0; out.size() < std::stoul(bytes); ++i)
      out += "        {\"name\": \"user>>>u" + std::to_string(i) + ">>>traffic>>>uplink\", \"value\": 1},\n";
    out += "        {\"name\": \"outbound>>>proxy>>>traffic>>>uplink\", \"value\": 7}\n    ]\n}\n";
    std::cout << out << std::flush;
    return 0;
  }
  std::string host;
  uint16_t port = 0;
  // Only a numeric loopback address can be dialled, and the connect waits at most 2000 ms.
  const int fd = fake::SplitHostPort(address, &host, &port) ? fake::ConnectTo(host, port, 2000) : -1;
  if (fd < 0) {
    std::cerr << "failed to dial " << address << ": connection refused" << std::endl;
    return 1;
  }
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) std::cout.write(buf, n);
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> a(argv + 1, argv + argc);
    // Each command form needs its exact argument count. The statsquery forms read only the server
    // address, so any "-pattern" that follows is ignored.
    if (a.size() == 2 && a[0] == "-config") return RunCore(a[1]);
    if (a.size() == 4 && a[0] == "run" && a[1] == "-test" && a[2] == "-config") return Validate(a[3]);
    if (a.size() >= 3 && a[0] == "api" && a[1] == "statsquery") {
      if (a[2].rfind("-server=", 0) == 0) return StatsQuery(a[2].substr(8));
      // "-s HOST:PORT" and an optional "-pattern TEXT" (empty: every counter).
      if (a[2] == "-s" && a.size() >= 4) return StatsQuery(a[3]);
    }
    if (a.size() == 1 && (a[0] == "version" || a[0] == "-version")) {
      std::cout << "Xray 1.8.24 (fake core) Custom (go1.22.0 linux/amd64)\nA unified platform for "
                   "anti-censorship.\n";
      return 0;
    }
    std::cerr << "xray: unknown command line" << std::endl;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "xray: " << e.what() << std::endl;
    return 1;
  }
}
