// "connect [--proxy-only] CONFIG [--seconds N]": a VPN-mode or proxy-mode session in this process,
// for trying a configuration by hand; "probe CONFIG URL" and "version".
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "engine/proxy/proxy_mode_session.h"
#include "engine/tunnel_controller.h"
#include "tools/tavrelctl/commands.h"

namespace tavrel::ctl {

namespace {

// Written by the signal handler and polled by ReportUntilDone; a volatile sig_atomic_t is the type
// a handler may portably write.
volatile std::sig_atomic_t g_interrupted = 0;

// Given to std::signal, so it does nothing but set the flag.
extern "C" void OnInterrupt(int) {
  g_interrupted = 1;
}

struct ConnectArgs {
  std::string config_path;
  // Only the default is negative, since ParseConnectArgs rejects a negative value.
  long seconds = -1;  // until interrupted
  bool proxy_only = false;
};

// What a status line reports.
struct SessionStatus {
  bool ready = false;
  int64_t up = 0;
  int64_t down = 0;
};

// For "a.json --seconds 30" this yields path "a.json" and 30 seconds; a trailing "--seconds" with
// no value falls to the last branches and fails because it starts with "--", and an out-of-range
// number fails through from_chars.
bool ParseConnectArgs(const std::vector<std::string>& args, ConnectArgs* parsed) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--seconds" && i + 1 < args.size()) {
      const std::string& n = args[++i];
      if (std::from_chars(n.data(), n.data() + n.size(), parsed->seconds).ec != std::errc() ||
          parsed->seconds < 0)
        return false;
    } else if (args[i] == "--proxy-only") {
      parsed->proxy_only = true;
    } else if (parsed->config_path.empty() && args[i].rfind("--", 0) != 0) {
      parsed->config_path = args[i];
    } else {
      return false;
    }
  }
  // Unlike "service start", a repeated --proxy-only is accepted here, but a config path is still
  // required.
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
bool ReportUntilDone(const std::function<SessionStatus()>& status, const std::function<bool()>& ended,
                     long seconds, std::ostream& out) {
  // next starts at the start time, so the first status line is printed at once.
  const auto started = std::chrono::steady_clock::now();
  auto next = started;
  while (true) {
    // A natural end is checked first, so it wins over a signal or time limit noticed in the same
    // pass; with --seconds 0 the loop returns true before printing any line.
    if (ended()) return false;
    if (g_interrupted) return true;
    const auto now = std::chrono::steady_clock::now();
    if (seconds >= 0 && now - started >= std::chrono::seconds(seconds)) return true;
    if (now >= next) {
      const SessionStatus s = status();
      out << (s.ready ? "CONNECTED" : "CONNECTING") << " up=" << s.up << " down=" << s.down << std::endl;
      // Advancing from the previous due time rather than from now keeps a one-second cadence
      // despite the 50 ms polling.
      next += std::chrono::seconds(1);
    }
    // The short sleep bounds how late an end, a signal or the time limit is noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void CatchSignals(bool on) {
  // Cleared on each switch so an earlier interrupt cannot end the next session at once.
  g_interrupted = 0;
  std::signal(SIGINT, on ? OnInterrupt : SIG_DFL);
  std::signal(SIGTERM, on ? OnInterrupt : SIG_DFL);
}

}  // namespace

// args[0] is the config path and args[1] the URL; the delay is printed even when negative, and a
// negative value means failure.
int RunProbeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) return kExitUsage;
  std::string config;
  if (!ReadConfig(args[0], &config)) {
    err << "tavrelctl: cannot read " << args[0] << "\n";
    return kExitFailed;
  }
  ProxyModeSession engine;
  const int delay = engine.RunServerDelayProbe(config, args[1]);
  out << delay << "\n";
  return delay < 0 ? kExitFailed : kExitOk;
}

int RunVersionCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  if (!args.empty()) return kExitUsage;
  ProxyModeSession engine;
  out << engine.QueryCoreVersion() << "\n";
  return kExitOk;
}

int RunConnectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ConnectArgs parsed;
  if (!ParseConnectArgs(args, &parsed)) return kExitUsage;
  std::string config;
  if (!ReadConfig(parsed.config_path, &config)) {
    err << "tavrelctl: cannot read " << parsed.config_path << "\n";
    return kExitFailed;
  }
  // The same controller the service drives, in this process.
  CatchSignals(true);
  TunnelController controller;
  std::atomic<bool> ended{false};
  // The callback only sets an atomic flag, which the polling loop reads through the ended check
  // below.
  controller.SetUnexpectedExitCallback([&] { ended = true; });
  std::string error;
  if (!controller.Start(config, parsed.proxy_only, &error)) {
    // Default handling is restored before leaving so a later Ctrl+C ends the tool normally.
    CatchSignals(false);
    err << "tavrelctl: " << error << "\n";
    return kExitFailed;
  }
  const bool stopped_by_us = ReportUntilDone(
      [&] {
        // Readiness comes from the controller; the traffic totals are filled in through the
        // out-parameters.
        SessionStatus s{controller.IsTunnelReady()};
        controller.GetTrafficTotals(&s.up, &s.down);
        return s;
      },
      [&] { return ended.load() || !controller.IsActive(); }, parsed.seconds, out);
  // The callback captures the local flag by reference, so it is detached before stopping and
  // before this function returns.
  controller.SetUnexpectedExitCallback(nullptr);
  controller.Stop();
  CatchSignals(false);
  // A session that ended by itself is reported as a failure even though Stop was still called.
  if (!stopped_by_us) {
    err << "tavrelctl: the session ended by itself; the tunnel log and standard error tell why\n";
    return kExitFailed;
  }
  out << "stopped" << std::endl;
  return kExitOk;
}

}  // namespace tavrel::ctl
