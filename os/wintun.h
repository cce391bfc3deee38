#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "os/guid.h"

namespace tavrel::os {

// wintun.dll loaded at run time, with its three entry points bound by name.
class WintunLibrary {
 public:
  struct Impl;
  using AdapterHandle = void*;  // WINTUN_ADAPTER_HANDLE; null for none

  WintunLibrary();
  ~WintunLibrary();  // frees the module; adapters are not closed
  WintunLibrary(const WintunLibrary&) = delete;
  WintunLibrary& operator=(const WintunLibrary&) = delete;

  // LoadLibraryExW of the full path with the safe search flags: 0, or GetLastError.
  uint32_t Load(const std::filesystem::path& dll);
  bool Loaded() const;
  // GetProcAddress of WintunCreateAdapter, WintunOpenAdapter and WintunCloseAdapter: all or none.
  bool BindExports();
  void Unload();

  // Null on failure with *error = GetLastError.
  AdapterHandle OpenAdapter(const std::wstring& name, uint32_t* error);
  AdapterHandle CreateAdapter(const std::wstring& name, const std::wstring& tunnel_type, const Guid& guid,
                              uint32_t* error);
  void CloseAdapter(AdapterHandle adapter);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrel::os
