/*
 * Checks that os::ParseIpv4 accepts only well-formed dotted quads and round-trips through
 * FormatIpv4, and that ResolveIpv4 returns a numeric host as its one address.
 */
#include "os/ip_helper.h"

#include <gtest/gtest.h>

#include "tests/support/test_machine.h"

namespace tavrel {
namespace {

TEST(Ipv4Text, ConvertsDottedQuadsOnly) {
  const auto a = os::ParseIpv4("192.168.1.20");
  ASSERT_TRUE(a);
  EXPECT_EQ(os::FormatIpv4(*a), "192.168.1.20");
  // Reads the value's bytes in memory order, independent of the host's integer byte order.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&*a);
  EXPECT_EQ(bytes[0], 192);  // network byte order, as Windows keeps addresses
  // These fail on an octet over 255, a missing octet, letters, a trailing space, empty text and
  // trailing junk.
  for (const char* bad : {"1.2.3.256", "1.2.3", "a.b.c.d", "1.2.3.4 ", "", "1.2.3.4&x"})
    EXPECT_FALSE(os::ParseIpv4(bad)) << bad;
}

class ResolveTest : public test::MachineTest {};

TEST_F(ResolveTest, NumericHostsResolveToThemselves) {
  std::vector<uint32_t> found;
  // Requires a zero return together with exactly one address.
  ASSERT_EQ(os::ResolveIpv4("127.0.0.1", &found), 0u);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(os::FormatIpv4(found[0]), "127.0.0.1");
}

}  // namespace
}  // namespace tavrel
