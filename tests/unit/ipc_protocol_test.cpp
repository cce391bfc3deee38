/*
 * Tests the IPC layer's pure parts. Frames are written and read through MemoryStream, which moves
 * data in small pieces, so both frame functions must loop. Command words, status text formatting
 * and its lenient parsing are checked, along with the start payload layout and the comparison of a
 * caller's program folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipc/caller_folder.h"
#include "ipc/frame.h"
#include "ipc/status_text.h"

namespace tavrel::ipc {
namespace {

// An in-memory stream that hands out its input in small pieces and counts what was taken.
class MemoryStream : public ByteStream {
 public:
  // The piece size, 7 by default, caps every read and write. Large-frame tests raise it only for
  // speed.
  explicit MemoryStream(std::string input = {}, size_t piece = 7) : input_(std::move(input)), piece_(piece) {}
  // Never fails. At the end of input it reports zero bytes, so a reader must treat zero as end of
  // data.
  bool Read(char* buffer, size_t capacity, size_t* got) override {
    *got = std::min({capacity, piece_, input_.size() - taken_});
    input_.copy(buffer, *got, taken_);
    taken_ += *got;
    return true;
  }
  // Accepts at most one piece per call, so a writer must resend the remainder.
  bool Write(const char* data, size_t size, size_t* written) override {
    *written = std::min(size, piece_);
    output_.append(data, *written);
    return true;
  }
  // Lets tests check how far ReadFrame read into the stream.
  size_t taken() const { return taken_; }
  const std::string& output() const { return output_; }

 private:
  std::string input_;
  size_t piece_;
  size_t taken_ = 0;
  std::string output_;
};

// Four bytes, least significant first, so 6 becomes 06 00 00 00.
std::string LengthPrefix(uint32_t n) {
  return std::string{static_cast<char>(n & 0xff), static_cast<char>(n >> 8 & 0xff),
                     static_cast<char>(n >> 16 & 0xff), static_cast<char>(n >> 24 & 0xff)};
}

TEST(IpcFrame, RoundTripsAnyBytesInPieces) {
  // The explicit length keeps the embedded NUL. The text also holds a newline and 0xff, so framing
  // must not treat the payload as a C string or a line.
  const std::string text("a\0b\nc\xff", 6);
  MemoryStream out;
  ASSERT_TRUE(WriteFrame(out, text));
  EXPECT_EQ(out.output(), LengthPrefix(6) + text);
  MemoryStream in(out.output());
  std::string read;
  ASSERT_TRUE(ReadFrame(in, &read));
  EXPECT_EQ(read, text);
}

TEST(IpcFrame, EmptyFrameAndShortInput) {
  // It starts non-empty to prove that an empty frame overwrites the output.
  std::string read = "stale";
  MemoryStream empty(LengthPrefix(0));
  ASSERT_TRUE(ReadFrame(empty, &read));
  EXPECT_EQ(read, "");
  // The prefix promises 10 bytes, but only 3 arrive.
  MemoryStream half(LengthPrefix(10) + "abc");
  EXPECT_FALSE(ReadFrame(half, &read));
  // The 1 is the piece size, and the literal stops at its embedded NUL, so the input is the single
  // byte 0x01, short of the four-byte prefix.
  MemoryStream no_length("\x01\x00", 1);
  EXPECT_FALSE(ReadFrame(no_length, &read));
}

TEST(IpcFrame, LargestFrameIsReadWholeAndOneMoreIsRefusedUnread) {
  const std::string largest(kMaxFrameBytes, 'x');
  MemoryStream in(LengthPrefix(kMaxFrameBytes) + largest, 1 << 20);
  std::string read;
  ASSERT_TRUE(ReadFrame(in, &read));
  EXPECT_EQ(read.size(), kMaxFrameBytes);
  // Exactly the prefix plus the payload is consumed, and nothing beyond it.
  EXPECT_EQ(in.taken(), 4 + largest.size());

  // One byte over the limit is refused after only the four prefix bytes are read, and the payload
  // is left unread.
  MemoryStream too_long(LengthPrefix(kMaxFrameBytes + 1) + largest + "x", 1 << 20);
  EXPECT_FALSE(ReadFrame(too_long, &read));
  EXPECT_EQ(too_long.taken(), 4u);
}

// 0x101 is unknown even though its low byte is 1, so the code is matched whole rather than
// truncated.
TEST(IpcCommandWord, NamesTheFourCommandsAndNothingElse) {
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {1, "ping"},    {2, "start"},   {3, "stop"},       {4, "status"},
      {0, "unknown"}, {5, "unknown"}, {0x101, "unknown"}};
  for (const auto& [code, word] : cases) EXPECT_EQ(CommandWord(code), word) << code;
}

// The fields always appear in this order. A default payload prints zeros, and negative numbers and
// INT64_MAX are printed in full.
TEST(IpcStatusText, Formats) {
  struct Case {
    StatusPayload status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, "OK running=0 tunnel=0 up=0 down=0"},
      {{true, true, 512, 640}, "OK running=1 tunnel=1 up=512 down=640"},
      {{true, false, -5, INT64_MAX}, "OK running=1 tunnel=0 up=-5 down=9223372036854775807"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatStatusText(c.status), c.text);
}

// Unknown keys are ignored and missing keys stay zero. Only a value of 1 sets a flag, so "true"
// and 2 leave it false. A leading sign and trailing junk after digits are tolerated ("+4x" gives
// 4). Empty, non-numeric or overflowing numbers, and text not starting with OK, fail.
TEST(IpcStatusText, ParsesWhatTheServiceSendsAndWhatItMightSend) {
  struct Case {
    std::string text;
    bool ok;
    StatusPayload want;
  };
  const std::vector<Case> cases = {
      {"OK running=1 tunnel=0 up=5 down=7 extra=9", true, {true, false, 5, 7}},
      {"OK", true, {}},
      {"OK running=1 tunnel=1 up=512 down=640", true, {true, true, 512, 640}},
      {"OK running=true tunnel=2 up=1", true, {false, false, 1, 0}},
      {"OK up=1 up=2 junk down= 3", false, {}},  // "down=" with nothing after it is no number
      {"OK up=-12 down=+4x", true, {false, false, -12, 4}},
      {"OK running=1 up=abc", false, {}},
      {"OK up=99999999999999999999", false, {}},
      {"ERR:Missing VPN config.", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    StatusPayload got;
    std::string error;
    EXPECT_EQ(ParseStatusResponse(c.text, &got, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got.running, c.want.running) << c.text;
      EXPECT_EQ(got.tunnel, c.want.tunnel) << c.text;
      EXPECT_EQ(got.up, c.want.up) << c.text;
      EXPECT_EQ(got.down, c.want.down) << c.text;
    } else {
      // On failure, the error carries the whole response text.
      EXPECT_EQ(error, c.text);
    }
  }
}

// The payload is a mode character, a newline, then the configuration. When parsing, only '1'
// selects proxy_only. The second character is skipped whatever it is, so "1x[]" yields "[]", and a
// payload cut after the mode yields an empty configuration.
TEST(IpcStartPayload, ModeByteAndConfiguration) {
  EXPECT_EQ(BuildStartPayload("{}", true), "1\n{}");
  EXPECT_EQ(BuildStartPayload("{}", false), "0\n{}");
  struct Case {
    std::string payload;
    bool proxy_only;
    std::string config;
  };
  const std::vector<Case> cases = {
      {"1\n{\"a\":1}", true, "{\"a\":1}"},
      {"0\n{}", false, "{}"},
      {"X\n{}", false, "{}"},
      {"1\n", true, ""},
      {"1", true, ""},
      {"1x[]", true, "[]"},
  };
  for (const auto& c : cases) {
    const StartRequest r = ParseStartPayload(c.payload);
    EXPECT_EQ(r.proxy_only, c.proxy_only) << c.payload;
    EXPECT_EQ(r.config, c.config) << c.payload;
  }
}

// The image must sit directly in the folder, compared without regard to letter case. Subfolders,
// parent folders and folders that merely share a prefix do not match, and a bare file name with no
// folder is malformed.
TEST(IpcCallerFolder, SameFolderOnlyLetterCaseIgnored) {
  struct Case {
    std::wstring image;
    FolderMatch want;
  };
  const std::wstring folder = LR"(C:\Program Files\Tavrel)";
  const std::vector<Case> cases = {
      {LR"(C:\Program Files\Tavrel\tavrel.exe)", FolderMatch::kSame},
      {LR"(c:\program files\TAVREL\tavrel.exe)", FolderMatch::kSame},
      {LR"(C:/Program Files/Tavrel/x.exe)", FolderMatch::kOther},  // separators are not normalised
      {LR"(C:\Program Files\Tavrel\sub\tavrel.exe)", FolderMatch::kOther},
      {LR"(C:\Program Files\tavrel.exe)", FolderMatch::kOther},
      {LR"(C:\Program Files\Tavrel2\tavrel.exe)", FolderMatch::kOther},
      {L"tavrel.exe", FolderMatch::kMalformed},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareProgramFolder(c.image, folder), c.want);
  // Returns the text before the last separator. Here both '\' and '/' count as separators, and
  // with no separator the result is empty.
  EXPECT_EQ(FolderOf(LR"(C:\a\b.exe)"), LR"(C:\a)");
  EXPECT_EQ(FolderOf(L"/a/b"), L"/a");
  EXPECT_EQ(FolderOf(L"b.exe"), L"");
}

}  // namespace
}  // namespace tavrel::ipc
