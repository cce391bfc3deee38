#pragma once

#include <string>

namespace tavrel::os {

// UTF-16 (Windows) or UTF-32 (Linux) wide text to UTF-8 and back; invalid units become U+FFFD.
std::string WideToUtf8(const std::wstring& wide);
std::wstring Utf8ToWide(const std::string& utf8);

}  // namespace tavrel::os
