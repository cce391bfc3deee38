#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "os/handle.h"

namespace tavrel::os {

struct ProcessEntry {
  uint32_t pid = 0;
  std::wstring exe_name;  // PROCESSENTRY32W::szExeFile: the file name only
  // th32ParentProcessID: the id of the process that started it, kept after that one ended (when the id
  // may since have gone to another process); 0 when none is known.
  uint32_t parent_pid = 0;
};

// GetCurrentProcessId.
uint32_t CurrentProcessId();

// CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS) walked whole; false when no snapshot was taken.
bool SnapshotProcesses(std::vector<ProcessEntry>* out);

// OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION), then QueryFullProcessImageNameW; empty when
// either fails.
std::filesystem::path ProcessImagePath(uint32_t pid);

// Whether a process with this id still runs, and its image. kUnknown: it exists but may not be
// inspected from here (another account's), so it may well run. An ended process whose object someone
// still holds counts as gone.
enum class ProcessPresence { kGone, kRunning, kUnknown };
ProcessPresence RunningProcessImage(uint32_t pid, std::filesystem::path* image);

// Whether a process with this id runs and was created no later than `time` (an
// OpenedProcess::CreationTime): the process that started a child created at `time`, not a later one
// that took over its id. Opened for PROCESS_QUERY_LIMITED_INFORMATION only.
bool RunsSince(uint32_t pid, uint64_t time);

// One process opened by id for checking and ending it through the same handle (a pidfd on Linux):
// once open, a process that exits cannot be replaced by another that reuses its id.
class OpenedProcess {
 public:
  // OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE); false when it fails.
  bool Open(uint32_t pid);
  // QueryFullProcessImageNameW; empty when it fails or the process has ended.
  std::filesystem::path ImagePath() const;
  // GetProcessTimes' creation time, comparable only with RunsSince; 0 when it cannot be read.
  uint64_t CreationTime() const;
  bool Terminate(uint32_t exit_code);

 private:
  Handle handle_;
  uint32_t pid_ = 0;
};

}  // namespace tavrel::os
