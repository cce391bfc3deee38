#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavrel::os {

// ERROR_CANCELLED: the user declined the elevation prompt.
inline constexpr uint32_t kErrorCancelled = 1223;

// OpenProcessToken(TOKEN_QUERY) and GetTokenInformation(TokenElevation) for this process: false
// when the token cannot be opened or read, else whether the process runs elevated.
bool QueryTokenElevation(bool* elevated);

// ShellExecuteExW with the verb "runas" (SEE_MASK_NOCLOSEPROCESS, no owner window, SW_SHOWNORMAL):
// starts file elevated with the given parameters through the elevation prompt. The returned
// process handle is closed. 0, or the error (kErrorCancelled when the prompt was declined).
uint32_t ShellExecuteRunAs(const std::filesystem::path& file, const std::string& parameters);

}  // namespace tavrel::os
