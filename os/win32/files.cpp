#include "os/files.h"

#include <windows.h>

namespace tavrel::os {

namespace fs = std::filesystem;

bool CreateDirectoryOnce(const fs::path& path) {
  return ::CreateDirectoryW(path.c_str(), nullptr) != FALSE;
}

bool QueryFileSize(const fs::path& path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool DeleteFileAt(const fs::path& path) {
  return ::DeleteFileW(path.c_str()) != FALSE;
}

bool MoveFileTo(const fs::path& from, const fs::path& to) {
  return ::MoveFileW(from.c_str(), to.c_str()) != FALSE;
}

bool AppendToSharedFile(const fs::path& path, std::string_view bytes) {
  HANDLE h =
      ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(h);
  return ok && written == bytes.size();
}

bool WritePrivateFile(const fs::path& path, std::string_view bytes) {
  HANDLE h =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  return ::CloseHandle(h) && ok && written == bytes.size();
}

}  // namespace tavrel::os
