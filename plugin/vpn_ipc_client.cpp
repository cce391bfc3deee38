/*
 * Client side of the tunnel service. It checks and starts the service through the Service Control
 * Manager, then sends one command per pipe connection as a 32-bit command word and a framed
 * payload, and reads back one framed answer. A process-wide mutex keeps one exchange in flight at
 * a time, while QueryStatusIfIdle gives up after a short poll instead of waiting. Before anything
 * is written, the pipe's server process must run from this program's folder. An answer starting
 * with "ERR:" becomes the error message, and StartWithEnsure adds a restart of a running service
 * whose pipe is dead plus one retry.
 */
#include "plugin/vpn_ipc_client.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/tunnel_log.h"
#include "ipc/caller_folder.h"
#include "ipc/pipe_stream.h"
#include "ipc/status_text.h"
#include "os/named_pipe.h"
#include "os/paths.h"
#include "os/service_control.h"
#include "os/win_constants.h"

namespace tavrel::ipc {

namespace {

using os::ServiceAccess;

constexpr char kNotInstalled[] = "Tavrel tunnel service is not installed. Reinstall Tavrel.";
constexpr char kNotResponding[] = "Tavrel tunnel service is not responding.";

// A function-local static, so the mutex exists on first use; SendRequest and QueryStatusIfIdle
// both take it before an exchange.
std::mutex& RequestMutex() {
  static std::mutex m;
  return m;
}

// Writes the message only when the caller gave a place for it, and always returns false so callers
// can return its result.
bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// At most timeout_ms for the lock. Polled: ThreadSanitizer does not see a timed mutex's wait.
bool LockWithin(std::unique_lock<std::mutex>& lock, uint32_t timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Tries every 5 ms; a timeout of 200 ms, as with kIdleWaitMs, allows roughly forty pauses before
  // giving up.
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Sleep(5);
  }
  return true;
}

bool QueryState(os::ServiceHandle& service, uint32_t* state) {
  os::ServiceStatus status;
  // On a failed query, *state is left untouched and false is returned.
  if (!service.Query(&status)) return false;
  *state = status.current_state;
  return true;
}

// Polls up to tries times, 250 ms apart, until the service is in state.
void PollFor(os::ServiceHandle& service, uint32_t wanted, int tries) {
  // Gives up silently and leaves the final check to the caller: 40 tries is about 10 s, 20 is
  // about 5 s.
  for (int i = 0; i < tries; ++i) {
    uint32_t state = 0;
    if (QueryState(service, &state) && state == wanted) return;
    Sleep(250);
  }
}

// The other end must be the service beside this program: the pipe's name can be taken by anyone
// while no instance of the service's exists.
bool ServerInOwnFolder(os::NamedPipe& pipe, const std::string& word) {
  uint32_t pid = 0;
  std::filesystem::path image;
  const std::wstring own = FolderOf(os::ModuleFilePath().wstring());
  // Also refuses when this module's folder is unknown or the peer's pid or image path cannot be
  // read; a pid that could not be read shows as 0 in the log.
  if (pipe.PeerProcessId(&pid) && os::ProcessImagePath(pid, &image) == os::ImagePathResult::kOk &&
      !own.empty() && CompareProgramFolder(image.wstring(), own) == FolderMatch::kSame)
    return true;
  TunnelLog("IPC client " + word + " refused: pipe server (pid " + std::to_string(pid) +
            ") is not the service in this program's folder");
  return false;
}

// WaitNamedPipeW then CreateFileW, tried again within timeout_ms while the pipe is absent (the
// service between two instances, or still starting) or another client took the free instance
// first. waited: the last failure was the open's, not the wait's.
uint32_t OpenWithin(uint32_t timeout_ms, os::NamedPipe* pipe, bool* waited) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Remaining time, clamped at 0 so WaitForPipe gets no wrapped-around value once the deadline
    // has passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    uint32_t e = os::WaitForPipe(kPipeName, static_cast<uint32_t>(std::max<int64_t>(left, 0)));
    *waited = e == 0;
    if (e == 0) e = os::OpenPipe(kPipeName, pipe);
    // Only a missing pipe or a busy instance is retried, 20 ms apart; any other error returns at
    // once.
    const bool again = e == os::kErrorFileNotFound || e == os::kErrorPipeBusy;
    if (e == 0 || !again || Clock::now() >= end) return e;
    Sleep(20);
  }
}

}  // namespace

