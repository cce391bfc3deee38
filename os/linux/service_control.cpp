// Services under the simulated Service Control Manager of the simhost.
#include "os/service_control.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "os/linux/simhost/services.h"
#include "os/paths.h"
#include "os/win_constants.h"

namespace tavrel::os {

namespace {

using simhost::Store;

// The one service hosted by this process. It is shared by the dispatcher loop, the service's main
// thread and whatever thread reports status. dispatching is atomic because it is read without the
// lock; the mutex guards handler and registered.
struct HostedService {
  std::string name;
  std::atomic<bool> dispatching{false};
  std::mutex mutex;  // the handler and the reports
  std::function<void(uint32_t)> handler;
  bool registered = false;
};

HostedService& Hosted() {
  // A function-local static gives one instance per process, built on first use.
  static HostedService hosted;
  return hosted;
}

}  // namespace

uint32_t RunServiceDispatcher(const std::string& name, const std::function<void()>& service_main) {
  const auto env = GetEnv(simhost::kServiceEnv);
  const Store store = Store::Default();
  // Dispatching is refused unless the environment names this service and the store lists this pid
  // as its process.
  if (!env || *env != name || !simhost::IsServiceProcess(store, name, static_cast<int32_t>(::getpid())))
    return kErrorFailedServiceControllerConnect;
  Hosted().name = name;
  Hosted().dispatching = true;
  std::atomic<bool> main_done{false};
  // service_main runs on its own thread while this thread polls for controls. Exceptions are
  // swallowed so that main_done is still set and the loop ends.
  std::thread main_thread([&] {
    try {
      service_main();
    } catch (...) {
    }
    main_done = true;
  });
  while (!main_done) {
    if (const uint32_t control = simhost::TakeControl(store, name); control != 0) {
      // The handler is copied under the lock and called after it is released. The handler can then
      // call ReportServiceStatus, which takes the same non-recursive mutex, without deadlocking.
      std::function<void(uint32_t)> handler;
      {
        std::lock_guard<std::mutex> lock(Hosted().mutex);
        handler = Hosted().handler;
      }
      if (handler) handler(control);
    }
    // At most one control is taken per 50 ms poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The thread captures main_done by reference, so it must be joined before this frame ends.
  main_thread.join();
  Hosted().dispatching = false;
  return 0;
}

bool RegisterServiceControlHandler(const std::string& name, std::function<void(uint32_t)> handler) {
  // This only succeeds while the dispatcher runs for the same name; a later call replaces the
  // handler.
  if (!Hosted().dispatching || name != Hosted().name) return false;
  std::lock_guard<std::mutex> lock(Hosted().mutex);
  Hosted().handler = std::move(handler);
  Hosted().registered = true;
  return true;
}

bool ReportServiceStatus(const ServiceStatus& s) {
  std::lock_guard<std::mutex> lock(Hosted().mutex);
  // Reports fail until a handler has been registered.
  if (!Hosted().registered) return false;
  return simhost::RecordReport(
      Store::Default(), Hosted().name,
      {s.current_state, s.controls_accepted, s.win32_exit_code, s.check_point, s.wait_hint});
}

struct ServiceHandle::Impl {
  std::string name;
};

ServiceHandle::ServiceHandle() = default;
ServiceHandle::~ServiceHandle() = default;
ServiceHandle::ServiceHandle(ServiceHandle&&) noexcept = default;
ServiceHandle& ServiceHandle::operator=(ServiceHandle&&) noexcept = default;
ServiceHandle::ServiceHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

bool ServiceHandle::Valid() const {
  return impl_ != nullptr;
}

bool ServiceHandle::Query(ServiceStatus* out) {
  simhost::ServiceReport r;
  if (!Valid() || !simhost::QueryService(Store::Default(), impl_->name, &r)) return false;
  *out = ServiceStatus{kServiceWin32OwnProcess, r.state,    r.controls_accepted, r.win32_exit_code, 0,
                       r.check_point,           r.wait_hint};
  return true;
}

uint32_t ServiceHandle::Start() {
  return Valid() ? simhost::StartService(Store::Default(), impl_->name) : kErrorInvalidParameter;
}

uint32_t ServiceHandle::Control(uint32_t control) {
  return Valid() ? simhost::ControlService(Store::Default(), impl_->name, control) : kErrorInvalidParameter;
}

uint32_t OpenServiceHandle(const std::string& name, ServiceAccess /*access*/, ServiceHandle* out,
                           bool* manager_failed) {
  if (manager_failed) *manager_failed = false;
  simhost::ServiceReport r;
  if (!simhost::QueryService(Store::Default(), name, &r)) return kErrorServiceDoesNotExist;
  auto impl = std::make_unique<ServiceHandle::Impl>();
  impl->name = name;
  *out = ServiceHandle(std::move(impl));
  return 0;
}

}  // namespace tavrel::os
