#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tavrel::os {

// CreateDirectoryW: one level, fails when the parent is missing or the folder exists.
bool CreateDirectoryOnce(const std::filesystem::path& path);

// GetFileAttributesExW: size of a file, false when it cannot be queried.
bool QueryFileSize(const std::filesystem::path& path, uint64_t* size);

bool DeleteFileAt(const std::filesystem::path& path);

// MoveFileW: fails when the target exists.
bool MoveFileTo(const std::filesystem::path& from, const std::filesystem::path& to);

// Opens for appending (created if missing) with read, write and delete sharing,
// writes the bytes in one call and closes. False when the file cannot be opened or written.
bool AppendToSharedFile(const std::filesystem::path& path, std::string_view bytes);

// Creates or truncates a file readable by its owner only (on Windows it keeps the folder's
// inherited ACL) and writes the bytes unchanged.
bool WritePrivateFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tavrel::os
