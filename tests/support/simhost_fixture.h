#pragma once

#include <functional>
#include <string>
#include <vector>

#include "os/linux/simhost/store.h"
#include "os/linux/simhost/typical_machine.h"
#include "tests/support/test_machine.h"

namespace tavrel::test {

// A typical simulated machine per test; its DNS servers do not answer, so only the machine's
// hosts file resolves names.
class SimhostTest : public MachineTest {
 protected:
  void SetUp() override;

  simhost::Store Store() const { return simhost::Store::Default(); }
  simhost::Machine Machine() const { return Store().Read(); }
  void Change(const std::function<void(simhost::Machine&)>& f) const;
  // Every command line that reached the cmd.exe stand-in, in order.
  std::vector<std::string> CommandHistory() const;
  void WriteHostsFile(const std::string& content) const;
};

}  // namespace tavrel::test
