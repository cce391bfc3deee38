#include <exception>
#include <iostream>
#include <string>

#include "engine/tunnel_log.h"

int main(int argc, char** argv) {
  try {
    const bool console = argc > 1 && std::string(argv[1]) == "--console";
    tavrel::TunnelLog(console ? "tavrel_tunnel: console mode" : "tavrel_tunnel: service mode");
    std::cerr << "tavrel_tunnel: the pipe server is not built yet" << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tavrel_tunnel: " << e.what() << std::endl;
    return 1;
  } catch (...) {
    return 1;
  }
}
