#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavrel::os {

inline constexpr uint32_t kServiceWin32OwnProcess = 0x10;
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceStopPending = 3;
inline constexpr uint32_t kServiceRunning = 4;
inline constexpr uint32_t kServiceAcceptStop = 1;
inline constexpr uint32_t kServiceAcceptPreshutdown = 0x100;
inline constexpr uint32_t kServiceControlStop = 1;
inline constexpr uint32_t kServiceControlPreshutdown = 0x0F;

struct ServiceStatus {
  uint32_t service_type = kServiceWin32OwnProcess;
  uint32_t current_state = 0;
  uint32_t controls_accepted = 0;
  uint32_t win32_exit_code = 0;
  uint32_t service_specific_exit_code = 0;
  uint32_t check_point = 0;
  uint32_t wait_hint = 0;
};

// ---- The service's side.

// StartServiceCtrlDispatcherW with one entry: runs service_main on a thread of its own and the
// control handler on this one; returns when the service has stopped. 0 or the error (1063 when the
// process was not started by the Service Control Manager).
uint32_t RunServiceDispatcher(const std::string& name, const std::function<void()>& service_main);

// RegisterServiceCtrlHandlerW: false when it fails. The handler runs on the dispatcher's thread.
bool RegisterServiceControlHandler(const std::string& name, std::function<void(uint32_t control)> handler);
// SetServiceStatus with the registered handle; skipped before registration.
bool ReportServiceStatus(const ServiceStatus& status);

// ---- The client's side: a service opened through the manager on this machine.

enum class ServiceAccess : uint32_t { kQueryStatus = 0x4, kStart = 0x10, kStop = 0x20 };
inline ServiceAccess operator|(ServiceAccess a, ServiceAccess b) {
  return static_cast<ServiceAccess>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

class ServiceHandle {
 public:
  struct Impl;
  ServiceHandle();
  ~ServiceHandle();
  ServiceHandle(ServiceHandle&&) noexcept;
  ServiceHandle& operator=(ServiceHandle&&) noexcept;
  explicit ServiceHandle(std::unique_ptr<Impl> impl);

  bool Valid() const;
  bool Query(ServiceStatus* status);
  // StartServiceW without arguments: 0 or the error (1056 when it already runs).
  uint32_t Start();
  // ControlService: 0 or the error.
  uint32_t Control(uint32_t control);

 private:
  std::unique_ptr<Impl> impl_;
};

// OpenSCManagerW(SC_MANAGER_CONNECT) then OpenServiceW. 0 or the error; manager_failed tells which.
uint32_t OpenServiceHandle(const std::string& name, ServiceAccess access, ServiceHandle* out,
                           bool* manager_failed);

}  // namespace tavrel::os
