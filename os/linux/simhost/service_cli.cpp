/*
 * Registers the "service" subcommands: install, start, stop and shutdown. Each one acts on the
 * machine in Store::Default() through the functions of services.h and writes its exit code into
 * *rc. Start and stop do not finish when the request is accepted; they poll QueryService until the
 * service reaches the wanted state or a timeout passes, so a script that runs them can rely on the
 * state afterwards.
 */
#include "os/linux/simhost/service_cli.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "os/linux/simhost/services.h"

namespace tavrel::simhost {

namespace {

// kStopped has the same value that services.cpp uses for a stopped service.
constexpr uint32_t kStopped = 1, kRunning = 4;

// The console waits for the state it asked for, as the services console does.
int WaitFor(const Store& store, const std::string& name, uint32_t wanted, int seconds) {
  // Polls every 100 ms, so seconds * 10 tries take about that many seconds; a service that does
  // not exist keeps polling until the time runs out.
  for (int i = 0; i < seconds * 10; ++i) {
    ServiceReport r;
    if (QueryService(store, name, &r) && r.state == wanted) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::cerr << "tavrel-simhost: service " << name << " did not reach state " << wanted << "\n";
  return 1;
}

int Result(uint32_t error, const std::string& what) {
  if (error == 0) return 0;
  std::cerr << "tavrel-simhost: " << what << " failed: " << error << "\n";
  return 1;
}

}  // namespace

void AddServiceCommands(CLI::App& app, int* rc) {
  struct Args {
    std::string name, exe;
  };
  // The same Args serve install, start and stop. The callbacks capture the shared_ptr by value,
  // which keeps it alive after this function returns, until CLI11 parses into it and runs the
  // chosen callback.
  auto args = std::make_shared<Args>();
  auto* service = app.add_subcommand("service", "the Service Control Manager");
  service->require_subcommand(1);
  auto* install = service->add_subcommand("install", "register NAME to run EXE");
  install->add_option("NAME", args->name)->required();
  install->add_option("EXE", args->exe)->required();
  install->callback([=] {
    std::error_code ec;
    // Made absolute against the installer's current directory, because the stored path is executed
    // later by whichever process runs start.
    const auto exe = std::filesystem::absolute(args->exe, ec);
    *rc = InstallService(Store::Default(), args->name, exe.string()) ? 0 : 1;
  });
  auto* start = service->add_subcommand("start", "start NAME and wait until it runs");
  start->add_option("NAME", args->name)->required();
  start->callback([=] {
    const Store store = Store::Default();
    *rc = Result(StartService(store, args->name), "start");
    // The wait only follows an accepted request; a failed start keeps Result's 1.
    if (*rc == 0) *rc = WaitFor(store, args->name, kRunning, 30);
  });
  auto* stop = service->add_subcommand("stop", "stop NAME and wait until it has stopped");
  stop->add_option("NAME", args->name)->required();
  stop->callback([=] {
    const Store store = Store::Default();
    *rc = Result(ControlService(store, args->name, 1), "stop");
    // Control 1 only asks for a stop; the service reports stopped later, or its process ends, so
    // the console waits up to 60 s for that.
    if (*rc == 0) *rc = WaitFor(store, args->name, kStopped, 60);
  });
  service
      ->add_subcommand("shutdown",
                       "the system shutting down: services that accept the pre-shutdown "
                       "notice get it and up to 60 s to stop; the rest are ended")
      ->callback([=] {
        // rc is 0 in any case: ShutdownSystem reports nothing back, and it kills services still
        // running after the grace period.
        ShutdownSystem(Store::Default(), std::chrono::seconds(60));
        *rc = 0;
      });
}

}  // namespace tavrel::simhost
