/*
 * Answers path and environment queries for the Linux build, placing Windows folders under the
 * simulated machine's directory. Environment changes are kept in a process-local overlay guarded
 * by a mutex. GetEnv looks in the overlay before the real environment. ChildEnvironment merges the
 * real environment with the overlay to build the list passed to spawned children. SimhostDirectory
 * and ToolsDirectory read their overrides through GetEnv, so a SetEnv made in this process also
 * moves them.
 */
#include "os/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "os/linux/simhost/folders.h"

extern char** environ;

namespace tavrel::os {

namespace fs = std::filesystem;

fs::path ModuleFilePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  // Returns an empty path on failure rather than throwing, so callers must check for empty.
  return ec ? fs::path() : p;
}

fs::path CurrentDirectory() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? fs::path() : p;
}

fs::path TempDirectory() {
  const auto tmp = GetEnv("TMPDIR");
  // An empty TMPDIR counts as unset and falls back to /tmp.
  return fs::path(tmp && !tmp->empty() ? *tmp : "/tmp");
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

namespace {

// Changing the real environment while another thread reads it (localtime does) is undefined, so
// our changes live here and reach children through ChildEnvironment. An empty value: unset.
std::mutex g_env_mutex;
std::map<std::string, std::optional<std::string>>& EnvChanges() {
  // Allocated and never freed, so it stays usable during static destruction.
  static auto* changes = new std::map<std::string, std::optional<std::string>>();
  return *changes;
}

// A name containing '=' or NUL could not be written as one NAME=VALUE entry, and an empty name has
// no entry at all.
bool ValidName(const std::string& name) {
  return !name.empty() && name.find('=') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::optional<std::string> GetEnv(const std::string& name) {
  {
    std::lock_guard lock(g_env_mutex);
    auto& changes = EnvChanges();
    // A recorded unset returns nullopt here without falling through to getenv, so an unset hides
    // the real variable.
    if (auto it = changes.find(name); it != changes.end()) return it->second;
  }
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool SetEnv(const std::string& name, const std::string& value) {
  if (!ValidName(name) || value.find('\0') != std::string::npos) return false;
  std::lock_guard lock(g_env_mutex);
  // Records the value only in the overlay. getenv and the real environment never change.
  EnvChanges()[name] = value;
  return true;
}

bool UnsetEnv(const std::string& name) {
  if (!ValidName(name)) return false;
  std::lock_guard lock(g_env_mutex);
  EnvChanges()[name] = std::nullopt;
  return true;
}

namespace linux_host {

std::vector<std::string> ChildEnvironment() {
  std::map<std::string, std::string> merged;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const size_t eq = entry.find('=');
    // Entries lacking '=' are dropped. The map sorts the output by name and keeps one value per
    // name.
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  std::lock_guard lock(g_env_mutex);
  // The overlay wins: a set value replaces the real one, and an unset removes it.
  for (const auto& [name, value] : EnvChanges()) {
    if (value)
      merged[name] = *value;
    else
      merged.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

}  // namespace linux_host

namespace linux_host {

fs::path SimhostDirectory() {
  // An empty override counts as unset. The default sits under the temporary directory, so TMPDIR
  // moves it too.
  if (auto v = GetEnv("TAVREL_SIMHOST"); v && !v->empty()) return fs::path(*v);
  return TempDirectory() / "tavrel-simhost";
}

fs::path ToolsDirectory() {
  if (auto v = GetEnv("TAVREL_TOOLS_DIR"); v && !v->empty()) return fs::path(*v);
  return ModuleFilePath().parent_path() / "tools";
}

}  // namespace linux_host
}  // namespace tavrel::os
