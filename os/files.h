#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tavrel::os {

// CreateDirectoryW: one level, fails when the parent is missing or the folder exists. Made by the
// service (LocalSystem), it gets the log folder's descriptor: SYSTEM and Administrators in full,
// other users read, add files and append only.
bool CreateDirectoryOnce(const std::filesystem::path& path);

// GetFileAttributesExW: size of a file, false when it cannot be queried.
bool QueryFileSize(const std::filesystem::path& path, uint64_t* size);

bool DeleteFileAt(const std::filesystem::path& path);

// MoveFileW: fails when the target exists.
bool MoveFileTo(const std::filesystem::path& from, const std::filesystem::path& to);

// Opens for appending (created if missing) with read, write and delete sharing,
// writes the bytes in one call and closes. False when the file cannot be opened or written.
bool AppendToSharedFile(const std::filesystem::path& path, std::string_view bytes);

// A folder for this account alone: created with an owner-only descriptor (0700), or, when it exists,
// accepted only if it is a real folder (no link, no reparse point) owned by this account, and then
// closed to everyone else. False otherwise.
bool EnsurePrivateDirectory(const std::filesystem::path& path);

// A folder only administrators and the system account may read or change (0700 here); true when it
// was made or is already a folder.
bool CreateAdminOnlyDirectory(const std::filesystem::path& path);

// The whole file replaced at once: the bytes go to a sibling "<name>.tmp", flushed to the disk, which
// then takes the name. A reader sees the old file or the new one, never a part.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes);

enum class NewFileResult { kWritten, kExists, kFailed };

// Creates a new file readable by its owner only and writes the bytes unchanged. Never opens an
// existing file and never follows a link: kExists when the name is taken by anything.
NewFileResult WritePrivateFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tavrel::os
