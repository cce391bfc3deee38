#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small helpers the configuration text surgery shares.
namespace tavrel::text {

inline bool IsJsonBlank(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Decimal conversion like std::stoi: leading blanks and a sign allowed, stops at the first
// non-digit. Empty when there is no number or it does not fit.
std::optional<int32_t> ParseInt32(std::string_view s);
std::optional<int64_t> ParseInt64(std::string_view s);

// "^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$" as a whole: four groups of one to three digits.
bool IsIpv4Text(std::string_view s);

// A to Z lowered, every other character kept (how Windows compares these names and paths here).
std::wstring AsciiLower(std::wstring text);

// The part after the last backslash or slash; the whole text when it has neither.
std::string BaseName(const std::string& path);

}  // namespace tavrel::text