bool VpnIpcClient::IsServiceInstalled() {
  os::ServiceHandle service;
  return os::OpenServiceHandle(kServiceName, ServiceAccess::kQueryStatus, &service, nullptr) == 0;
}

bool VpnIpcClient::IsServiceRunning() {
  os::ServiceHandle service;
  uint32_t state = 0;
  return os::OpenServiceHandle(kServiceName, ServiceAccess::kQueryStatus, &service, nullptr) == 0 &&
         QueryState(service, &state) && state == os::kServiceRunning;
}

bool VpnIpcClient::EnsureServiceRunning(std::string* error) {
  if (!IsServiceInstalled()) return Fail(error, kNotInstalled);
  if (IsServiceRunning()) return true;
  {
    os::ServiceHandle service;
    bool manager_failed = false;
    if (os::OpenServiceHandle(kServiceName, ServiceAccess::kStart | ServiceAccess::kQueryStatus, &service,
                              &manager_failed) != 0)
      return Fail(error, manager_failed ? "Cannot open Service Control Manager."
                                        : "Cannot open Tavrel tunnel service.");
    const uint32_t started = service.Start();
    // "Already running" counts as started, since another process may have started the service
    // between the check and this call.
    if (started != 0 && started != os::kErrorServiceAlreadyRunning)
      return Fail(error, "Failed to start Tavrel tunnel service.");
    // Up to 40 polls 250 ms apart, about 10 s; the IsServiceRunning call after the block decides
    // the result.
    PollFor(service, os::kServiceRunning, 40);
  }
  if (IsServiceRunning()) return true;
  return Fail(error, "Tavrel tunnel service did not start in time.");
}

bool VpnIpcClient::SendRequest(Command command, const std::string& payload, std::string* response,
                               std::string* error) {
  std::lock_guard<std::mutex> lock(RequestMutex());
  return Exchange(command, payload, response, error);
}

bool VpnIpcClient::Exchange(Command command, const std::string& payload, std::string* response,
                            std::string* error) {
  const std::string word = CommandWord(static_cast<uint32_t>(command));
  const bool start = command == Command::kStart;
  TunnelLog(start ? "IPC client start request (payload bytes=" + std::to_string(payload.size()) + ")"
                  : "IPC client " + word + " request");
  os::NamedPipe pipe;
  bool waited = false;
  // A start gets 5 s to connect, and every other command 2.5 s.
  if (const uint32_t e = OpenWithin(start ? 5000 : 2500, &pipe, &waited); e != 0) {
    // An open failure is reported to the user with its code, and a wait that timed out is reported
    // as not responding.
    TunnelLog("IPC client " + word + (waited ? " CreateFile failed: " : " WaitNamedPipe failed: ") +
              std::to_string(e));
    if (waited)
      return Fail(error, "Cannot connect to Tavrel tunnel service (error " + std::to_string(e) + ").");
    return Fail(error, kNotResponding);
  }
  if (!ServerInOwnFolder(pipe, word)) return Fail(error, kNotResponding);
  // The answer deadline is set only once the server checks out, and it covers both the write and
  // the read.
  pipe.SetDeadline(start ? kStartAnswerMs : kAnswerMs);
  PipeStream stream(pipe);
  std::string answer;
  const bool exchanged = WriteU32(stream, static_cast<uint32_t>(command)) && WriteFrame(stream, payload) &&
                         ReadFrame(stream, &answer);
  // Sampled before closing; it only picks the logged code, SEM_TIMEOUT for a passed deadline and
  // BROKEN_PIPE otherwise.
  const bool timed_out = pipe.PastDeadline();
  pipe.Close();
  if (!exchanged) {
    TunnelLog("IPC client " + word + " transport failed: " +
              std::to_string(timed_out ? os::kErrorSemTimeout : os::kErrorBrokenPipe));
    return Fail(error, "Tunnel service IPC failed.");
  }
  // An answer "ERR:Missing VPN config." becomes the message "Missing VPN config." and the call
  // fails.
  if (answer.size() >= 4 && answer.compare(0, 4, "ERR:") == 0) {
    TunnelLog("IPC client " + word + " rejected: " + answer.substr(4));
    return Fail(error, answer.substr(4));
  }
  if (response) *response = std::move(answer);
  TunnelLog("IPC client " + word + " ok");
  return true;
}

