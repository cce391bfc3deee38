/*
 * Looks up processes by id: lists them all from a Toolhelp snapshot, tells whether an id still
 * names a running process and which image it runs, and compares creation times, which tell a
 * process apart from a later one given the same id. Every lookup opens the process with limited
 * query rights. OpenedProcess keeps one handle open, with terminate rights added, so its image,
 * creation time and termination all refer to the same process.
 */
#include "os/process_snapshot.h"

#include <windows.h>

#include <tlhelp32.h>

#include <vector>

namespace tavrel::os {

namespace fs = std::filesystem;

namespace {

HANDLE Raw(intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

// Grows the buffer for paths beyond MAX_PATH.
fs::path ImageOf(HANDLE process) {
  // Tries 520 wide characters, then 1040 and so on up to 16640; a path that needs more gives an
  // empty result.
  std::vector<wchar_t> buf(520);
  while (buf.size() <= 32768) {
    DWORD size = static_cast<DWORD>(buf.size());
    if (::QueryFullProcessImageNameW(process, 0, buf.data(), &size))
      return fs::path(std::wstring(buf.data(), size));
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return fs::path();
    buf.resize(buf.size() * 2);
  }
  return fs::path();
}

uint64_t CreationOf(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  // The two FILETIME halves form one 64-bit count of 100-nanosecond intervals; 0 stands for
  // failure.
  return static_cast<uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

}  // namespace

uint32_t CurrentProcessId() {
  return ::GetCurrentProcessId();
}

bool SnapshotProcesses(std::vector<ProcessEntry>* out) {
  out->clear();
  HANDLE raw = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (raw == INVALID_HANDLE_VALUE) return false;
  const Handle snap(reinterpret_cast<intptr_t>(raw));
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof(pe);
  // szExeFile holds only the executable's file name, not its path.
  for (BOOL ok = ::Process32FirstW(raw, &pe); ok; ok = ::Process32NextW(raw, &pe))
    out->push_back({pe.th32ProcessID, pe.szExeFile, pe.th32ParentProcessID});
  return true;
}

fs::path ProcessImagePath(uint32_t pid) {
  const Handle h(reinterpret_cast<intptr_t>(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)));
  return h.Valid() ? ImageOf(Raw(h.Get())) : fs::path();
}

ProcessPresence RunningProcessImage(uint32_t pid, fs::path* image) {
  const Handle h(reinterpret_cast<intptr_t>(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)));
  // ERROR_INVALID_PARAMETER from OpenProcess means no process has this id; access denied or any
  // other error leaves the answer unknown.
  if (!h.Valid())
    return ::GetLastError() == ERROR_INVALID_PARAMETER ? ProcessPresence::kGone : ProcessPresence::kUnknown;
  DWORD code = 0;
  if (!::GetExitCodeProcess(Raw(h.Get()), &code)) return ProcessPresence::kUnknown;
  // A process that has exited but still has open handles can still be opened, so its exit code is
  // what tells it apart.
  if (code != STILL_ACTIVE) return ProcessPresence::kGone;
  *image = ImageOf(Raw(h.Get()));
  return image->empty() ? ProcessPresence::kUnknown : ProcessPresence::kRunning;
}

bool RunsSince(uint32_t pid, uint64_t time) {
  if (pid == 0) return false;
  const Handle h(reinterpret_cast<intptr_t>(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)));
  if (!h.Valid()) return false;
  DWORD code = 0;
  if (!::GetExitCodeProcess(Raw(h.Get()), &code) || code != STILL_ACTIVE) return false;
  const uint64_t created = CreationOf(Raw(h.Get()));
  // True only if the process now holding this id started at or before time; one created later,
  // such as a process that got the id after an earlier one ended, gives false.
  return created != 0 && created <= time;
}

bool OpenedProcess::Open(uint32_t pid) {
  // Replaces any handle held before; pid_ is set even when opening fails.
  handle_ = Handle(reinterpret_cast<intptr_t>(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid)));
  pid_ = pid;
  return handle_.Valid();
}

fs::path OpenedProcess::ImagePath() const {
  return handle_.Valid() ? ImageOf(Raw(handle_.Get())) : fs::path();
}

uint64_t OpenedProcess::CreationTime() const {
  return handle_.Valid() ? CreationOf(Raw(handle_.Get())) : 0;
}

bool OpenedProcess::Terminate(uint32_t exit_code) {
  return handle_.Valid() && ::TerminateProcess(Raw(handle_.Get()), exit_code) != FALSE;
}

}  // namespace tavrel::os
