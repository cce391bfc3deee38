#pragma once

#include <functional>

#include "os/linux/simhost/store.h"
#include "os/linux/simhost/typical_machine.h"
#include "tests/support/test_machine.h"

namespace tavrel::test {

// A typical simulated machine per test.
class SimhostTest : public MachineTest {
 protected:
  void SetUp() override;

  simhost::Store Store() const { return simhost::Store::Default(); }
  simhost::Machine Machine() const { return Store().Read(); }
  void Change(const std::function<void(simhost::Machine&)>& f) const;
};

}  // namespace tavrel::test
