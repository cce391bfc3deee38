/*
 * Opens, creates and reads keys under HKEY_LOCAL_MACHINE and reads and writes their string and
 * DWORD values. A RegistryKey owns its HKEY through Impl, which closes it. A default-constructed
 * key has no Impl, so each member call on it returns ERROR_INVALID_HANDLE or an empty list.
 * Results are the registry's own error codes with 0 for success, and the open and create functions
 * fill *out only on success.
 */
#include "os/registry.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace tavrel::os {

struct RegistryKey::Impl {
  HKEY key = nullptr;
  ~Impl() {
    if (key) ::RegCloseKey(key);
  }
};

namespace {
REGSAM Sam(uint32_t access) {
  // Only kRead and kSetValue map to rights; other bits are ignored, and 0 asks for no access.
  REGSAM sam = 0;
  if (access & RegistryKey::kRead) sam |= KEY_READ;
  if (access & RegistryKey::kSetValue) sam |= KEY_SET_VALUE;
  return sam;
}
}  // namespace

RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;

uint32_t RegistryKey::OpenLocalMachine(const std::wstring& path, uint32_t access, RegistryKey* out) {
  HKEY k = nullptr;
  const LONG r = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, Sam(access), &k);
  if (r != ERROR_SUCCESS) return static_cast<uint32_t>(r);
  // Replaces any key *out held, which closes it.
  out->impl_ = std::make_unique<Impl>();
  out->impl_->key = k;
  return 0;
}

uint32_t RegistryKey::CreateLocalMachine(const std::wstring& path, RegistryKey* out) {
  HKEY k = nullptr;
  // The key is always opened with read and set-value access; an existing key is opened rather than
  // replaced.
  const LONG r = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_SET_VALUE,
                                   nullptr, &k, nullptr);
  if (r != ERROR_SUCCESS) return static_cast<uint32_t>(r);
  out->impl_ = std::make_unique<Impl>();
  out->impl_->key = k;
  return 0;
}

uint32_t RegistryKey::OpenSubkey(const std::wstring& name, uint32_t access, RegistryKey* out) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  HKEY k = nullptr;
  const LONG r = ::RegOpenKeyExW(impl_->key, name.c_str(), 0, Sam(access), &k);
  if (r != ERROR_SUCCESS) return static_cast<uint32_t>(r);
  out->impl_ = std::make_unique<Impl>();
  out->impl_->key = k;
  return 0;
}

std::vector<std::wstring> RegistryKey::SubkeyNames() const {
  std::vector<std::wstring> names;
  if (!impl_) return names;
  for (DWORD i = 0;; ++i) {
    // Holds a key name of up to 255 characters plus its terminator.
    wchar_t name[257];
    DWORD len = 257;
    // Any error, ERROR_NO_MORE_ITEMS at the end included, ends the listing with the names found so
    // far.
    if (::RegEnumKeyExW(impl_->key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.emplace_back(name, len);
  }
  return names;
}

uint32_t RegistryKey::QueryValue(const std::wstring& name, uint32_t max_bytes, RegistryValue* out) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  // Whole wide characters plus room for a terminator the value may lack, whatever the limit's parity.
  std::vector<wchar_t> buf(max_bytes / sizeof(wchar_t) + 2, L'\0');
  // size starts at max_bytes, so a longer value fails with ERROR_MORE_DATA and leaves *out
  // unchanged; max_bytes 7 gives a 5-character buffer, of which at most 7 bytes are written, so a
  // zero always follows.
  DWORD type = 0, size = max_bytes;
  const LONG r = ::RegQueryValueExW(impl_->key, name.c_str(), nullptr, &type,
                                    reinterpret_cast<BYTE*>(buf.data()), &size);
  if (r != ERROR_SUCCESS) return static_cast<uint32_t>(r);
  out->type = type;
  if (type == REG_SZ) {
    // Counts the characters read, capped below the buffer's end, then cuts at the first null; 10
    // bytes holding "ab" and three nulls give "ab".
    const size_t chars = std::min<size_t>(size / sizeof(wchar_t), buf.size() - 1);
    out->text.assign(buf.data(), std::find(buf.data(), buf.data() + chars, L'\0'));
  }
  // A REG_DWORD shorter than four bytes leaves out->dword unchanged, and other types set only
  // out->type.
  if (type == REG_DWORD && size >= sizeof(DWORD)) std::memcpy(&out->dword, buf.data(), sizeof(DWORD));
  return 0;
}

uint32_t RegistryKey::SetString(const std::wstring& name, const std::wstring& value) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  // The size counts the terminating null, so "abc" is stored as 8 bytes.
  return static_cast<uint32_t>(::RegSetValueExW(impl_->key, name.c_str(), 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(value.c_str()),
                                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

uint32_t RegistryKey::SetDword(const std::wstring& name, uint32_t value) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  const DWORD v = value;
  return static_cast<uint32_t>(
      ::RegSetValueExW(impl_->key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v)));
}

uint32_t RegistryKey::DeleteValue(const std::wstring& name) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  return static_cast<uint32_t>(::RegDeleteValueW(impl_->key, name.c_str()));
}

}  // namespace tavrel::os
