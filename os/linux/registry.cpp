/*
 * Carries a Windows-style registry API for the local-machine hive over the key list of the
 * simulated machine kept by the simhost store. A RegistryKey holds only its full "HKLM\..." path
 * and the access mask it was opened with. Every lookup reads the store again and every change goes
 * through Store::Update, so a handle sees changes made after it was opened. Opening checks,
 * without regard to case, that the key or some key below it is listed. Results are Windows error
 * codes, with 0 for success.
 */
#include "os/registry.h"

#include <algorithm>
#include <cctype>

#include "os/linux/simhost/store.h"
#include "os/text_encoding.h"
#include "os/win_constants.h"

namespace tavrel::os {

namespace {

// The cast to unsigned char keeps tolower defined for bytes above 127; the length never changes,
// so offsets in the lowered text match the stored path.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A key exists when it was created or when a key below it was.
bool KeyExists(const simhost::Machine& m, const std::string& path) {
  const std::string lower = Lower(path);
  return std::any_of(m.registry.begin(), m.registry.end(), [&](const simhost::RegistryKey& k) {
    const std::string p = Lower(k.path);
    // The trailing backslash keeps "HKLM\Soft" from counting as present just because
    // "HKLM\Software\X" is listed.
    return p == lower || p.rfind(lower + "\\", 0) == 0;
  });
}

}  // namespace

// The path includes its "HKLM\" root; access is the mask that the value calls test for kRead and
// kSetValue.
struct RegistryKey::Impl {
  std::string path;  // "HKLM\..."
  uint32_t access = 0;
};

RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;

uint32_t RegistryKey::OpenLocalMachine(const std::wstring& path, uint32_t access, RegistryKey* out) {
  const std::string full = "HKLM\\" + WideToUtf8(path);
  // On failure *out is left untouched.
  if (!KeyExists(simhost::Store::Default().Read(), full)) return kErrorFileNotFound;
  out->impl_ = std::make_unique<Impl>(Impl{full, access});
  return 0;
}

uint32_t RegistryKey::CreateLocalMachine(const std::wstring& path, RegistryKey* out) {
  const std::string full = "HKLM\\" + WideToUtf8(path);
  simhost::Store::Default().Update([&](simhost::Machine& m) {
    // EnsureKey adds the key if it is missing. The handle always gets read and set-value access,
    // since no mask is passed in.
    m.EnsureKey(full);
    return true;
  });
  out->impl_ = std::make_unique<Impl>(Impl{full, kRead | kSetValue});
  return 0;
}

uint32_t RegistryKey::OpenSubkey(const std::wstring& name, uint32_t access, RegistryKey* out) const {
  if (!impl_) return kErrorInvalidParameter;
  // The name is appended as given, so it may reach several levels down, e.g. "A\B".
  const std::string full = impl_->path + "\\" + WideToUtf8(name);
  if (!KeyExists(simhost::Store::Default().Read(), full)) return kErrorFileNotFound;
  out->impl_ = std::make_unique<Impl>(Impl{full, access});
  return 0;
}

std::vector<std::wstring> RegistryKey::SubkeyNames() const {
  std::vector<std::wstring> names;
  if (!impl_) return names;
  // Only the first level below this key is kept, cut from the stored path in its own case, in
  // first-seen order with no repeats. For example, HKLM\A\B\C under HKLM\A yields "B".
  const std::string prefix = Lower(impl_->path) + "\\";
  for (const auto& k : simhost::Store::Default().Read().registry) {
    if (Lower(k.path).rfind(prefix, 0) != 0) continue;
    const std::string rest = k.path.substr(prefix.size());
    const std::wstring child = Utf8ToWide(rest.substr(0, rest.find('\\')));
    if (!child.empty() && std::find(names.begin(), names.end(), child) == names.end()) names.push_back(child);
  }
  return names;
}

// A handle without kRead is refused before the value is looked up at all.
uint32_t RegistryKey::QueryValue(const std::wstring& name, uint32_t max_bytes, RegistryValue* out) const {
  if (!impl_ || !(impl_->access & kRead)) return kErrorAccessDenied;
  simhost::Machine m = simhost::Store::Default().Read();
  const simhost::RegistryKey* k = m.FindKey(impl_->path);
  if (!k) return kErrorFileNotFound;
  const auto it = k->values.find(WideToUtf8(name));
  if (it == k->values.end()) return kErrorFileNotFound;
  out->type = it->second.type;
  out->text = Utf8ToWide(it->second.text);
  out->dword = it->second.dword;
  constexpr uint32_t kErrorMoreData = 234;
  // A string needs (length + 1) * 2 bytes as UTF-16 with its terminator. "abc" needs 8, so
  // max_bytes 6 returns 234 while *out is already filled.
  if (out->type == kRegSz && (out->text.size() + 1) * 2 > max_bytes) return kErrorMoreData;
  return 0;
}

uint32_t RegistryKey::SetString(const std::wstring& name, const std::wstring& value) {
  if (!impl_ || !(impl_->access & kSetValue)) return kErrorAccessDenied;
  const std::string path = impl_->path;
  simhost::Store::Default().Update([&](simhost::Machine& m) {
    // EnsureKey brings back the key if it was removed after this handle was opened.
    m.EnsureKey(path).values[WideToUtf8(name)] = simhost::RegistryValue{kRegSz, WideToUtf8(value), 0};
    return true;
  });
  return 0;
}

uint32_t RegistryKey::SetDword(const std::wstring& name, uint32_t value) {
  if (!impl_ || !(impl_->access & kSetValue)) return kErrorAccessDenied;
  const std::string path = impl_->path;
  simhost::Store::Default().Update([&](simhost::Machine& m) {
    m.EnsureKey(path).values[WideToUtf8(name)] = simhost::RegistryValue{kRegDword, "", value};
    return true;
  });
  return 0;
}

uint32_t RegistryKey::DeleteValue(const std::wstring& name) {
  if (!impl_ || !(impl_->access & kSetValue)) return kErrorAccessDenied;
  uint32_t result = kErrorFileNotFound;
  const std::string path = impl_->path;
  simhost::Store::Default().Update([&](simhost::Machine& m) {
    simhost::RegistryKey* k = m.FindKey(path);
    // result becomes 0 only when a value was actually erased, and the lambda reports to Update
    // whether anything changed.
    if (k && k->values.erase(WideToUtf8(name)) > 0) result = 0;
    return result == 0;
  });
  return result;
}

}  // namespace tavrel::os
