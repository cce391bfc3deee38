#include "os/paths.h"

#include <windows.h>

#include <vector>

namespace tavrel::os {

namespace fs = std::filesystem;

fs::path ModuleFilePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  while (true) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return fs::path();
    if (n < buf.size()) return fs::path(std::wstring(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

fs::path CurrentDirectory() {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return fs::path();
  std::wstring s(n, L'\0');
  n = ::GetCurrentDirectoryW(n, s.data());
  s.resize(n);
  return fs::path(s);
}

fs::path TempDirectory() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return fs::path();
  return fs::path(std::wstring(buf, n));
}

fs::path ProgramDataDirectory() {
  return fs::path(L"C:\\ProgramData");
}

std::optional<std::string> GetEnv(const std::string& name) {
  DWORD n = ::GetEnvironmentVariableA(name.c_str(), nullptr, 0);
  if (n == 0)
    return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
  std::string s(n, '\0');
  n = ::GetEnvironmentVariableA(name.c_str(), s.data(), n);
  s.resize(n);
  return s;
}

bool SetEnv(const std::string& name, const std::string& value) {
  return ::SetEnvironmentVariableA(name.c_str(), value.c_str()) != FALSE;
}

bool UnsetEnv(const std::string& name) {
  return ::SetEnvironmentVariableA(name.c_str(), nullptr) != FALSE;
}

}  // namespace tavrel::os
