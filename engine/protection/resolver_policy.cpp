/*
 * Records and switches off two DNS resolver values in the local-machine registry for a tunnel
 * session, then puts them back afterwards. DisableSmartResolution copies the earlier DWORD values
 * into one process-wide ResolverPolicyState, journals that state, and writes 1 to both values.
 * RestoreSmartResolution rewrites or deletes the values from that state, then clears it. Both
 * calls hold one mutex, so a disable and a restore running on different threads each see a whole
 * record. RestoreResolverPolicy takes the state as an argument, so it works without the
 * process-wide record.
 */
#include "engine/protection/resolver_policy.h"

#include <mutex>

#include "engine/recovery/recovery_journal.h"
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

// If the key can't be had, or the value is absent or isn't a DWORD, *had and *value stay as they
// were, so the state remembers had=false.
void ReadValue(const wchar_t* key_path, const wchar_t* name, bool* had, uint32_t* value) {
  os::RegistryKey key;
  if (os::RegistryKey::CreateLocalMachine(key_path, &key) != 0) return;
  os::RegistryValue old;
  if (key.QueryValue(name, sizeof(uint32_t), &old) == 0 && old.type == os::kRegDword) {
    *had = true;
    *value = old.dword;
  }
}

void DisableValue(const wchar_t* key_path, const wchar_t* name) {
  os::RegistryKey key;
  if (os::RegistryKey::CreateLocalMachine(key_path, &key) != 0) return;
  key.SetDword(name, 1);
}

bool RestoreValue(const wchar_t* key_path, const wchar_t* name, bool had, uint32_t value) {
  os::RegistryKey key;
  // If the key can't be opened, the result is success only when there was nothing to restore: an
  // originally absent value counts as restored, a present one as failed.
  if (os::RegistryKey::OpenLocalMachine(key_path, os::RegistryKey::kSetValue, &key) != 0) return had == false;
  if (had) return key.SetDword(name, value) == 0;
  key.DeleteValue(name);  // fails when it is already gone, which is the aim
  return true;
}

}  // namespace

bool RestoreResolverPolicy(const ResolverPolicyState& s) {
  // Both restores run before the results are combined, so a failure on the first value never skips
  // the second.
  const bool smart =
      RestoreValue(kDnsClientPolicyKey, kSmartNameValue, s.had_smart_name_value, s.smart_name_value);
  return RestoreValue(kDnscacheParametersKey, kParallelValue, s.had_parallel_value, s.parallel_value) &&
         smart;
}

ResolverPolicyState ResolverPolicy() {
  std::lock_guard lock(PolicyMutex());
  return State();
}

void DisableSmartResolution() {
  std::lock_guard lock(PolicyMutex());
  ResolverPolicyState& s = State();
  // Only the first disable reads the originals; otherwise a repeated call would record its own 1s
  // as the values to put back.
  if (!s.applied) {
    ReadValue(kDnsClientPolicyKey, kSmartNameValue, &s.had_smart_name_value, &s.smart_name_value);
    ReadValue(kDnscacheParametersKey, kParallelValue, &s.had_parallel_value, &s.parallel_value);
  }
  // The journal entry is written before the registry changes, so an interruption between the two
  // still leaves a record of what to restore.
  JournalChange(ResolverPolicyRecord(s));
  DisableValue(kDnsClientPolicyKey, kSmartNameValue);
  DisableValue(kDnscacheParametersKey, kParallelValue);
  s.applied = true;
  TunnelLog("dns-guard: SMHNR / parallel DNS disabled for tunnel session");
}

void RestoreSmartResolution() {
  std::lock_guard lock(PolicyMutex());
  ResolverPolicyState& s = State();
  if (!s.applied) return;
  // The journal record is cleared only when both values came back; the in-memory state is reset
  // either way.
  if (RestoreResolverPolicy(s)) JournalUndone(RecordKind::kResolverPolicy);
  s = ResolverPolicyState{};
  TunnelLog("dns-guard: SMHNR policy restored");
}

}  // namespace tavrel
