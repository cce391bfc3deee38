#pragma once

#include <string>

namespace tavrel::ipc {

enum class FolderMatch { kSame, kOther, kMalformed };

// Whether the program at image_path lies directly in folder (no trailing separator), letters
// compared after towlower. kMalformed when the path has no separator.
FolderMatch CompareProgramFolder(const std::wstring& image_path, const std::wstring& folder);

// The folder part of a path up to its last "\" or "/"; empty when it has none.
std::wstring FolderOf(const std::wstring& path);

}  // namespace tavrel::ipc
