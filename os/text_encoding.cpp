/*
 * Converts between UTF-8 and the platform's wide strings, which are UTF-16 when wchar_t is two
 * bytes and one code point per unit otherwise. Each direction decodes one code point at a time and
 * then appends it through AppendUtf8 or AppendWide. Surrogates, values above U+10FFFF, malformed
 * or truncated sequences and overlong forms become U+FFFD. On Windows the path helpers go through
 * these conversions, and elsewhere they pass the native bytes through unchanged.
 */
#include "os/text_encoding.h"

namespace tavrel::os {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendWide(std::wstring* out, char32_t c) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (c >= 0x10000) {
      c -= 0x10000;
      // A surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving the high unit 0xD83D from the
      // top ten bits and the low unit 0xDE00 from the bottom ten.
      out->push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
      return;
    }
  }
  out->push_back(static_cast<wchar_t>(c));
}

}  // namespace

std::string WideToUtf8(const std::wstring& wide) {
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = static_cast<char32_t>(wide[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      c &= 0xFFFF;
      // A high surrogate is joined with the unit after it only when that unit is a low surrogate.
      // Otherwise the lone high surrogate is caught as invalid below and replaced.
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
        const char32_t low = static_cast<char32_t>(wide[i + 1]) & 0xFFFF;
        if (low >= 0xDC00 && low < 0xE000) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = kReplacement;
    AppendUtf8(&out, c);
  }
  return out;
}

std::wstring Utf8ToWide(const std::string& utf8) {
  std::wstring out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    // Continuation bytes 0x80 to 0xBF and leads 0xF8 and above get length 0, which makes ok false.
    const int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + len <= utf8.size();
    for (int k = 1; ok && k < len; ++k) {
      const unsigned char cont = static_cast<unsigned char>(utf8[i + k]);
      ok = (cont & 0xC0) == 0x80;
      c = (c << 6) | (cont & 0x3F);
    }
    // The shortest form only: an overlong sequence could smuggle a '/' or '"' past a check.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < kLeast[len] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
      AppendWide(&out, kReplacement);
      // Only one byte is skipped after an invalid sequence, so a valid character that follows a
      // bad lead byte is still decoded.
      ++i;
      continue;
    }
    AppendWide(&out, c);
    i += static_cast<size_t>(len);
  }
  return out;
}

#ifdef _WIN32
std::string PathToUtf8(const std::filesystem::path& path) {
  return WideToUtf8(path.native());
}
std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(Utf8ToWide(utf8));
}
#else
std::string PathToUtf8(const std::filesystem::path& path) {
  return path.native();
}
std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(utf8);
}
#endif

}  // namespace tavrel::os
