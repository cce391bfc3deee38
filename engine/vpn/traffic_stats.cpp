// The proxy outbound's byte totals, asked of the core about once a second while the tunnel is up.
#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/vpn/core_commands.h"
#include "engine/vpn/stats_output.h"
#include "engine/vpn/vpn_service.h"
#include "os/text_encoding.h"
#include "os/win_constants.h"

namespace tavrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQueryTimeout = std::chrono::milliseconds(800);
constexpr size_t kReadChunk = 4095;

// Takes what waits in the pipe without blocking; false once the pipe is broken and empty.
bool DrainPipe(os::PipeReader& pipe, std::string* output) {
  char buf[kReadChunk];
  size_t available = 0;
  while (pipe.Peek(&available) && available > 0) {
    size_t got = 0;
    if (!pipe.Read(buf, std::min(available, sizeof(buf)), &got) || got == 0) return false;
    output->append(buf, got);
  }
  return pipe.Valid();
}

}  // namespace

bool VpnService::RunXrayApiQuery(const std::string& arguments, std::string* output) {
  output->clear();
  if (xray_path_.empty()) return false;
  const std::string command = "\"" + os::PathToUtf8(xray_path_) + "\" " + arguments;
  os::PipeReader read_end;
  os::Handle write_end;
  if (!os::CreateOutputPipe(&read_end, &write_end)) return false;
  os::ProcessOptions options;
  options.inherit_handles = true;
  options.stdout_handle = &write_end;
  options.stderr_handle = &write_end;
  os::Process process;
  if (os::CreateHiddenProcess(command, options, &process) != 0) return false;
  write_end.Close();
  // Read while waiting: an answer larger than the pipe's buffer would otherwise hold the query
  // until it is killed, and the totals would stop moving.
  const auto deadline = Clock::now() + kQueryTimeout;
  bool ended = false;
  while (!ended && Clock::now() < deadline) {
    DrainPipe(read_end, output);
    ended = process.Wait(10) == os::WaitResult::kSignaled;
  }
  if (!ended) process.Terminate(1);
  DrainPipe(read_end, output);
  process.Close();
  return ended;
}

void VpnService::StatsPollerMain() {
  try {
    while (running_) {
      const std::string arguments = core::kStatsQueryServer + api_address_;
      std::string output;
      if (running_ && RunXrayApiQuery(arguments, &output)) {
        const TrafficTotals totals = ParseVpnStatsOutput(output);
        std::lock_guard lock(stats_mutex_);
        uplink_bytes_ = totals.uplink;
        downlink_bytes_ = totals.downlink;
      }
      for (int i = 0; i < 10 && running_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } catch (...) {
    // The totals stay as they were; the session goes on without them.
  }
}

void VpnService::GetTrafficTotals(int64_t* uplink, int64_t* downlink) {
  std::lock_guard lock(stats_mutex_);
  *uplink = uplink_bytes_;
  *downlink = downlink_bytes_;
}

}  // namespace tavrel
