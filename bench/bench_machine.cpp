/*
 * Builds and tears down a throwaway simulated machine for benchmarks. It makes a per-process
 * temporary folder, points the simulator store into it and fills it with a typical machine. It
 * copies the fake core into app/xray and makes app the working folder.
 */
#include "bench/bench_machine.h"

#include <unistd.h>

#include <system_error>

#include "os/linux/simhost/store.h"
#include "os/linux/simhost/typical_machine.h"
#include "os/paths.h"

namespace tavrel::bench {

namespace fs = std::filesystem;

fs::path PrepareBenchMachine(const std::string& name) {
  const fs::path root = fs::temp_directory_path() / ("tavrel-" + name + "-" + std::to_string(::getpid()));
  fs::create_directories(root / "app" / "xray");
  os::SetEnv("TAVREL_SIMHOST", (root / "simhost").string());
  os::SetEnv("TMPDIR", root.string());
  simhost::Store::Default().Write(simhost::TypicalMachine());
  fs::copy_file(fs::path(TAVREL_FAKES_DIR) / "xray.exe", root / "app" / "xray" / "xray.exe");
  fs::current_path(root / "app");
  return root;
}

void RemoveBenchMachine(const fs::path& root) {
  std::error_code ec;
  fs::current_path(root.parent_path(), ec);
  fs::remove_all(root, ec);
}

}  // namespace tavrel::bench
