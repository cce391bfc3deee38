// User Account Control on the simulated machine: the machine says whether the user's processes run
// elevated and whether the prompt is approved; a program started through an approved prompt runs
// elevated, and so do the programs it starts.
#include "os/elevation.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "os/linux/command_line.h"
#include "os/linux/simhost/folders.h"
#include "os/linux/simhost/store.h"
#include "os/paths.h"

namespace tavrel::os {

namespace {

constexpr char kElevatedEnv[] = "TAVREL_SIM_ELEVATED";

// Starts argv detached (its own session, reaped by init), output to log; false when it cannot.
bool SpawnElevated(std::vector<std::string> argv, const std::filesystem::path& log) {
  std::vector<std::string> env_text;
  for (auto& e : linux_host::ChildEnvironment())
    if (e.rfind(std::string(kElevatedEnv) + "=", 0) != 0) env_text.push_back(std::move(e));
  env_text.push_back(std::string(kElevatedEnv) + "=1");
  std::vector<char*> envp, args;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string log_path = log.string();
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::setsid();
    if (::fork() == 0) {
      const int null_in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (null_in >= 0) ::dup2(null_in, 0);
      if (out >= 0) ::dup2(out, 1), ::dup2(out, 2);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool QueryTokenElevation(bool* elevated) {
  if (GetEnv(kElevatedEnv).value_or("") == "1") {
    *elevated = true;
    return true;
  }
  *elevated = simhost::Store::Default().Read().user_elevated;
  return true;
}

uint32_t ShellExecuteRunAs(const std::filesystem::path& file, const std::string& parameters) {
  const simhost::Store store = simhost::Store::Default();
  const std::string command_line = "\"" + file.string() + "\" " + parameters;
  bool approved = false;
  store.Update([&](simhost::Machine& m) {
    approved = m.uac_approves;
    if (approved) m.elevated_starts.push_back(command_line);
    return approved;
  });
  if (!approved) return kErrorCancelled;
  std::vector<std::string> argv = {file.string()};
  for (auto& a : linux_host::SplitWindowsCommandLine(parameters)) argv.push_back(std::move(a));
  return SpawnElevated(std::move(argv), store.Dir() / "elevated.log") ? 0 : 2;
}

}  // namespace tavrel::os
