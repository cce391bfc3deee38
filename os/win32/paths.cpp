/*
 * Finds where the program, the current, temporary, system and shared data folders are, and reads
 * or changes the process environment. All calls use the wide Win32 API, with UTF-8 at the
 * interface for environment variables. Each path function returns an empty path when its call
 * fails.
 */
#include "os/paths.h"

#include <windows.h>

#include <vector>

#include "os/text_encoding.h"

namespace tavrel::os {

namespace fs = std::filesystem;

fs::path ModuleFilePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  while (true) {
    // GetModuleFileNameW returns the full buffer size when it truncates, so the buffer grows and
    // the call retries; a 300-character path fails at 260 and fits at 520.
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return fs::path();
    if (n < buf.size()) return fs::path(std::wstring(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

fs::path CurrentDirectory() {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return fs::path();
  // The first call gives the length including the terminator and the second gives it without, so
  // resize drops the terminator.
  std::wstring s(n, L'\0');
  n = ::GetCurrentDirectoryW(n, s.data());
  s.resize(n);
  return fs::path(s);
}

fs::path TempDirectory() {
  using TempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);
  // Newer systems only; for SYSTEM it answers C:\Windows\SystemTemp, closed to ordinary users.
  auto temp_path = reinterpret_cast<TempPathFn>(
      reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  if (!temp_path) temp_path = ::GetTempPathW;
  wchar_t buf[MAX_PATH + 1];
  // A result longer than MAX_PATH counts as failure rather than being truncated.
  DWORD n = temp_path(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return fs::path();
  return fs::path(std::wstring(buf, n));
}

fs::path SystemDirectory() {
  wchar_t buf[MAX_PATH + 1];
  const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return fs::path();
  return fs::path(std::wstring(buf, n));
}

fs::path ProgramDataDirectory() {
  return fs::path(L"C:\\ProgramData");
}

std::optional<std::string> GetEnv(const std::string& name) {
  const std::wstring wide_name = Utf8ToWide(name);
  ::SetLastError(ERROR_SUCCESS);
  // The error was cleared just before, so n == 0 tells a missing variable (nullopt) from one that
  // is set but empty ("").
  DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (n == 0)
    return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
  std::wstring s(n, L'\0');
  n = ::GetEnvironmentVariableW(wide_name.c_str(), s.data(), n);
  // If the variable grew between the two calls, the second returns the size it needs without
  // copying, and the result becomes empty.
  s.resize(n < s.size() ? n : 0);
  return WideToUtf8(s);
}

bool SetEnv(const std::string& name, const std::string& value) {
  return ::SetEnvironmentVariableW(Utf8ToWide(name).c_str(), Utf8ToWide(value).c_str()) != FALSE;
}

bool UnsetEnv(const std::string& name) {
  // Passing null removes the variable from the process environment.
  return ::SetEnvironmentVariableW(Utf8ToWide(name).c_str(), nullptr) != FALSE;
}

}  // namespace tavrel::os
