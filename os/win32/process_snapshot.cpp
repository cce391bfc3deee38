#include "os/process_snapshot.h"

#include <windows.h>

#include <tlhelp32.h>

namespace tavrel::os {

bool SnapshotProcesses(std::vector<ProcessEntry>* out) {
  out->clear();
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof(pe);
  for (BOOL ok = ::Process32FirstW(snap, &pe); ok; ok = ::Process32NextW(snap, &pe))
    out->push_back({pe.th32ProcessID, pe.szExeFile});
  ::CloseHandle(snap);
  return true;
}

std::filesystem::path ProcessImagePath(uint32_t pid) {
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
  if (!h) return std::filesystem::path();
  wchar_t buf[520];
  DWORD size = 520;
  const BOOL ok = ::QueryFullProcessImageNameW(h, 0, buf, &size);
  ::CloseHandle(h);
  return ok ? std::filesystem::path(std::wstring(buf, size)) : std::filesystem::path();
}

bool TerminateProcessById(uint32_t pid, uint32_t exit_code) {
  HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (!h) return false;
  const BOOL ok = ::TerminateProcess(h, exit_code);
  ::CloseHandle(h);
  return ok != FALSE;
}

}  // namespace tavrel::os
