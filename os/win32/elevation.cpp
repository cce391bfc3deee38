/*
 * Tells whether the current process token is elevated, and starts a program through the shell's
 * runas verb. Failures come back as false or as a Win32 error code, never as an exception.
 */
#include "os/elevation.h"

#include <windows.h>
#include <shellapi.h>

#include "os/text_encoding.h"

namespace tavrel::os {

bool QueryTokenElevation(bool* elevated) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL read = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
  ::CloseHandle(token);
  // *elevated is written only when the query succeeded.
  if (!read) return false;
  *elevated = elevation.TokenIsElevated != 0;
  return true;
}

uint32_t ShellExecuteRunAs(const std::filesystem::path& file, const std::string& parameters) {
  const std::wstring path = file.wstring();
  // The parameters arrive as UTF-8 and are widened for the wide-character shell call.
  const std::wstring params = Utf8ToWide(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // NOCLOSEPROCESS makes the shell return a process handle. It is closed at once because nothing
  // waits on the process.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = nullptr;
  info.lpVerb = L"runas";
  info.lpFile = path.c_str();
  info.lpParameters = params.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  // Example: if the user declines the elevation prompt, the error returned is ERROR_CANCELLED.
  if (!::ShellExecuteExW(&info)) return ::GetLastError();
  if (info.hProcess) ::CloseHandle(info.hProcess);
  return 0;
}

}  // namespace tavrel::os
