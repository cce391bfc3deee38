/*
 * Checks that EmbedBlockedAppsMeta turns the blocked_apps list from the plugin arguments into a
 * __tavrel_blocked_apps member placed first in the config object, and that ExtractConfigMetadata
 * reads that member back and strips it, restoring the original text.
 */
#include "plugin/blocked_apps.h"

#include <gtest/gtest.h>

#include "engine/config/config_metadata.h"
#include "tests/support/json_check.h"

namespace tavrel {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

EncodableMap Args(EncodableList apps) {
  return EncodableMap{{EncodableValue("blocked_apps"), EncodableValue(apps)}};
}

TEST(BasenameExe, LastComponentOnly) {
  // Backslash and slash both separate components; a trailing separator leaves an empty name.
  EXPECT_EQ(BasenameExe(R"(C:\Apps\Game.EXE)"), "Game.EXE");
  EXPECT_EQ(BasenameExe("D:/x/Tool.exe"), "Tool.exe");
  EXPECT_EQ(BasenameExe(R"(C:\dir\)"), "");
  EXPECT_EQ(BasenameExe("plain"), "plain");
}

TEST(EmbedBlockedAppsMeta, WritesTheMemberFirstAndTheReaderGetsItBack) {
  const std::string config = "{\n  \"log\": {}\n}";
  const EncodableMap args =
      Args({EncodableValue(R"(C:\Apps\Game.exe)"), EncodableValue(""), EncodableValue(7),
            EncodableValue(EncodableMap{}), EncodableValue("D:/x/Tool.exe"), EncodableValue("a.exe"),
            EncodableValue(R"(x\a.exe)")});
  // The 7 and the map are dropped as non-strings, and the empty string and nothing-after-separator
  // names are dropped as empty; duplicates stay, so x\a.exe cut to its last part gives a second
  // "a.exe".
  const std::string out = EmbedBlockedAppsMeta(config, &args);
  EXPECT_EQ(out,
            "{\"__tavrel_blocked_apps\":[\"Game.exe\",\"Tool.exe\",\"a.exe\",\"a.exe\"],\n  \"log\": {}\n}");
  ASSERT_TRUE(test::IsValidJson(out));

  std::string round_trip = out;
  EXPECT_EQ(ExtractConfigMetadata(round_trip).blocked_apps,
            (std::vector<std::string>{"Game.exe", "Tool.exe", "a.exe", "a.exe"}));
  // Extraction removes the member again and restores the config byte for byte.
  EXPECT_EQ(round_trip, config);
}

TEST(EmbedBlockedAppsMeta, EscapesQuoteAndBackslashInNames) {
  const EncodableMap args = Args({EncodableValue(R"(C:\x\we"ird.exe)")});
  // A leading comment line is kept, the member goes right after the first brace, and the quote in
  // the name is escaped.
  EXPECT_EQ(EmbedBlockedAppsMeta("// note\n{}", &args),
            "// note\n{\"__tavrel_blocked_apps\":[\"we\\\"ird.exe\"]}");
}

TEST(EmbedBlockedAppsMeta, NothingToWriteReturnsConfigUnchanged) {
  const std::string config = R"({"log": {}})";
  const EncodableMap no_key{{EncodableValue("other"), EncodableValue(1)}};
  const EncodableMap not_list{{EncodableValue("blocked_apps"), EncodableValue("a.exe")}};
  const EncodableMap empties = Args({EncodableValue(""), EncodableValue(R"(C:\dir\)")});
  const EncodableMap ok = Args({EncodableValue("a.exe")});
  // Null arguments, a missing key, a value that is not a list, or a list whose names all come out
  // empty give the config back unchanged.
  for (const EncodableMap* a : {static_cast<const EncodableMap*>(nullptr), &no_key, &not_list, &empties})
    EXPECT_EQ(EmbedBlockedAppsMeta(config, a), config);
  // Text with no object to open, empty or a JSON array, is also returned untouched.
  EXPECT_EQ(EmbedBlockedAppsMeta("", &ok), "");
  EXPECT_EQ(EmbedBlockedAppsMeta("[1]", &ok), "[1]");
}

}  // namespace
}  // namespace tavrel
