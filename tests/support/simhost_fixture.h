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
  // A fresh typical machine of this kind, an empty command history and tunnel log.
  void ResetMachine(const simhost::TypicalOptions& options = {}) const;
  // Every command line that reached the cmd.exe stand-in, in order.
  std::vector<std::string> CommandHistory() const;
  void WriteHostsFile(const std::string& content) const;
  // A WinTUN adapter that is up, as tun2socks leaves it; its interface index.
  uint32_t AddTunnelAdapter(const std::string& name = "Tavrel", bool with_address = false) const;
  // The machine as tavrel-simhost show lists it.
  std::string Describe() const { return simhost::Describe(Machine()); }
};

}  // namespace tavrel::test
