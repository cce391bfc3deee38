/*
 * Tests the tunnel log. FormatTunnelLogLine turns a given local time and a message into one
 * stamped CRLF-terminated line. TunnelLog appends such lines to the file at LogPath and moves that
 * file to OldLogPath once it has grown past kTunnelLogRotateAbove bytes. The MachineTest fixture
 * gives each test its own log and reads it back through LogLines and LogBytes. The plugin's
 * LogMessage is checked to write both to stdout and to the same log.
 */
#include "engine/tunnel_log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/text/regex.h"
#include "plugin/log_message.h"
#include "tests/support/test_machine.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::MachineTest;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Groups 1 to 6 capture year, month, day, hour, minute and second, and group 7 captures the
// message. The function-local static compiles the pattern once for all tests.
const Regex& StampedLine() {
  static const Regex re(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) (.*)$)");
  return re;
}

TEST(TunnelLogFormat, StampBlankMessageCrLf) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 13;
  t.tm_min = 4;
  t.tm_sec = 5;
  // The stamp is followed by exactly one space even for an empty message, so an empty message
  // leaves a trailing space before the CRLF. Each LF in the message becomes CRLF, but only the
  // first physical line receives a stamp.
  struct Row {
    std::string message, expected;
  } rows[] = {
      {"hello", "2026-01-02 13:04:05 hello\r\n"},
      {"", "2026-01-02 13:04:05 \r\n"},
      {"a\nb", "2026-01-02 13:04:05 a\r\nb\r\n"},      // only the first physical line is stamped
      {"a\r\nb", "2026-01-02 13:04:05 a\r\r\nb\r\n"},  // text mode leaves a CR as it is
  };
  for (const auto& r : rows) EXPECT_EQ(FormatTunnelLogLine(t, r.message), r.expected) << r.message;
}

using TunnelLogTest = MachineTest;

TEST_F(TunnelLogTest, WritesLocalTimeStampedLine) {
  // The stamp has one-second resolution and is parsed back with mktime as local time. For that
  // reason it must fall between the two time() readings taken around the calls, and a UTC stamp
  // would fail this check outside UTC.
  const std::time_t before = std::time(nullptr);
  TunnelLog("first line");
  TunnelLog("");
  const std::time_t after = std::time(nullptr);

  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  RegexMatch m;
  ASSERT_TRUE(StampedLine().Search(lines[0], &m)) << lines[0];
  EXPECT_EQ(m.Str(7), "first line");
  std::tm t{};
  t.tm_year = std::stoi(m.Str(1)) - 1900;
  t.tm_mon = std::stoi(m.Str(2)) - 1;
  t.tm_mday = std::stoi(m.Str(3));
  t.tm_hour = std::stoi(m.Str(4));
  t.tm_min = std::stoi(m.Str(5));
  t.tm_sec = std::stoi(m.Str(6));
  // tm_isdst = -1 lets mktime decide whether daylight saving applies to the parsed time, so the
  // round trip holds in either season.
  t.tm_isdst = -1;
  const std::time_t stamped = std::mktime(&t);  // read back as local time
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
  ASSERT_TRUE(StampedLine().Search(lines[1], &m));
  EXPECT_EQ(m.Str(7), "");
  EXPECT_EQ(lines[1].back(), ' ');
}

TEST_F(TunnelLogTest, RotatesOnlyAboveFiveMebibytes) {
  // The first call creates the logs folder. The file is then overwritten with exactly the limit,
  // in this case 5,242,880 bytes of filler.
  TunnelLog("create the folder");
  WriteFileBytes(LogPath(), std::string(kTunnelLogRotateAbove, 'x'));
  WriteFileBytes(OldLogPath(), "an older generation");

  TunnelLog("at the limit");  // exactly 5,242,880 bytes: appended, not rotated
  std::string bytes = LogBytes();
  // The file ends up larger than the limit. This shows that the size is checked before the append
  // and that only a size strictly greater than the limit triggers rotation.
  EXPECT_GT(bytes.size(), kTunnelLogRotateAbove);
  EXPECT_NE(bytes.find("at the limit\r\n"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(OldLogPath()), "an older generation");

  TunnelLog("after rotation");  // now larger: moved to .old, replacing it
  // The rotated file equals the bytes read before this call. The older generation is therefore
  // replaced rather than appended to, and the fresh log holds one line.
  EXPECT_EQ(ReadFileBytes(OldLogPath()), bytes);
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" after rotation"), std::string::npos);
}

TEST_F(TunnelLogTest, UnwritableFolderDropsLinesSilently) {
  // A file where the logs folder should be: neither the folder nor the log can be created.
  fs::remove_all(TunnelLogDirectory());
  // The parent is created first so that WriteFileBytes can place a plain file exactly where the
  // logs folder would go.
  fs::create_directories(TunnelLogDirectory().parent_path());
  WriteFileBytes(TunnelLogDirectory(), "not a folder");
  TunnelLog("lost");
  // TunnelLog must return without throwing, and it must leave the blocking file untouched rather
  // than replace it.
  EXPECT_TRUE(fs::is_regular_file(TunnelLogDirectory()));
  EXPECT_EQ(ReadFileBytes(TunnelLogDirectory()), "not a folder");
}

TEST_F(TunnelLogTest, ConcurrentThreadsNeverInterleave) {
  // 8 threads times 200 lines gives 1,600 lines. Each carries a unique "thread t line i" key plus
  // 100 padding characters, so a line split by another thread's write would fail the body pattern.
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        TunnelLog("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(100, 'p'));
    });
  for (auto& th : threads) th.join();

  auto lines = LogLines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  static const Regex body(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} (thread \d+ line \d+) p{100}$)");
  std::set<std::string> seen;
  for (const auto& l : lines) {
    RegexMatch m;
    ASSERT_TRUE(body.Search(l, &m)) << l;
    seen.insert(m.Str(1));
  }
  // Because every key is unique, a set as large as the line count proves that no line was lost or
  // duplicated.
  EXPECT_EQ(seen.size(), lines.size());
}

TEST_F(TunnelLogTest, PluginMessageGoesToStdoutAndLogWithMarkers) {
  testing::internal::CaptureStdout();
  LogMessage("status tick");
  // Stdout receives a bracketed prefix and a bare "\n". The log line instead carries a "[plugin]"
  // marker after the stamp.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Mirelo] status tick\n");
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  RegexMatch m;
  ASSERT_TRUE(StampedLine().Search(lines[0], &m));
  EXPECT_EQ(m.Str(7), "[plugin] status tick");
}

}  // namespace
}  // namespace tavrel
