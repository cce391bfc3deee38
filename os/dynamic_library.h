#pragma once

// Loading a plugin library and finding its entry point (LoadLibraryW / GetProcAddress, dlopen / dlsym).
#include <cstdint>
#include <filesystem>
#include <string>

namespace tavrel::os {

// A loaded library's module handle; 0 is none.
using LibraryHandle = intptr_t;

// Loads the library for the rest of the process: like the application, a host never unloads a
// plugin, whose threads may outlive it. 0 on failure, with the reason in *error.
LibraryHandle LoadLibraryForProcess(const std::filesystem::path& path, std::string* error);

// The exported function or variable named name; null when there is none.
void* LibrarySymbol(LibraryHandle library, const char* name);

// The file name a library called base has on this platform: base.dll, base.so.
std::string LibraryFileName(const std::string& base);

}  // namespace tavrel::os
