#pragma once

#include <filesystem>
#include <string>

namespace tavrel::os {

// UTF-16 (Windows) or UTF-32 (Linux) wide text to UTF-8 and back; invalid units become U+FFFD.
std::string WideToUtf8(const std::wstring& wide);
std::wstring Utf8ToWide(const std::string& utf8);

// A path as the engine's UTF-8 text, without the system code page on the way.
inline std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tavrel::os
