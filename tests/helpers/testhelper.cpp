// A small program the tests start as a child: it exits, sleeps, crashes or prints on request.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/prctl.h>
#include <sys/resource.h>
#include <csignal>
#endif

namespace {

[[noreturn]] void Crash() {
#ifdef _WIN32
  ::ExitProcess(0xC0000005u);  // what an access violation ends with, without the crash dialog
#else
  struct rlimit none {};
  setrlimit(RLIMIT_CORE, &none);
  std::signal(SIGSEGV, SIG_DFL);
  std::raise(SIGSEGV);
  std::_Exit(99);
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  // A test that terminates the command interpreter must not leave us behind.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  if (argc < 2) {
    std::fprintf(stderr, "usage: tavrel_testhelper exit N | sleep MS | segv | print TEXT | eprint TEXT\n");
    return 2;
  }
  const std::string verb = argv[1];
  const char* arg = argc > 2 ? argv[2] : "";
  if (verb == "exit") return static_cast<int>(std::strtoul(arg, nullptr, 10));
  if (verb == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(arg, nullptr, 10)));
    return 0;
  }
  if (verb == "segv") Crash();
  if (verb == "print" || verb == "eprint") {
    for (int i = 2; i < argc; ++i)
      std::fprintf(verb == "print" ? stdout : stderr, "%s%s", i > 2 ? " " : "", argv[i]);
    return 0;
  }
  if (verb == "cwd") {
    std::printf("%s", std::filesystem::current_path().string().c_str());
    return 0;
  }
  if (verb == "args") {
    for (int i = 2; i < argc; ++i) std::printf("[%s]", argv[i]);
    return 0;
  }
  return 2;
}
