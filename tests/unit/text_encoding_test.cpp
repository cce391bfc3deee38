/*
 * Checks that UTF-8 becomes wide text only from shortest-form, in-range sequences, and that paths
 * survive a round trip through UTF-8.
 */
#include "os/text_encoding.h"

#include <gtest/gtest.h>

namespace tavrel::os {
namespace {

// Builds the wide form of a code point above U+FFFF: a surrogate pair where wchar_t has 16 bits,
// one unit otherwise. For U+1F600, subtracting 0x10000 gives 0xF600, so the pair is 0xD83D,
// 0xDE00.
std::wstring WideFromCodePoint(char32_t c) {
  if constexpr (sizeof(wchar_t) == 2) {
    c -= 0x10000;
    return {static_cast<wchar_t>(0xD800 + (c >> 10)), static_cast<wchar_t>(0xDC00 + (c & 0x3FF))};
  } else {
    return std::wstring(1, static_cast<wchar_t>(c));
  }
}

TEST(TextEncoding, Utf8ToWideAcceptsShortestFormsOnly) {
  // Each byte of a rejected sequence becomes its own U+FFFD, so an expected string has as many of
  // them as the input has bytes.
  const std::wstring kBad(1, static_cast<wchar_t>(0xFFFD));
  struct Row {
    const char* utf8;
    std::wstring wide;
  } rows[] = {
      {"caf\xC3\xA9", L"caf\u00E9"},
      {"\xD0\x96", L"\u0416"},
      {"\xE2\x82\xAC", L"\u20AC"},
      {"\xF0\x9F\x98\x80", WideFromCodePoint(0x1F600)},
      // Overlong forms of '/' and NUL: each byte is replaced, none becomes the character.
      {"\xC0\xAF", kBad + kBad},
      {"\xE0\x80\xAF", kBad + kBad + kBad},
      {"\xF0\x80\x80\xAF", kBad + kBad + kBad + kBad},
      {"\xC0\x80", kBad + kBad},
      {"\xED\xA0\x80", kBad + kBad + kBad},             // a surrogate
      {"\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},  // beyond U+10FFFF
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.utf8);
    EXPECT_EQ(Utf8ToWide(r.utf8), r.wide);
  }
}

TEST(TextEncoding, PathsRoundTripThroughUtf8) {
  for (const char* text :
       {"C:\\Users\\Jos\xC3\xA9\\AppData", "/tmp/\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0", "plain"})
    EXPECT_EQ(PathToUtf8(PathFromUtf8(text)), text);
}

}  // namespace
}  // namespace tavrel::os
