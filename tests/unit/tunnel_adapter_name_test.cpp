/*
 * Checks the pure rules for naming the tunnel adapter. IsTunnelAdapterName accepts the plain name,
 * or the plain name followed by one space and decimal digits, with case significant.
 * ChooseTunnelAdapter returns the position of the chosen name in a list, or nullopt when no name
 * qualifies.
 */
#include "engine/protection/tunnel_adapter_name.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(IsTunnelAdapterName, ExactOrBlankAndDigits) {
  struct Row {
    const char* name;
    bool expected;
  } rows[] = {
      {"Tavrel", true},   {"Tavrel 2", true},        {"Tavrel 10", true},  {"Tavrel 99999999999", true},
      {"Tavrel2", false}, {"Tavrel ", false},        {"Tavrel  2", false}, {"Tavrel 2a", false},
      {"tavrel", false},  {"Tavrel Network", false}, {" Tavrel", false},   {"", false},
  };
  // The rows show that "digits" means one or more digits with nothing after them, and that the
  // name test never checks the size of the number.
  for (const auto& r : rows) EXPECT_EQ(IsTunnelAdapterName(r.name), r.expected) << r.name;
}

TEST(ChooseTunnelAdapter, ExactWinsElseSmallestNumber) {
  using Names = std::vector<std::string>;
  // With no plain name in the list, the smallest number wins: "Tavrel 2" at position 2 beats
  // "Tavrel 4", and the non-matching "Ethernet" is skipped.
  EXPECT_EQ(ChooseTunnelAdapter(Names{"Tavrel 4", "Ethernet", "Tavrel 2"}), 2u);
  EXPECT_EQ(ChooseTunnelAdapter(Names{"Tavrel 2", "Tavrel"}), 1u);
  EXPECT_EQ(ChooseTunnelAdapter(Names{"Tavrel Network", "Tavrel2", "Wi-Fi"}), std::nullopt);
  // A number beyond an int is ignored.
  EXPECT_EQ(ChooseTunnelAdapter(Names{"Tavrel 99999999999", "Tavrel 7"}), 1u);
  // A name whose number does not fit an int is dropped from the choice, although
  // IsTunnelAdapterName still accepts it, so a list holding only that name yields nullopt.
  EXPECT_EQ(ChooseTunnelAdapter(Names{"Tavrel 99999999999"}), std::nullopt);
  // Several plain names: the name lookup takes the first, the interface-index lookup the last.
  EXPECT_EQ(ChooseTunnelAdapter(Names{"Tavrel", "Tavrel 2", "Tavrel"}), 0u);
  EXPECT_EQ(ChooseTunnelAdapter(Names{"Tavrel", "Tavrel 2", "Tavrel"}, ExactNamePick::kLast), 2u);
  // kLast only changes which plain name wins; without a plain name the smallest number still
  // decides, here "Tavrel 2" at position 1.
  EXPECT_EQ(ChooseTunnelAdapter(Names{"Tavrel 3", "Tavrel 2"}, ExactNamePick::kLast), 1u);
}

}  // namespace
}  // namespace tavrel
