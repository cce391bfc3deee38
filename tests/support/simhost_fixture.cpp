/*
 * Gives each test a fresh typical simulated machine, written to the default store after the base
 * setup, plus helpers that read, change and describe it. Change wraps Store().Update and fails the
 * test when the update fails.
 */
#include "tests/support/simhost_fixture.h"

#include <sstream>

namespace tavrel::test {

void SimhostTest::SetUp() {
  MachineTest::SetUp();
  ResetMachine();
}

void SimhostTest::ResetMachine(const simhost::TypicalOptions& options) const {
  simhost::Machine m = simhost::TypicalMachine(options);
  m.dns_unreachable = true;  // names resolve from the simulated hosts file only
  ASSERT_TRUE(Store().Write(m));
  std::error_code ec;
  // A missing history file is not an error; the error code absorbs it.
  std::filesystem::remove(Store().Dir() / "cmd-history.log", ec);
  ClearLog();
}

std::vector<std::string> SimhostTest::CommandHistory() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileBytes(Store().Dir() / "cmd-history.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

uint32_t SimhostTest::AddTunnelAdapter(const std::string& name, bool with_address) const {
  uint32_t index = 0;
  Change([&](simhost::Machine& m) {
    simhost::Adapter a;
    a.friendly_name = name;
    a.description = "Tavrel Tunnel";
    a.type = simhost::kIfTypePropVirtual;
    a.up = true;
    if (with_address) a.ipv4 = {"10.0.85.2/24"};
    // The machine's AddAdapter assigns the index; it stays 0 if the update fails.
    index = m.AddAdapter(a).if_index;
  });
  return index;
}

void SimhostTest::WriteHostsFile(const std::string& content) const {
  // The hosts file goes at the Windows path below the store's directory, creating any missing
  // folders.
  const auto dir = Store().Dir() / "Windows/System32/drivers/etc";
  std::filesystem::create_directories(dir);
  WriteFileBytes(dir / "hosts", content);
}

void SimhostTest::Change(const std::function<void(simhost::Machine&)>& f) const {
  ASSERT_TRUE(Store().Update([&](simhost::Machine& m) {
    f(m);
    // Always reports the change as made, so Update writes the machine back.
    return true;
  }));
}

}  // namespace tavrel::test
