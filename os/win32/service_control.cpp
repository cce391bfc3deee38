/*
 * Hosts one Windows service in this process and opens other services through the service control
 * manager. RunServiceDispatcher stores the name and main procedure in a process-wide HostedService
 * and blocks in StartServiceCtrlDispatcherW, which runs ServiceMainEntry. That main procedure must
 * call RegisterServiceControlHandler before ReportServiceStatus can succeed, because reports
 * return false until a status handle is stored. Control requests reach ControlHandlerEntry, which
 * forwards them to the stored handler. ServiceHandle owns a manager and service handle pair that
 * OpenServiceHandle opens and Impl closes together.
 */
#include "os/service_control.h"

#include <windows.h>

#include <mutex>

#include "os/text_encoding.h"

namespace tavrel::os {

namespace {

// The one service this process hosts: its main procedure, control handler and status handle.
struct HostedService {
  std::wstring name;
  std::function<void()> main;
  std::function<void(uint32_t)> handler;
  SERVICE_STATUS_HANDLE status_handle = nullptr;
  std::mutex mutex;  // orders the handler's status reports against the main thread's
};

// A function-local static, built on first use. The system entry points get no context pointer, so
// this is how they reach the stored procedures.
HostedService& Hosted() {
  static HostedService hosted;
  return hosted;
}

void WINAPI ServiceMainEntry(DWORD, LPWSTR*) {
  // A throw from main would otherwise leave through the system's dispatcher, so it is swallowed
  // and the entry returns normally.
  try {
    if (Hosted().main) Hosted().main();
  } catch (...) {
  }
}

// The extended handler: the plain one never receives the pre-shutdown notice.
DWORD WINAPI ControlHandlerEntry(DWORD control, DWORD, LPVOID, LPVOID) {
  try {
    if (Hosted().handler) Hosted().handler(control);
  } catch (...) {
  }
  // Every control code gets NO_ERROR, including ones the handler ignored or that threw.
  return NO_ERROR;
}

}  // namespace

uint32_t RunServiceDispatcher(const std::string& name, const std::function<void()>& service_main) {
  Hosted().name = Utf8ToWide(name);
  Hosted().main = service_main;
  // The table needs a writable name pointer. Hosted().name lives in the static, so the pointer
  // stays valid for the whole blocking call. The null pair ends the table.
  SERVICE_TABLE_ENTRYW table[] = {{Hosted().name.data(), ServiceMainEntry}, {nullptr, nullptr}};
  // Blocks until the hosted service stops. Run outside the service manager, it fails with the
  // error win_constants.h names kErrorFailedServiceControllerConnect.
  return StartServiceCtrlDispatcherW(table) ? 0 : GetLastError();
}

bool RegisterServiceControlHandler(const std::string& name, std::function<void(uint32_t)> handler) {
  // The handler is stored before registering, so a control that arrives right after registration
  // finds it.
  Hosted().handler = std::move(handler);
  Hosted().status_handle =
      RegisterServiceCtrlHandlerExW(Utf8ToWide(name).c_str(), ControlHandlerEntry, nullptr);
  return Hosted().status_handle != nullptr;
}

bool ReportServiceStatus(const ServiceStatus& s) {
  if (!Hosted().status_handle) return false;
  // Positional initialisation in SERVICE_STATUS field order, from dwServiceType to dwWaitHint.
  SERVICE_STATUS status{
      s.service_type, s.current_state, s.controls_accepted, s.win32_exit_code, s.service_specific_exit_code,
      s.check_point,  s.wait_hint};
  // The handle check above runs before the lock is taken.
  std::lock_guard<std::mutex> lock(Hosted().mutex);
  return SetServiceStatus(Hosted().status_handle, &status) != 0;
}

struct ServiceHandle::Impl {
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = nullptr;
  // The service handle is closed before the manager it was opened from.
  ~Impl() {
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
  }
};

ServiceHandle::ServiceHandle() = default;
ServiceHandle::~ServiceHandle() = default;
ServiceHandle::ServiceHandle(ServiceHandle&&) noexcept = default;
ServiceHandle& ServiceHandle::operator=(ServiceHandle&&) noexcept = default;
ServiceHandle::ServiceHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// False for a default-constructed or moved-from handle, whose impl_ is null.
bool ServiceHandle::Valid() const {
  return impl_ && impl_->service;
}

bool ServiceHandle::Query(ServiceStatus* out) {
  SERVICE_STATUS s{};
  if (!Valid() || !QueryServiceStatus(impl_->service, &s)) return false;
  *out = {
      s.dwServiceType, s.dwCurrentState, s.dwControlsAccepted, s.dwWin32ExitCode, s.dwServiceSpecificExitCode,
      s.dwCheckPoint,  s.dwWaitHint};
  return true;
}

uint32_t ServiceHandle::Start() {
  // With no open service, returns ERROR_INVALID_HANDLE without calling the manager.
  if (!Valid()) return ERROR_INVALID_HANDLE;
  return StartServiceW(impl_->service, 0, nullptr) ? 0 : GetLastError();
}

uint32_t ServiceHandle::Control(uint32_t control) {
  SERVICE_STATUS s{};
  if (!Valid()) return ERROR_INVALID_HANDLE;
  return ControlService(impl_->service, control, &s) ? 0 : GetLastError();
}

// manager_failed tells a failed connection to the service manager apart from a failed service
// open. *out is written only when both succeed; otherwise impl's destructor closes whatever was
// opened.
uint32_t OpenServiceHandle(const std::string& name, ServiceAccess access, ServiceHandle* out,
                           bool* manager_failed) {
  auto impl = std::make_unique<ServiceHandle::Impl>();
  if (manager_failed) *manager_failed = false;
  impl->manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!impl->manager) {
    if (manager_failed) *manager_failed = true;
    return GetLastError();
  }
  impl->service = OpenServiceW(impl->manager, Utf8ToWide(name).c_str(), static_cast<DWORD>(access));
  if (!impl->service) return GetLastError();
  *out = ServiceHandle(std::move(impl));
  return 0;
}

}  // namespace tavrel::os
