/*
 * Small standalone helpers with no shared state: signed decimal parsing that tolerates leading
 * blanks, a sign and trailing text; a dotted four-group digit check; ASCII-only lowering; and
 * taking the last component of a path.
 */
#include "engine/text/text_scan.h"

#include <cctype>
#include <limits>

namespace tavrel::text {

namespace {

template <typename T>
std::optional<T> ParseSigned(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
  // Accumulate as a negative number so the most negative value fits.
  T value = 0;
  const T min = std::numeric_limits<T>::min();
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    const T digit = static_cast<T>(s[i] - '0');
    // Overflow check before each step: value*10-digit must stay at or above min. For int32, after
    // "214748364" value is -214748364; digit 8 gives exactly min, kept only with a minus sign,
    // while digit 9 makes (min+9)/10 = -214748363, so the number is refused.
    if (value < (min + digit) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 - digit);
  }
  if (!negative) {
    if (value == min) return std::nullopt;
    value = static_cast<T>(-value);
  }
  return value;
}

}  // namespace

std::optional<int32_t> ParseInt32(std::string_view s) {
  return ParseSigned<int32_t>(s);
}
std::optional<int64_t> ParseInt64(std::string_view s) {
  return ParseSigned<int64_t>(s);
}

bool IsIpv4Text(std::string_view s) {
  int groups = 0;
  size_t i = 0;
  while (true) {
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (digits < 1 || digits > 3) return false;
    if (++groups == 4) return i == s.size();
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
  }
}

std::wstring AsciiLower(std::wstring text) {
  for (auto& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return text;
}

std::string BaseName(const std::string& path) {
  const size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace tavrel::text
