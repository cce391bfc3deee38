#include "tests/support/simhost_fixture.h"

namespace tavrel::test {

void SimhostTest::SetUp() {
  MachineTest::SetUp();
  ASSERT_TRUE(Store().Write(simhost::TypicalMachine()));
}

void SimhostTest::Change(const std::function<void(simhost::Machine&)>& f) const {
  ASSERT_TRUE(Store().Update([&](simhost::Machine& m) {
    f(m);
    return true;
  }));
}

}  // namespace tavrel::test
