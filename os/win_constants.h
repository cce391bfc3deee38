/*
 * Names fixed Win32 numbers so engine code can compare exit codes, wait timeouts and error codes
 * without including windows.h. Each value has to match the system constant with the same meaning.
 */
#pragma once

#include <cstdint>

// Win32 numbers the engine logs or branches on, named once.
namespace tavrel::os {

// The exit code of a process still running, so a real exit with this value looks the same.
inline constexpr uint32_t kStillActive = 259;
// The wait timeout with all bits set, meaning no time limit.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorBrokenPipe = 109;
inline constexpr uint32_t kErrorBadExeFormat = 193;
inline constexpr uint32_t kErrorPipeBusy = 231;
inline constexpr uint32_t kErrorPipeConnected = 535;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorSemTimeout = 121;
inline constexpr uint32_t kErrorServiceAlreadyRunning = 1056;
inline constexpr uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr uint32_t kErrorServiceNotActive = 1062;
inline constexpr uint32_t kErrorFailedServiceControllerConnect = 1063;

}  // namespace tavrel::os
