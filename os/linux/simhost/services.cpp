/*
 * Keeps the simulated Service Control Manager's records inside the stored Machine and starts each
 * service as a real detached process. Every change goes through Store::Update, so concurrent
 * processes share one record. StartService spawns the executable and records its pid; the console
 * posts controls with ControlService, and the service process takes them with TakeControl and
 * reports its state with RecordReport. Current turns a recorded running state into stopped once
 * the recorded process has ended, so a crashed service reads as stopped without anyone writing
 * that.
 */
#include "os/linux/simhost/services.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "os/linux/simhost/folders.h"
#include "os/win_constants.h"

namespace tavrel::simhost {

namespace {

constexpr uint32_t kStopped = 1, kStartPending = 2, kAcceptStop = 1;
constexpr uint32_t kAcceptPreshutdown = 0x100, kControlPreshutdown = 0x0F;
constexpr uint32_t kErrorServiceCannotAcceptCtrl = 1061;

// kill with signal 0 only tests that the pid exists; if the stat line then cannot be read, that
// result alone decides.
bool Alive(int32_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  // A zombie has ended; only its parent has not noticed yet.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

// The effective state: a service whose process ended without reporting stopped has stopped.
ServiceReport Current(const Service& s) {
  // The replacement report carries only the stopped state; the rest of the recorded report is
  // dropped.
  if (s.status.state != kStopped && !Alive(s.pid)) return ServiceReport{kStopped};
  return s.status;
}

// Starts exe detached from the caller (its own session, reaped by init), with the service's name
// and the system account in its environment and its output in the machine's folder. The process id, or 0.
int32_t SpawnDetached(const std::string& exe, const std::string& name, const std::filesystem::path& log) {
  // The process's environment as children get it: what the process set goes through its own table.
  std::vector<std::string> env_text;
  // Any inherited service or account variable is dropped first, so the values appended next
  // replace it rather than appear twice.
  for (auto& e : os::linux_host::ChildEnvironment())
    if (e.rfind(std::string(kServiceEnv) + "=", 0) != 0 && e.rfind(std::string(kAccountEnv) + "=", 0) != 0)
      env_text.push_back(std::move(e));
  env_text.push_back(std::string(kServiceEnv) + "=" + name);
  env_text.push_back(std::string(kAccountEnv) + "=" + kSystemAccount);
  // envp points into env_text's strings, so env_text must stay unchanged until execve.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe_copy = exe;
  // execve takes non-const char pointers, hence the writable copy of the path.
  char* argv[] = {exe_copy.data(), nullptr};
  const std::string log_path = log.string();
  int report[2];
  // The pipe carries the grandchild's pid back from the intermediate child; O_CLOEXEC keeps both
  // ends out of the executed service.
  if (::pipe2(report, O_CLOEXEC) != 0) return 0;
  const pid_t child = ::fork();
  // Double fork: the child starts a new session, forks the service and exits at once, so the
  // service is adopted by init and never waits as a zombie of the caller.
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    // If execve fails the grandchild exits with 127; its pid has already been reported, so Current
    // later finds the process gone and reads the service as stopped.
    if (grandchild == 0) {
      // stdin comes from /dev/null and stdout and stderr are appended to the log; if an open
      // fails, the inherited descriptor stays in place.
      const int null_in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (null_in >= 0) ::dup2(null_in, 0);
      if (out >= 0) ::dup2(out, 1), ::dup2(out, 2);
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    // A failed second fork reports 0, which StartService treats as a failed start.
    const int32_t id = grandchild > 0 ? grandchild : 0;
    (void)!::write(report[1], &id, sizeof(id));
    ::_exit(0);
  }
  ::close(report[1]);
  int32_t id = 0;
  if (child > 0) {
    // The parent closed its write end above, so if the child dies without writing, read returns
    // end of file instead of blocking, and id stays 0.
    if (::read(report[0], &id, sizeof(id)) != sizeof(id)) id = 0;
    ::waitpid(child, nullptr, 0);
  }
  ::close(report[0]);
  return id;
}

}  // namespace

// Installing a name that already exists only replaces its executable; its state, pid and pending
// control stay as they were.
bool InstallService(const Store& store, const std::string& name, const std::string& exe) {
  return store.Update([&](Machine& m) {
    if (Service* s = m.FindService(name)) {
      s->exe = exe;
    } else {
      Service fresh;
      fresh.name = name;
      fresh.exe = exe;
      m.services.push_back(fresh);
    }
    return true;
  });
}

uint32_t StartService(const Store& store, const std::string& name) {
  uint32_t error = 0;
  store.Update([&](Machine& m) {
    Service* s = m.FindService(name);
    // Returning false from the Update callback leaves the stored machine as it was.
    if (!s) return error = os::kErrorServiceDoesNotExist, false;
    if (Current(*s).state != kStopped) return error = os::kErrorServiceAlreadyRunning, false;
    // Old reports and any control the previous process never took are cleared, so the new process
    // starts from start-pending.
    s->reports.clear();
    s->pending_control = 0;
    s->status = ServiceReport{kStartPending};
    // The spawn runs while the exclusive lock is held, so a second start of the same service waits
    // and then finds it not stopped.
    s->pid = SpawnDetached(s->exe, s->name, store.Dir() / ("service-" + s->name + ".log"));
    // The record is still saved on failure, since the callback returns true: the service stays
    // stopped with pid 0.
    if (s->pid == 0) {
      s->status = ServiceReport{kStopped};
      error = os::kErrorGenFailure;
    }
    return true;
  });
  return error;
}

uint32_t ControlService(const Store& store, const std::string& name, uint32_t control) {
  uint32_t error = 0;
  store.Update([&](Machine& m) {
    Service* s = m.FindService(name);
    if (!s) return error = os::kErrorServiceDoesNotExist, false;
    const ServiceReport now = Current(*s);
    // Checked before the state, so posting pre-shutdown is refused as an invalid parameter even
    // for a stopped service.
    if (control == kControlPreshutdown) return error = os::kErrorInvalidParameter, false;  // the system's
    if (now.state == kStopped) return error = os::kErrorServiceNotActive, false;
    // Only stop (1) is checked against controls_accepted; any other control to a running service
    // is stored as given.
    if (control == 1 && !(now.controls_accepted & kAcceptStop))
      return error = kErrorServiceCannotAcceptCtrl, false;
    // One slot: a new control replaces one the service has not taken yet.
    s->pending_control = control;
    return true;
  });
  return error;
}

bool QueryService(const Store& store, const std::string& name, ServiceReport* status) {
  Machine m = store.Read();
  const Service* s = m.FindService(name);
  if (!s) return false;
  *status = Current(*s);
  return true;
}

bool RecordReport(const Store& store, const std::string& name, const ServiceReport& report) {
  return store.Update([&](Machine& m) {
    Service* s = m.FindService(name);
    if (!s) return false;
    s->status = report;
    s->reports.push_back(report);
    return true;
  });
}

uint32_t TakeControl(const Store& store, const std::string& name) {
  // The read under a shared lock lets a polling service skip the exclusive lock and the file
  // rewrite when nothing is pending. The check is repeated inside Update because another taker may
  // have cleared the control in between.
  Machine peek = store.Read();
  const Service* seen = peek.FindService(name);
  if (!seen || seen->pending_control == 0) return 0;
  uint32_t control = 0;
  store.Update([&](Machine& m) {
    Service* s = m.FindService(name);
    if (!s || s->pending_control == 0) return false;
    control = s->pending_control;
    s->pending_control = 0;
    return true;
  });
  return control;
}

void ShutdownSystem(const Store& store, std::chrono::milliseconds grace) {
  std::vector<std::string> notified;
  // All notices are posted in one update; when no service qualifies the callback returns false and
  // the file is not rewritten.
  store.Update([&](Machine& m) {
    for (Service& s : m.services) {
      const ServiceReport now = Current(s);
      if (now.state == kStopped || !(now.controls_accepted & kAcceptPreshutdown)) continue;
      s.pending_control = kControlPreshutdown;
      notified.push_back(s.name);
    }
    return !notified.empty();
  });
  // One deadline covers all services: with 60 s of grace and a first service that takes 50 s, the
  // rest share the remaining 10 s.
  const auto until = std::chrono::steady_clock::now() + grace;
  for (const std::string& name : notified) {
    ServiceReport r;
    // The wait for a service also ends once it is no longer found.
    while (std::chrono::steady_clock::now() < until && QueryService(store, name, &r) && r.state != kStopped)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // What has not stopped by now ends with the system.
  for (const Service& s : store.Read().services)
    if (Current(s).state != kStopped) ::kill(s.pid, SIGKILL);
}

// Compares with the recorded pid, which is the grandchild, the service process itself.
bool IsServiceProcess(const Store& store, const std::string& name, int32_t pid) {
  Machine m = store.Read();
  const Service* s = m.FindService(name);
  return s && s->pid == pid;
}

// The state printed is the effective one from Current, not the stored field.
std::string DescribeService(const Service& service) {
  std::ostringstream s;
  const ServiceReport now = Current(service);
  s << "service " << service.name << " \"" << service.exe << "\" state " << now.state << "\n";
  return s.str();
}

}  // namespace tavrel::simhost
