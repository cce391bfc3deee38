#include "engine/protection/resolver_policy.h"

#include <mutex>

#include "engine/tunnel_log.h"
#include "os/registry.h"

namespace tavrel {

namespace {

// The connect thread disables and the thread of Stop restores: one lock keeps the record whole.
std::mutex& PolicyMutex() {
  static std::mutex m;
  return m;
}

ResolverPolicyState& State() {
  static ResolverPolicyState state;
  return state;
}

void DisableValue(const wchar_t* key_path, const wchar_t* name, bool* had, uint32_t* value) {
  os::RegistryKey key;
  if (os::RegistryKey::CreateLocalMachine(key_path, &key) != 0) return;
  os::RegistryValue old;
  if (key.QueryValue(name, sizeof(uint32_t), &old) == 0 && old.type == os::kRegDword) {
    *had = true;
    *value = old.dword;
  }
  key.SetDword(name, 1);
}

void RestoreValue(const wchar_t* key_path, const wchar_t* name, bool had, uint32_t value) {
  os::RegistryKey key;
  if (os::RegistryKey::OpenLocalMachine(key_path, os::RegistryKey::kSetValue, &key) != 0) return;
  if (had)
    key.SetDword(name, value);
  else
    key.DeleteValue(name);
}

}  // namespace

ResolverPolicyState ResolverPolicy() {
  std::lock_guard lock(PolicyMutex());
  return State();
}

void DisableSmartResolution() {
  std::lock_guard lock(PolicyMutex());
  ResolverPolicyState& s = State();
  DisableValue(kDnsClientPolicyKey, kSmartNameValue, &s.had_smart_name_value, &s.smart_name_value);
  DisableValue(kDnscacheParametersKey, kParallelValue, &s.had_parallel_value, &s.parallel_value);
  s.applied = true;
  TunnelLog("dns-guard: SMHNR / parallel DNS disabled for tunnel session");
}

void RestoreSmartResolution() {
  std::lock_guard lock(PolicyMutex());
  ResolverPolicyState& s = State();
  if (!s.applied) return;
  RestoreValue(kDnsClientPolicyKey, kSmartNameValue, s.had_smart_name_value, s.smart_name_value);
  RestoreValue(kDnscacheParametersKey, kParallelValue, s.had_parallel_value, s.parallel_value);
  s = ResolverPolicyState{};
  TunnelLog("dns-guard: SMHNR policy restored");
}

}  // namespace tavrel
