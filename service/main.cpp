/*
 * Entry point of the tunnel service executable. With "--console" it runs interactively on the wide
 * console streams; otherwise it hands control to the service dispatcher, and any escaping
 * exception exits with 1.
 */
#include <exception>
#include <iostream>
#include <string>

#include "engine/tunnel_log.h"
#include "os/service_control.h"
#include "service/service_host.h"

int main(int argc, char** argv) {
  try {
    if (argc > 1 && std::string(argv[1]) == "--console") return tavrel::RunConsoleMode(std::wcin, std::wcout);
    return static_cast<int>(
        tavrel::os::RunServiceDispatcher(tavrel::kTunnelServiceName, tavrel::TunnelServiceMain));
  } catch (const std::exception& e) {
    tavrel::TunnelLog(std::string("ERROR: tavrel_tunnel: ") + e.what());
    return 1;
  } catch (...) {
    return 1;
  }
}
