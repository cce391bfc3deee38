// The round trip of one status request through the pipe server and the client, as a ratio to a bare
// round trip of the same bytes over a Unix socket pair in the same run. Prints it; asserts nothing.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ipc/status_text.h"
#include "os/named_pipe.h"
#include "os/paths.h"
#include "plugin/vpn_ipc_client.h"
#include "service/pipe_server.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Both round trips take this many samples and report their median.
constexpr int kRounds = 300;

// Takes the vector by value so sorting leaves the caller's copy alone. It returns the upper middle
// element: for 300 samples that is index 150. Callers check for an empty vector first.
double MedianUs(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Returns 0 when the socket pair cannot be made, and main then prints ratio 0.
double BareRoundTripUs() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  std::thread echo([&] {
    char buffer[64];
    for (int i = 0; i < kRounds; ++i) {
      // The echo side expects exactly eight bytes per round and stops at the first short read.
      if (::read(fds[1], buffer, 8) != 8) break;
      const std::string answer = "\x22\0\0\0OK running=1 tunnel=1 up=512 down=640";
      if (::write(fds[1], answer.data(), answer.size()) < 0) break;
    }
  });
  std::vector<double> times;
  char buffer[64];
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    // Times one write and the following read together. The loop ends at the first failure, so
    // fewer than kRounds samples may be kept.
    if (::write(fds[0], "\4\0\0\0\0\0\0\0", 8) != 8 || ::read(fds[0], buffer, sizeof(buffer)) <= 0) break;
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
  return times.empty() ? 0 : MedianUs(times);
}

// Runs the pipe server on its own thread with a handler that always answers the same status. The
// client's status query is then timed against it.
double StatusRoundTripUs() {
  std::atomic<bool> stop{false};
  std::thread server([&] {
    tavrel::RunPipeServer(stop, [](uint32_t, const std::string&, std::string* response) {
      *response = tavrel::ipc::FormatStatusText({true, true, 512, 640});
    });
  });
  // Polls until the server's pipe exists, so the first timed query does not include server
  // start-up.
  while (tavrel::os::WaitForPipe(tavrel::ipc::kPipeName, 1000) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    tavrel::ipc::StatusPayload status;
    std::string error;
    const auto start = Clock::now();
    // A failed query is skipped and not timed, so the median covers only successful round trips.
    if (!tavrel::ipc::VpnIpcClient::QueryStatus(&status, &error)) continue;
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // Sets stop, then wakes the server so it notices stop, and only then joins its thread.
  stop = true;
  tavrel::WakePipeServer();
  server.join();
  return times.empty() ? 0 : MedianUs(times);
}

}  // namespace

int main() {
  try {
    const fs::path machine = fs::temp_directory_path() / ("tavrel-pipe-bench-" + std::to_string(::getpid()));
    fs::create_directories(machine);
    tavrel::os::SetEnv("TAVREL_SIMHOST", machine.string());
    const double bare = BareRoundTripUs();
    const double status = StatusRoundTripUs();
    std::printf("bare socket round trip (median of %d): %.1f us\n", kRounds, bare);
    std::printf("status request through server and client (median): %.1f us, ratio %.1f\n", status,
                bare > 0 ? status / bare : 0.0);
    // The folder is removed only on the success path.
    fs::remove_all(machine);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrel_pipe_bench: %s\n", e.what());
    return 1;
  }
}
