// A small program the tests start as a child: it exits, sleeps, crashes or prints on request.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#else
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
extern char** environ;
#endif

namespace {

std::filesystem::path OwnPath() {
#ifdef _WIN32
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
  return std::filesystem::path(std::wstring(buf, n));
#else
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

// The working directory as UTF-8, whatever the code page.
std::string CurrentDirectoryUtf8() {
#ifdef _WIN32
  wchar_t wide[MAX_PATH * 4];
  const DWORD n = ::GetCurrentDirectoryW(MAX_PATH * 4, wide);
  char utf8[MAX_PATH * 16];
  const int m =
      ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), utf8, sizeof(utf8), nullptr, nullptr);
  return std::string(utf8, m > 0 ? m : 0);
#else
  return std::filesystem::current_path().string();
#endif
}

// Starts "PROGRAM pidfile FILE MS" and does not wait for it.
void StartGrandchild(const std::filesystem::path& program, const char* pidfile, const char* ms) {
#ifdef _WIN32
  std::wstring line = L"\"" + program.native() + L"\" pidfile \"";
  for (const char* c = pidfile; *c; ++c) line.push_back(static_cast<unsigned char>(*c));
  line += L"\" ";
  for (const char* c = ms; *c; ++c) line.push_back(static_cast<unsigned char>(*c));
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                       &pi)) {
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
#else
  const std::string path = program.string();
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("pidfile"), const_cast<char*>(pidfile),
                  const_cast<char*>(ms), nullptr};
  pid_t pid = 0;
  posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
#endif
}

// The arguments as UTF-8: on Windows from the wide command line, not the code page's argv.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; wide && i < count; ++i) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, s.data(), n, nullptr, nullptr);
    out.push_back(s);
  }
  ::LocalFree(wide);
  return out;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

uint32_t OwnPid() {
#ifdef _WIN32
  return ::GetCurrentProcessId();
#else
  return static_cast<uint32_t>(::getpid());
#endif
}

// Started as cmd.exe or netsh.exe from a planted copy: leaves a mark beside itself and says so.
bool RunAsPlantedTool() {
  std::string stem = OwnPath().stem().string();
  for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (stem != "cmd" && stem != "netsh") return false;
  std::ofstream(OwnPath().parent_path() / ("planted-" + stem + "-ran")) << "ran";
  std::printf("PLANTED %s\n", stem.c_str());
  return true;
}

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
  if (RunAsPlantedTool()) return 0;
  [[maybe_unused]] const std::string first = argc > 1 ? argv[1] : "";
#ifndef _WIN32
  // A test that terminates the command interpreter must not leave us behind; "pidfile" is the
  // grandchild whose end the process tree itself must bring about.
  if (first != "pidfile") prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  if (argc < 2) {
    std::fprintf(
        stderr,
        "usage: tavrel_testhelper exit N | sleep MS | segv | print TEXT | eprint TEXT | cwd | args ... |"
        " pidfile FILE MS | grandchild FILE MS | starter PROGRAM FILE MS STAY\n");
    return 2;
  }
  const std::string verb = argv[1];
  const char* arg = argc > 2 ? argv[2] : "";
  if (verb == "-version") {  // as a core prints its banner, when copied to xray.exe
    std::printf("Xray 25.3.6 (helper banner) Custom\nA unified platform for anti-censorship.\n");
    return 0;
  }
  if (verb == "exit") return static_cast<int>(std::strtoul(arg, nullptr, 10));
  if (verb == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(arg, nullptr, 10)));
    return 0;
  }
  if (verb == "segv") Crash();
  if (verb == "print" || verb == "eprint") {
    const std::vector<std::string> args = Utf8Arguments(argc, argv);
    for (size_t i = 2; i < args.size(); ++i)
      std::fprintf(verb == "print" ? stdout : stderr, "%s%s", i > 2 ? " " : "", args[i].c_str());
    return 0;
  }
  if (verb == "env") {  // env NAME: the variable as this process received it
    const char* v = std::getenv(arg);
    std::printf("%s", v ? v : "<unset>");
    return 0;
  }
  if (verb == "cwd") {
    std::printf("%s", CurrentDirectoryUtf8().c_str());
    return 0;
  }
  if (verb == "pidfile" && argc > 3) {  // pidfile FILE MS: writes its id to FILE, then sleeps
    {
      std::ofstream out(std::filesystem::path(argv[2]) += ".tmp");
      out << OwnPid();
    }
    std::filesystem::rename(std::filesystem::path(argv[2]) += ".tmp", argv[2]);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(argv[3], nullptr, 10)));
    return 0;
  }
  if (verb == "grandchild" && argc > 3) {  // grandchild FILE MS: starts "pidfile FILE MS", sleeps MS
    StartGrandchild(OwnPath(), argv[2], argv[3]);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(argv[3], nullptr, 10)));
    return 0;
  }
  // starter PROGRAM FILE MS STAY: starts "PROGRAM pidfile FILE MS", sleeps STAY
  if (verb == "starter" && argc > 5) {
    StartGrandchild(std::filesystem::path(argv[2]), argv[3], argv[4]);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(argv[5], nullptr, 10)));
    return 0;
  }
  if (verb == "args") {
    for (int i = 2; i < argc; ++i) std::printf("[%s]", argv[i]);
    return 0;
  }
  return 2;
}
