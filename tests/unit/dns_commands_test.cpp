// The netsh command lines of DNS leak protection, and which adapter names may go into them.
#include <gtest/gtest.h>

#include "engine/protection/dns_commands.h"

namespace tavrel {
namespace {

// Each row pairs an adapter name with whether IsCmdSafeAdapterName accepts it. Quotes, %, !, ^, &,
// |, <, >, line breaks and an embedded NUL are refused. Spaces, apostrophes, $, ; and parentheses
// go through.
TEST(DnsCommands, NamesThatCmdWouldReadAsSyntaxAreRefused) {
  struct Row {
    std::string name;
    bool safe;
  } rows[] = {
      {"Ethernet", true},
      {"Ethernet 2", true},
      {"B\xC3\xBCro LAN (5 GHz) - \xD0\xA1\xD0\xB5\xD1\x82\xD1\x8C", true},  // non-ASCII goes through as it is
      {"Wi-Fi's $HOME; (x)", true},
      {"LAN\" & calc & \"", false},
      {"LAN %PATH%", false},
      {"LAN!x!", false},
      {"LAN ^& x", false},
      {"LAN | x", false},
      {"LAN < x", false},
      {"LAN > x", false},
      {"LAN\r\nipconfig", false},
      {"LAN\nx", false},
      {std::string("LAN\0x", 5), false},
  };
  for (const auto& row : rows) EXPECT_EQ(IsCmdSafeAdapterName(row.name), row.safe) << row.name;
}

TEST(DnsCommands, CommandTexts) {
  // The name is always wrapped in double quotes, which is why a quote inside a name must be
  // refused. Of these texts, static and add carry validate=no, and add takes the server's position
  // as index=.
  EXPECT_EQ(DeleteDnsCommand("ipv6", "Ethernet 2"), "netsh interface ipv6 delete dns name=\"Ethernet 2\" all");
  EXPECT_EQ(SetStaticDnsCommand("Tavrel", "9.9.9.9"),
            "netsh interface ipv4 set dns name=\"Tavrel\" static 9.9.9.9 primary validate=no");
  EXPECT_EQ(AddDnsCommand("Tavrel", "149.112.112.112", 2),
            "netsh interface ipv4 add dns name=\"Tavrel\" 149.112.112.112 index=2 validate=no");
  EXPECT_EQ(SetDhcpDnsCommand("ipv4", "Ethernet"), "netsh interface ipv4 set dns name=\"Ethernet\" dhcp");
}

}  // namespace
}  // namespace tavrel
