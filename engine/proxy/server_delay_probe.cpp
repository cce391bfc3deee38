// Delay probes through the session's inbound or a temporary core, and the core's version.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "engine/proxy/api_config_file.h"
#include "engine/proxy/config_balance.h"
#include "engine/proxy/delay_probe.h"
#include "engine/proxy/inbound_socks_port.h"
#include "engine/proxy/listen_ports.h"
#include "engine/proxy/proxy_mode_session.h"
#include "engine/proxy/xray_api_client.h"
#include "engine/proxy/xray_location.h"
#include "engine/text/regex.h"
#include "engine/vpn/core_query.h"
#include "engine/vpn/temp_config.h"
#include "os/local_ports.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr auto kCoreStartWait = std::chrono::milliseconds(1200);
constexpr uint32_t kCoreEndWaitMs = 3000;
constexpr auto kVersionLimit = std::chrono::seconds(3);
constexpr auto kListenPoll = std::chrono::milliseconds(20);

using Clock = std::chrono::steady_clock;

// The temporary file and core of one probe, removed and ended on every path.
struct ProbeCore {
  fs::path file;
  os::Process process;
  ~ProbeCore() {
    if (process.Valid()) {
      process.Terminate(0);
      process.Wait(kCoreEndWaitMs);
      process.Close();
    }
    std::error_code ec;
    if (!file.empty()) fs::remove(file, ec);
  }
};

std::mutex& ProbeLaunchMutex() {
  static std::mutex mutex;
  return mutex;
}

bool Running(os::Process* process) {
  return process->Wait(0) == os::WaitResult::kTimeout;
}

// Whether the core runs and listens on port itself; only the first when the listener table cannot
// be read.
bool ListensOn(os::Process* core, uint16_t port) {
  std::set<uint16_t> listening;
  if (!Running(core)) return false;
  return !os::ListeningTcpPorts(core->Id(), &listening) || listening.count(port) != 0;
}

// Until the core listens on all of ports, ends, or the deadline passes.
void WaitUntilListening(os::Process* core, const std::set<int32_t>& ports, Clock::time_point deadline) {
  while (Running(core)) {
    std::set<uint16_t> listening;
    const bool all = os::ListeningTcpPorts(core->Id(), &listening) &&
                     std::all_of(ports.begin(), ports.end(),
                                 [&](int32_t p) { return listening.count(static_cast<uint16_t>(p)) != 0; });
    if (all || Clock::now() >= deadline) return;
    std::this_thread::sleep_for(kListenPoll);
  }
}

}  // namespace

int ProxyModeSession::ProbeSessionDelay(const std::string& test_url) {
  std::string config;
  {
    std::lock_guard lock(state_mutex_);
    if (!api_client_ || api_client_->owner_ != this) return -1;
    config = config_json_;
  }
  // The port the session really uses, which the rewrite may have moved off the configuration's.
  uint16_t port = session_socks_port_;
  if (port == 0) port = config.empty() ? 10807 : ExtractInboundSocksPort(config);
  return ProbeDelayCrackedUrl(port, test_url);
}

int ProxyModeSession::RunServerDelayProbe(const std::string& config, const std::string& test_url) {
  try {
    if (!IsConfigTextBalanced(config)) return -1;
    fs::path xray;
    {
      std::lock_guard lock(state_mutex_);
      if (xray_path_.empty()) xray_path_ = LocateXrayExecutable().value_or(fs::path());
      xray = xray_path_;
    }
    if (xray.empty()) return -1;
    ProbeCore core;
    uint16_t port = 0;
    Clock::time_point started;
    {
      // Probes started together would all find the same ports free and start cores that collide: one
      // launch at a time, until its core holds its ports and the next rewrite moves off them.
      std::lock_guard launch(ProbeLaunchMutex());
      if (!WritePrivateTempFile(os::TempDirectory(), "mirelo", "xray_config_", config, FileNameMilliseconds(),
                                &core.file))
        return -1;
      std::optional<std::string> ignored;
      InjectApiConfigFile(core.file, &ignored);
      const std::string text = ReadTextFile(core.file).value_or(config);
      port = ExtractInboundSocksPort(text);
      const fs::path folder = xray.parent_path();
      // A table of our own on Linux, the process environment on Windows: children inherit it.
      os::SetEnv("XRAY_LOCATION_ASSET", os::PathToUtf8(folder));
      os::ProcessOptions options;
      options.working_directory = folder;
      const std::string command =
          "\"" + os::PathToUtf8(xray) + "\" -config \"" + os::PathToUtf8(core.file) + "\"";
      if (os::CreateHiddenProcess(command, options, &core.process) != 0) return -1;
      started = Clock::now();
      WaitUntilListening(&core.process, CoreListenPorts(text), started + kCoreStartWait);
    }
    std::this_thread::sleep_until(started + kCoreStartWait);
    // Only through our own core: had it failed, whatever else holds the port would be measured.
    if (!ListensOn(&core.process, port)) return -1;
    const int delay = ProbeDelayCrackedUrl(port, test_url);
    return ListensOn(&core.process, port) ? delay : -1;
  } catch (...) {
    return -1;
  }
}

std::string ProxyModeSession::QueryCoreVersion() {
  try {
    if (HasBoundApiClient()) {
      // A client of its own: Stop may drop the session's while this runs.
      XrayApiClient client;
      client.owner_ = this;
      std::string output;
      if (client.RunXrayApiCommand("version", &output)) {
        const std::string first = output.substr(0, output.find_first_of("\r\n"));
        if (!first.empty()) return first;
      }
    }
    const fs::path xray = XrayPath();
    std::error_code ec;
    if (!xray.empty() && fs::exists(xray, ec)) {
      // The core itself, not through cmd.exe: a quoted path with blanks would not survive cmd's
      // quote handling.
      std::string output;
      if (RunCoreQuery(xray, "-version", kVersionLimit, &output) != CoreQueryResult::kNotStarted) {
        static const Regex version(R"(Xray\s+(\d+\.\d+\.\d+))");
        RegexMatch m;
        if (version.Search(output, &m)) return m.Str(1);
      }
    }
  } catch (...) {
  }
  return "Unknown";
}

}  // namespace tavrel
