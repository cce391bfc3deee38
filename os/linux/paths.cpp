#include "os/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "os/linux/simhost/folders.h"

namespace tavrel::os {

namespace fs = std::filesystem;

fs::path ModuleFilePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

fs::path CurrentDirectory() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? fs::path() : p;
}

fs::path TempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp && *tmp ? tmp : "/tmp");
}

fs::path SystemDirectory() {
  return linux_host::SimhostDirectory() / "Windows" / "System32";
}

fs::path ProgramDataDirectory() {
  fs::path p = linux_host::SimhostDirectory() / "ProgramData";
  std::error_code ec;
  fs::create_directories(p, ec);  // always present on a real machine
  return p;
}

std::optional<std::string> GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool SetEnv(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool UnsetEnv(const std::string& name) {
  return ::unsetenv(name.c_str()) == 0;
}

namespace linux_host {

fs::path SimhostDirectory() {
  if (auto v = GetEnv("TAVREL_SIMHOST"); v && !v->empty()) return fs::path(*v);
  return TempDirectory() / "tavrel-simhost";
}

fs::path ToolsDirectory() {
  if (auto v = GetEnv("TAVREL_TOOLS_DIR"); v && !v->empty()) return fs::path(*v);
  return ModuleFilePath().parent_path() / "tools";
}

}  // namespace linux_host
}  // namespace tavrel::os
