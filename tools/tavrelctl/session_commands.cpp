// "connect CONFIG [--seconds N]": a VPN-mode session in this process through the tunnel controller,
// for trying a configuration by hand.
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/tunnel_controller.h"
#include "tools/tavrelctl/commands.h"

namespace tavrel::ctl {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
  g_interrupted = 1;
}

struct ConnectArgs {
  std::string config_path;
  long seconds = -1;  // until interrupted
};

bool ParseConnectArgs(const std::vector<std::string>& args, ConnectArgs* parsed) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--seconds" && i + 1 < args.size()) {
      const std::string& n = args[++i];
      if (std::from_chars(n.data(), n.data() + n.size(), parsed->seconds).ec != std::errc() ||
          parsed->seconds < 0)
        return false;
    } else if (parsed->config_path.empty() && args[i].rfind("--", 0) != 0) {
      parsed->config_path = args[i];
    } else {
      return false;
    }
  }
  return !parsed->config_path.empty();
}

bool ReadConfig(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// One status line a second until the session ends by itself, a signal arrives or time is up.
// True when the session was still going when it was told to stop.
bool ReportUntilDone(TunnelController& engine, const std::atomic<bool>& ended, long seconds, std::ostream& out) {
  const auto started = std::chrono::steady_clock::now();
  auto next = started;
  while (true) {
    if (ended) return false;
    if (g_interrupted) return true;
    const auto now = std::chrono::steady_clock::now();
    if (seconds >= 0 && now - started >= std::chrono::seconds(seconds)) return true;
    if (now >= next) {
      int64_t up = 0, down = 0;
      engine.GetTrafficTotals(&up, &down);
      out << (engine.IsTunnelReady() ? "CONNECTED" : "CONNECTING") << " up=" << up << " down=" << down
          << std::endl;
      next += std::chrono::seconds(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

int RunConnectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ConnectArgs parsed;
  if (!ParseConnectArgs(args, &parsed)) return kExitUsage;
  std::string config;
  if (!ReadConfig(parsed.config_path, &config)) {
    err << "tavrelctl: cannot read " << parsed.config_path << "\n";
    return kExitFailed;
  }
  g_interrupted = 0;
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  TunnelController engine;
  std::atomic<bool> ended{false};
  std::atomic<bool> stopping{false};
  engine.SetUnexpectedExitCallback([&] {
    if (!stopping) ended = true;
  });
  if (std::string message; !engine.Start(config, false, &message)) {
    err << "tavrelctl: " << message << "\n";
    return kExitFailed;
  }
  const bool stopped_by_us = ReportUntilDone(engine, ended, parsed.seconds, out);
  stopping = true;
  engine.Stop();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  if (!stopped_by_us) {
    err << "tavrelctl: the session ended by itself; the tunnel log tells why\n";
    return kExitFailed;
  }
  out << "stopped" << std::endl;
  return kExitOk;
}

}  // namespace tavrel::ctl
