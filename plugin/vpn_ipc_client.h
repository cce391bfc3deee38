#pragma once

#include <string>

#include "ipc/command.h"

namespace tavrel::ipc {

// The plugin's client of the tunnel service: the Service Control Manager for its state, the pipe for
// requests. Every failure leaves a message for the user in error (when given).
class VpnIpcClient {
 public:
  VpnIpcClient() = delete;

  static bool IsServiceInstalled();
  static bool IsServiceRunning();
  static bool EnsureServiceRunning(std::string* error);
  static bool Ping(std::string* error);
  static bool QueryStatus(StatusPayload* payload, std::string* error);
  // As QueryStatus, but fails at once ("not responding") when another request of this process
  // does not let go of the pipe within kIdleWaitMs: for callers that must not block.
  static bool QueryStatusIfIdle(StatusPayload* payload, std::string* error);
  static bool Start(const std::string& config, bool proxy_only, std::string* error);
  static bool StartWithEnsure(const std::string& config, bool proxy_only, std::string* error);
  static bool Stop(std::string* error);

  // How long a request waits for its answer once connected: a start waits for the service's start,
  // which first stops the session before it.
  static constexpr uint32_t kStartAnswerMs = 90000;
  static constexpr uint32_t kAnswerMs = 15000;
  static constexpr uint32_t kIdleWaitMs = 200;

 private:
  static bool SendRequest(Command command, const std::string& payload, std::string* response,
                          std::string* error);
  // One exchange; the caller holds the request mutex.
  static bool Exchange(Command command, const std::string& payload, std::string* response, std::string* error);
  static void RestartService();
};

}  // namespace tavrel::ipc
