#pragma once

#include <cstdint>

// Win32 numbers the engine logs or branches on, named once.
namespace tavrel::os {

inline constexpr uint32_t kStillActive = 259;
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

}  // namespace tavrel::os
