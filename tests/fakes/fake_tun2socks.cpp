// A stand-in for tun2socks.exe: attaches to the simulated WinTUN adapter named on its command line
// (creating it when missing), keeps it up while it runs and logs like the real one. Switches:
// FAKE_TUN2SOCKS_EXIT_AFTER_MS, FAKE_TUN2SOCKS_NO_ATTACH.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "os/linux/simhost/store.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
  g_stop = true;
}

void SetAttached(const std::string& name, bool up) {
  tavrel::simhost::Store::Default().Update([&](tavrel::simhost::Machine& m) {
    tavrel::simhost::Adapter* a = m.FindAdapter(name);
    if (!a && up) {
      tavrel::simhost::Adapter created;
      created.friendly_name = name;
      created.description = "tun2socks WinTUN";
      created.type = tavrel::simhost::kIfTypePropVirtual;
      created.wintun_guid = "00000000-0000-4000-8000-" + std::to_string(100000000000 + ::getpid());
      created.instance_id = "SWD\\Wintun\\{" + created.wintun_guid + "}";
      m.devices.push_back({name, created.description, created.instance_id, true, 0});
      a = &m.AddAdapter(created);
    }
    if (!a) return false;
    a->up = up;
    a->owner_pid = up ? ::getpid() : 0;
    return true;
  });
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> a(argv + 1, argv + argc);
    std::string device, proxy;
    for (size_t i = 0; i + 1 < a.size(); ++i) {
      if (a[i] == "-device") device = a[i + 1];
      if (a[i] == "-proxy") proxy = a[i + 1];
    }
    if (device.rfind("tun://", 0) != 0 || proxy.rfind("socks5://", 0) != 0) {
      std::cerr << "tun2socks: usage: -device tun://NAME -proxy socks5://HOST:PORT\r\n";
      return 2;
    }
    const std::string name = device.substr(6);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    const bool attach = std::getenv("FAKE_TUN2SOCKS_NO_ATTACH") == nullptr;
    if (attach) SetAttached(name, true);
    std::cout << "[INFO] [STACK] " << device << " <-> " << proxy << "\r\n" << std::flush;
    std::cerr << "[INFO] tun2socks started (fake)\r\n" << std::flush;
    const char* exit_after = std::getenv("FAKE_TUN2SOCKS_EXIT_AFTER_MS");
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(exit_after ? std::stoul(exit_after) : 1ul << 40);
    while (!g_stop && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (attach) SetAttached(name, false);
    std::cout << "[INFO] tun2socks stopped\r\n" << std::flush;
    return exit_after ? 1 : 0;
  } catch (const std::exception& e) {
    std::cerr << "tun2socks: " << e.what() << "\r\n";
    return 1;
  }
}
