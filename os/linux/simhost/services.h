#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "os/linux/simhost/machine.h"
#include "os/linux/simhost/store.h"

// The simulated Service Control Manager: services kept in the machine, started as real processes.
namespace tavrel::simhost {

// Set in the environment of a process the manager starts: the name of its service.
inline constexpr char kServiceEnv[] = "TAVREL_SCM_SERVICE";

bool InstallService(const Store& store, const std::string& name, const std::string& exe);
// StartServiceW: 0, 1060 (no such service) or 1056 (already running).
uint32_t StartService(const Store& store, const std::string& name);
// ControlService: 0, 1060, 1062 (not running) or 1061 (the control is not accepted now).
uint32_t ControlService(const Store& store, const std::string& name, uint32_t control);
// Windows shutting down: the pre-shutdown notice to every running service that accepts it, a wait of
// at most grace for them to stop, then every service process still there is ended.
void ShutdownSystem(const Store& store, std::chrono::milliseconds grace);
// QueryServiceStatus; a service whose process is gone without reporting stopped reads as stopped.
bool QueryService(const Store& store, const std::string& name, ServiceReport* status);

// The service's process: its reports, and the control waiting for its handler (0: none).
bool RecordReport(const Store& store, const std::string& name, const ServiceReport& report);
uint32_t TakeControl(const Store& store, const std::string& name);
// Whether this process is the one the manager started for the service.
bool IsServiceProcess(const Store& store, const std::string& name, int32_t pid);

std::string DescribeService(const Service& service);

}  // namespace tavrel::simhost
