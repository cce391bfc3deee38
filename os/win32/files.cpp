/*
 * Wraps Win32 file calls used by the service: directory creation under explicit security
 * descriptors, size, delete and move, shared appends, atomic replacement through a temp file, and
 * create-only private files. win32::PrivateDescriptor supplies the security attributes, DACL and
 * user SID that the create and ACL calls use. Each opened handle goes into a Handle, so it is
 * closed on every return path. Several paths open with FILE_FLAG_OPEN_REPARSE_POINT, so a link is
 * handled as the link itself rather than followed.
 */
#include "os/files.h"

#include <windows.h>

#include <aclapi.h>

#include "os/handle.h"
#include "os/win32/private_security.h"

namespace tavrel::os {

namespace fs = std::filesystem;

// Also returns false when the folder already exists, because CreateDirectoryW fails with
// ERROR_ALREADY_EXISTS.
bool CreateDirectoryOnce(const fs::path& path) {
  // The service's folders get an explicit descriptor rather than what ProgramData hands down, where
  // any user may add folders and links to what a service then writes, rotates and deletes in.
  if (!win32::RunningAsSystem()) return ::CreateDirectoryW(path.c_str(), nullptr) != FALSE;
  win32::PrivateDescriptor descriptor(win32::kLogFolderSddl);
  return ::CreateDirectoryW(path.c_str(), descriptor.Attributes()) != FALSE;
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
  // FILE_APPEND_DATA places every write at the end of the file, and OPEN_ALWAYS creates the file
  // if it is missing. The sharing flags let others read, write, rename or delete the file while it
  // is open.
  HANDLE h =
      ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const Handle file(reinterpret_cast<intptr_t>(h));
  DWORD written = 0;
  const BOOL ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // A short write counts as failure.
  return ok && written == bytes.size();
}

namespace {

// A real folder (not a link or other reparse point) owned by us; then only we and SYSTEM keep access.
bool ClaimOwnFolder(const fs::path& path, win32::PrivateDescriptor& descriptor) {
  // OPEN_REPARSE_POINT opens a link itself, so the attribute check below sees it. BACKUP_SEMANTICS
  // is required to open a directory.
  HANDLE raw =
      ::CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return false;
  const Handle folder(reinterpret_cast<intptr_t>(raw));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(raw, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(raw, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &sd) != ERROR_SUCCESS)
    return false;
  // owner points into sd, so the comparison must happen before LocalFree.
  const bool ours = owner && ::EqualSid(owner, const_cast<BYTE*>(descriptor.UserSid().data()));
  ::LocalFree(sd);
  if (!ours) return false;
  // PROTECTED_DACL stops inheritance from the parent, leaving only the descriptor's entries on the
  // folder.
  return ::SetSecurityInfo(raw, SE_FILE_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                           descriptor.Dacl(), nullptr) == ERROR_SUCCESS;
}

}  // namespace

bool EnsurePrivateDirectory(const fs::path& path) {
  win32::PrivateDescriptor descriptor;
  // An invalid descriptor fails before anything is created.
  if (!descriptor.Valid()) return false;
  // An existing folder still goes through ClaimOwnFolder, so one owned by someone else, or a link,
  // makes the call fail.
  if (!::CreateDirectoryW(path.c_str(), descriptor.Attributes()) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    return false;
  return ClaimOwnFolder(path, descriptor);
}

// An existing folder is accepted if it is a real directory, and its ACL is left as it is.
bool CreateAdminOnlyDirectory(const fs::path& path) {
  win32::PrivateDescriptor descriptor(win32::kAdminOnlyFolderSddl);
  if (::CreateDirectoryW(path.c_str(), descriptor.Attributes())) return true;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool ReplaceFileContents(const fs::path& path, std::string_view bytes) {
  // Example: "state.json" becomes "state.json.tmp". The temp file sits in the same folder, so the
  // move below is a rename on one volume.
  const fs::path temp = path.wstring() + L".tmp";
  // Share mode 0 gives exclusive access, and CREATE_ALWAYS truncates any temp file left behind
  // earlier.
  HANDLE raw = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return false;
  Handle file(reinterpret_cast<intptr_t>(raw));
  DWORD written = 0;
  bool ok = ::WriteFile(raw, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  // The flush runs even after a failed write, and either failure makes ok false.
  ok = ::FlushFileBuffers(raw) && ok;
  // The file is closed first because it was opened without sharing and could not be renamed while
  // open.
  file.Close();
  // MOVEFILE_REPLACE_EXISTING overwrites the target, and WRITE_THROUGH returns only after the move
  // is flushed to disk.
  if (ok && ::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  ::DeleteFileW(temp.c_str());
  return false;
}

// Returns kExists if anything already has the name, and removes a partly written file so a later
// call can create it again.
NewFileResult WritePrivateFile(const fs::path& path, std::string_view bytes) {
  win32::PrivateDescriptor descriptor;
  if (!descriptor.Valid()) return NewFileResult::kFailed;
  // CREATE_NEW never opens what is there, a link included.
  HANDLE raw = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, descriptor.Attributes(), CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFileResult::kExists
                                                                       : NewFileResult::kFailed;
  }
  Handle file(reinterpret_cast<intptr_t>(raw));
  DWORD written = 0;
  const BOOL ok = ::WriteFile(raw, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  file.Close();
  if (ok && written == bytes.size()) return NewFileResult::kWritten;
  ::DeleteFileW(path.c_str());
  return NewFileResult::kFailed;
}

}  // namespace tavrel::os
