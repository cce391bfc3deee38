/*
 * Loads shared libraries with dlopen and finds symbols with dlsym, passing the library around as
 * an integer LibraryHandle.
 */
#include "os/dynamic_library.h"

#include <dlfcn.h>

namespace tavrel::os {

LibraryHandle LoadLibraryForProcess(const std::filesystem::path& path, std::string* error) {
  // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here and not at
  // first use.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = ::dlerror();
    *error = reason ? reason : "dlopen failed";
    // A handle of 0 means failure, with error set.
    return 0;
  }
  return reinterpret_cast<LibraryHandle>(library);
}

void* LibrarySymbol(LibraryHandle library, const char* name) {
  return ::dlsym(reinterpret_cast<void*>(library), name);
}

std::string LibraryFileName(const std::string& base) { return base + ".so"; }

}  // namespace tavrel::os
