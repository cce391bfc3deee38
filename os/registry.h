#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::os {

inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegDword = 4;

struct RegistryValue {
  uint32_t type = 0;
  std::wstring text;  // REG_SZ, without the terminating zero
  uint32_t dword = 0;
};

// An open key below HKEY_LOCAL_MACHINE.
class RegistryKey {
 public:
  struct Impl;
  enum Access : uint32_t { kRead = 1, kSetValue = 2 };

  RegistryKey();
  ~RegistryKey();
  RegistryKey(RegistryKey&&) noexcept;
  RegistryKey& operator=(RegistryKey&&) noexcept;

  // RegOpenKeyExW(HKEY_LOCAL_MACHINE, path): 0 or the error.
  static uint32_t OpenLocalMachine(const std::wstring& path, uint32_t access, RegistryKey* out);
  // RegCreateKeyExW below HKEY_LOCAL_MACHINE with read and write access.
  static uint32_t CreateLocalMachine(const std::wstring& path, RegistryKey* out);
  uint32_t OpenSubkey(const std::wstring& name, uint32_t access, RegistryKey* out) const;

  // RegEnumKeyExW names (up to 256 characters each).
  std::vector<std::wstring> SubkeyNames() const;
  // RegQueryValueExW into a buffer of `max_bytes`: 0, or the error.
  uint32_t QueryValue(const std::wstring& name, uint32_t max_bytes, RegistryValue* out) const;
  uint32_t SetString(const std::wstring& name, const std::wstring& value);
  uint32_t SetDword(const std::wstring& name, uint32_t value);
  uint32_t DeleteValue(const std::wstring& name);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrel::os
