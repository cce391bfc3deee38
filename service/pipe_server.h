#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "os/named_pipe.h"

namespace tavrel {

// Who may open the pipe: SYSTEM in full, local users read and write.
inline constexpr char kPipeSddl[] = "O:BAG:BAD:(A;;GA;;;SY)(A;;GRGW;;;BU)(A;;GRGW;;;AU)";
// A client that stalls mid-request, or does not take its answer, is dropped after this.
inline constexpr uint32_t kConnectionDeadlineMs = 5000;

using CommandHandler =
    std::function<void(uint32_t command, const std::string& payload, std::string* response)>;

// Serves one client at a time until stop is set; a waiting server needs WakePipeServer to see it.
void RunPipeServer(std::atomic<bool>& stop, const CommandHandler& handler,
                   uint32_t deadline_ms = kConnectionDeadlineMs);
void HandleConnection(os::NamedPipe pipe, const CommandHandler& handler,
                      uint32_t deadline_ms = kConnectionDeadlineMs);
bool VerifyCallerProcess(os::NamedPipe& pipe);
// The running executable's folder without a trailing separator; empty on failure.
std::wstring GetInstallDirectory();
void WakePipeServer();

}  // namespace tavrel
