/*
 * Tests DropCoreLogFiles. It blanks the access and error file paths inside the top-level log
 * object of a configuration, in place, and returns how many values it blanked. A configuration
 * that was valid JSON stays valid.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/config/core_log_files.h"

namespace tavrel {
namespace {

// Keys match in any case, and duplicates are each blanked, which gives 3 in the third case. An
// escaped key counts too. Log objects below the top level, values that are not strings, and values
// already "none" or empty are not changed. Comments are allowed. Empty text and an unterminated
// string leave the text unchanged and return 0.
TEST(CoreLogFiles, EmptiesEveryPathTheCoreWouldWriteAndNothingElse) {
  struct Case {
    std::string config, want;
    int dropped;
  };
  const std::vector<Case> cases = {
      {R"({"log": {"access": "C:\\Windows\\a.log", "error": "/tmp/e", "loglevel": "warning"}, "x": 1})",
       R"({"log": {"access": "", "error": "", "loglevel": "warning"}, "x": 1})", 2},
      {R"({"log": {"access": "none", "error": ""}})", R"({"log": {"access": "none", "error": ""}})", 0},
      // The core matches keys without regard to case and takes the last of duplicates.
      {R"({"Log": {"ACCESS": "a", "access": "b"}, "log": {"Error": "c"}})",
       R"({"Log": {"ACCESS": "", "access": ""}, "log": {"Error": ""}})", 3},
      {R"({"log": {"acc\u0065ss": "a"}})", R"({"log": {"acc\u0065ss": ""}})", 1},
      // Only the top-level "log" object is the core's log.
      {R"({"outbounds": [{"log": {"access": "x"}}], "routing": {"log": {"error": "y"}}})",
       R"({"outbounds": [{"log": {"access": "x"}}], "routing": {"log": {"error": "y"}}})", 0},
      {R"({"log": {"access": 5, "error": ["f"]}})", R"({"log": {"access": 5, "error": ["f"]}})", 0},
      {R"(// comment
{"log": /* c */ {"access": "a\"b"}})", R"(// comment
{"log": /* c */ {"access": ""}})", 1},
      {"", "", 0},
      {R"({"log": {"access": "unterminated)", R"({"log": {"access": "unterminated)", 0},
  };
  for (const Case& c : cases) {
    std::string config = c.config;
    EXPECT_EQ(DropCoreLogFiles(config), c.dropped) << c.config;
    EXPECT_EQ(config, c.want) << c.config;
    // The validity check applies only to inputs that strict JSON accepts, so the commented case is
    // left out of it.
    if (nlohmann::json::accept(c.config)) {
      EXPECT_TRUE(nlohmann::json::accept(config)) << config;
    }
  }
}

}  // namespace
}  // namespace tavrel