bool VpnIpcClient::Ping(std::string* error) {
  std::string response;
  // Success needs a completed exchange and an answer beginning with "OK"; an empty answer fails
  // the comparison.
  return SendRequest(Command::kPing, {}, &response, error) && response.compare(0, 2, "OK") == 0;
}

bool VpnIpcClient::Stop(std::string* error) {
  std::string response;
  return SendRequest(Command::kStop, {}, &response, error) && response.compare(0, 2, "OK") == 0;
}

bool VpnIpcClient::QueryStatus(StatusPayload* payload, std::string* error) {
  std::string response;
  return SendRequest(Command::kStatus, {}, &response, error) && ParseStatusResponse(response, payload, error);
}

bool VpnIpcClient::QueryStatusIfIdle(StatusPayload* payload, std::string* error) {
  // Deferred so LockWithin can poll for it. Exchange is then called directly, because this
  // function already holds the mutex.
  std::unique_lock<std::mutex> lock(RequestMutex(), std::defer_lock);
  if (!LockWithin(lock, kIdleWaitMs)) {
    TunnelLog("IPC client status skipped: another request is in flight");
    return Fail(error, kNotResponding);
  }
  std::string response;
  return Exchange(Command::kStatus, {}, &response, error) && ParseStatusResponse(response, payload, error);
}

bool VpnIpcClient::Start(const std::string& config, bool proxy_only, std::string* error) {
  std::string response;
  return SendRequest(Command::kStart, BuildStartPayload(config, proxy_only), &response, error) &&
         response.compare(0, 2, "OK") == 0;
}

// Best effort: every failure is ignored, and callers confirm the outcome through
// EnsureServiceRunning.
void VpnIpcClient::RestartService() {
  os::ServiceHandle service;
  if (os::OpenServiceHandle(kServiceName,
                            ServiceAccess::kStop | ServiceAccess::kStart | ServiceAccess::kQueryStatus,
                            &service, nullptr) != 0)
    return;
  service.Control(os::kServiceControlStop);
  PollFor(service, os::kServiceStopped, 20);
  service.Start();
  PollFor(service, os::kServiceRunning, 40);
}

bool VpnIpcClient::StartWithEnsure(const std::string& config, bool proxy_only, std::string* error) {
  std::string local;
  // A local string lets the logging below use *error without null checks.
  if (!error) error = &local;
  if (!IsServiceInstalled()) {
    *error = kNotInstalled;
    TunnelLog("IPC client start blocked: tunnel service not installed");
    return false;
  }
  if (IsServiceRunning()) {
    std::string ping_error;
    if (!Ping(&ping_error)) {
      TunnelLog("IPC client start: service running but pipe dead, restarting: " + ping_error);
      RestartService();
      if (!EnsureServiceRunning(error)) return false;
    }
  } else {
    TunnelLog("IPC client start: tunnel service stopped, starting service");
    if (!EnsureServiceRunning(error)) return false;
  }
  if (Start(config, proxy_only, error)) return true;
  // Kept on purpose: a start refused for a real reason is refused again with the same message.
  TunnelLog("IPC client start failed, retrying once: " + *error);
  // The retry first confirms the service is up again, and the second failure's message is the one
  // returned.
  return EnsureServiceRunning(error) && Start(config, proxy_only, error);
}

}  // namespace tavrel::ipc
