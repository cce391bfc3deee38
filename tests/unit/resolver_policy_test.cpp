// The two resolver switches are set for the tunnel and put back as they were.
#include <gtest/gtest.h>

#include <optional>

#include "engine/protection/resolver_policy.h"
#include "os/text_encoding.h"
#include "tests/support/simhost_fixture.h"

namespace tavrel {
namespace {

using test::SimhostTest;

// A DNS client policy value lives here, in the policy key.
const std::string kPolicyKey = R"(HKLM\SOFTWARE\Policies\Microsoft\Windows NT\DNSClient)";
// The parallel value lives here, in the Dnscache service parameters.
const std::string kParametersKey = R"(HKLM\SYSTEM\CurrentControlSet\Services\Dnscache\Parameters)";

class ResolverPolicyTest : public SimhostTest {
 protected:
  void TearDown() override {
    RestoreSmartResolution();  // the record is process-wide
    SimhostTest::TearDown();
  }

  // The value as a DWORD, empty when absent.
  std::optional<uint32_t> Value(const std::string& key, const wchar_t* name) const {
    // The whole machine is copied, and its key is looked up in that copy.
    simhost::Machine m = Machine();
    const simhost::RegistryKey* k = m.FindKey(key);
    if (!k || !k->values.count(os::WideToUtf8(name))) return std::nullopt;
    return k->values.at(os::WideToUtf8(name)).dword;
  }
  // nullopt writes nothing, so the value stays absent only because each case starts from
  // ResetMachine.
  void Set(const std::string& key, const wchar_t* name, std::optional<uint32_t> value) const {
    Change([&](simhost::Machine& m) {
      if (value) m.EnsureKey(key).values[os::WideToUtf8(name)] = simhost::RegistryValue{4, "", *value};
    });
  }
};

// All nine combinations of the earlier values 0, absent and 5 are tried. Both values are 1 while
// disabled, and afterwards each is back exactly as it was, with an absent value still absent.
TEST_F(ResolverPolicyTest, ValuesAreOneDuringTheTunnelAndAsBeforeAfterwards) {
  const std::optional<uint32_t> befores[] = {0u, std::nullopt, 5u};
  for (const auto& smart : befores)
    for (const auto& parallel : befores) {
      ResetMachine();
      Set(kPolicyKey, kSmartNameValue, smart);
      Set(kParametersKey, kParallelValue, parallel);
      DisableSmartResolution();
      EXPECT_EQ(Value(kPolicyKey, kSmartNameValue), 1u);
      EXPECT_EQ(Value(kParametersKey, kParallelValue), 1u);
      RestoreSmartResolution();
      EXPECT_EQ(Value(kPolicyKey, kSmartNameValue), smart);
      EXPECT_EQ(Value(kParametersKey, kParallelValue), parallel);
      EXPECT_EQ(LogText(),
                "dns-guard: SMHNR / parallel DNS disabled for tunnel session\n"
                "dns-guard: SMHNR policy restored\n");
      EXPECT_FALSE(ResolverPolicy().applied);
    }
}

// A string value (type 1, not DWORD 4) is not recorded as a value that was there before, so
// restoring deletes it instead of writing it back.
TEST_F(ResolverPolicyTest, AValueOfAnotherTypeIsReplacedAndThenDeleted) {
  Change([](simhost::Machine& m) {
    m.EnsureKey(kPolicyKey).values["DisableSmartNameResolution"] = simhost::RegistryValue{1, "yes", 0};
  });
  DisableSmartResolution();
  EXPECT_FALSE(ResolverPolicy().had_smart_name_value);
  RestoreSmartResolution();
  EXPECT_EQ(Value(kPolicyKey, kSmartNameValue), std::nullopt);
}

// Restoring without an earlier disable changes nothing on the machine and logs nothing.
TEST_F(ResolverPolicyTest, RestoreWithoutDisableWritesAndLogsNothing) {
  Set(kPolicyKey, kSmartNameValue, 1u);
  const std::string before = Describe();
  RestoreSmartResolution();
  EXPECT_EQ(Describe(), before);
  EXPECT_EQ(LogText(), "");
}

}  // namespace
}  // namespace tavrel
