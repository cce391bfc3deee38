/*
 * Tests of the Regex wrapper's search, iteration and replacement. They check capture groups and
 * positions, searching from an offset with case ignored, anchors that match only at the text's
 * ends, visiting matches in order with an early stop, and ECMAScript-style replacement. They also
 * check that catastrophic backtracking is reported as an error and that a 16 MiB input does not
 * overflow the stack.
 */
#include "engine/text/regex.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(Regex, SearchReportsGroupsAndPositions) {
  static const Regex re(R"re("port"\s*:\s*(\d+))re");
  const std::string text = R"({"tag":"socks","port": 10808})";
  RegexMatch m;
  ASSERT_TRUE(re.Search(text, &m));
  EXPECT_EQ(m.Str(1), "10808");
  EXPECT_EQ(m.Position(0), text.find("\"port\""));
  EXPECT_FALSE(re.Search(R"({"port":"x"})"));
}

TEST(Regex, SearchFromOffsetAndIgnoreCase) {
  static const Regex re("tavrelmeta", true);
  const std::string text = "TavrelMeta ... tavrelMETA";
  RegexMatch m;
  // Starting at offset 1 skips the match at 0, so the second occurrence is found despite its
  // different letter case.
  ASSERT_TRUE(re.Search(text, &m, nullptr, 1));
  EXPECT_EQ(m.Position(), text.rfind("tavrel"));
}

TEST(Regex, AnchorsMatchTheWholeTextOnly) {
  static const Regex re(R"(^\d+$)");
  EXPECT_TRUE(re.Search("123"));
  // ^ and $ do not match at line breaks, only at the ends of the whole text.
  EXPECT_FALSE(re.Search("123\nabc"));
  EXPECT_FALSE(re.Search("abc\n123"));
}

TEST(Regex, ForEachMatchVisitsInOrderAndStops) {
  static const Regex re(R"(\d+)");
  std::vector<std::string> seen;
  // The callback returns false on the third match (size 3), so "4444" is never visited, and
  // ForEachMatch still returns true.
  EXPECT_TRUE(re.ForEachMatch("a1 b22 c333 d4444", [&](const RegexMatch& m) {
    seen.push_back(m.Str());
    return seen.size() < 3;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "22", "333"}));
}

TEST(Regex, ReplaceAllUsesEcmaScriptFormat) {
  static const Regex re(R"((\w+)@(\w+))");
  EXPECT_EQ(re.ReplaceAll("a@b, c@d", "$2:$1"), "b:a, d:c");
}

// Nested quantifiers over 1000 'a' with no 'd' make the search blow up. Search returns false with
// a message, and ReplaceAll returns the text unchanged with a message.
TEST(Regex, PathologicalInputIsAnErrorNotACrash) {
  static const Regex re("(a*)*(b|c)*d");
  const std::string text(1000, 'a');
  std::string error;
  EXPECT_FALSE(re.Search(text, nullptr, &error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_EQ(re.ReplaceAll(text, "x", &error), text);
  EXPECT_FALSE(error.empty());
}

TEST(Regex, LargeInputDoesNotExhaustTheStack) {
  static const Regex re(R"re("address"\s*:\s*"([^"]+)")re");
  std::string text(16 * 1024 * 1024, ' ');
  // The 25-character literal is written 40 bytes before the end, so the match sits after almost 16
  // MiB of spaces.
  text.replace(text.size() - 40, 25, R"("address": "example.org")");
  RegexMatch m;
  ASSERT_TRUE(re.Search(text, &m));
  EXPECT_EQ(m.Str(1), "example.org");
}

}  // namespace
}  // namespace tavrel
