/*
 * Loads a library by its absolute path, looks up exported symbols in it, and builds file names
 * with the .dll suffix. The HMODULE is handed out cast to LibraryHandle.
 */
#include "os/dynamic_library.h"

#include <windows.h>

namespace tavrel::os {

LibraryHandle LoadLibraryForProcess(const std::filesystem::path& path, std::string* error) {
  // A full path, and its own folder first for the libraries it needs.
  HMODULE library = ::LoadLibraryExW(std::filesystem::absolute(path).c_str(), nullptr,
                                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!library) {
    *error = "LoadLibraryExW failed with error " + std::to_string(::GetLastError());
    // Zero is the failure handle; *error is written only on failure.
    return 0;
  }
  return reinterpret_cast<LibraryHandle>(library);
}

void* LibrarySymbol(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

// Example: "core" becomes "core.dll".
std::string LibraryFileName(const std::string& base) { return base + ".dll"; }

}  // namespace tavrel::os
