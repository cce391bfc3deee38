#include "tests/support/simhost_fixture.h"

#include <sstream>

namespace tavrel::test {

void SimhostTest::SetUp() {
  MachineTest::SetUp();
  simhost::Machine m = simhost::TypicalMachine();
  m.dns_unreachable = true;  // names resolve from the simulated hosts file only
  ASSERT_TRUE(Store().Write(m));
}

std::vector<std::string> SimhostTest::CommandHistory() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileBytes(Store().Dir() / "cmd-history.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void SimhostTest::WriteHostsFile(const std::string& content) const {
  const auto dir = Store().Dir() / "Windows/System32/drivers/etc";
  std::filesystem::create_directories(dir);
  WriteFileBytes(dir / "hosts", content);
}

void SimhostTest::Change(const std::function<void(simhost::Machine&)>& f) const {
  ASSERT_TRUE(Store().Update([&](simhost::Machine& m) {
    f(m);
    return true;
  }));
}

}  // namespace tavrel::test
