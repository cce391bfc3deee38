#pragma once

#include <filesystem>
#include <string>

namespace tavrel::os {

// UTF-16 (Windows) or UTF-32 (Linux) wide text to UTF-8 and back; invalid units become U+FFFD.
std::string WideToUtf8(const std::wstring& wide);
// Overlong forms and surrogates in the UTF-8 are invalid too.
std::wstring Utf8ToWide(const std::string& utf8);

// A path as the engine's UTF-8 text and back; on Windows through UTF-16, never the code page.
std::string PathToUtf8(const std::filesystem::path& path);
std::filesystem::path PathFromUtf8(const std::string& utf8);

}  // namespace tavrel::os
