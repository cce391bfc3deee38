#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrel::os {

struct ProcessEntry {
  uint32_t pid = 0;
  std::wstring exe_name;  // PROCESSENTRY32W::szExeFile: the file name only
};

// CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS) walked whole; false when no snapshot was taken.
bool SnapshotProcesses(std::vector<ProcessEntry>* out);

// OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE), then
// QueryFullProcessImageNameW; empty when either fails.
std::filesystem::path ProcessImagePath(uint32_t pid);

// OpenProcess(PROCESS_TERMINATE) + TerminateProcess.
bool TerminateProcessById(uint32_t pid, uint32_t exit_code);

}  // namespace tavrel::os
