#pragma once

#include <cstdint>

namespace tavrel {

inline constexpr wchar_t kDnsClientPolicyKey[] = L"SOFTWARE\\Policies\\Microsoft\\Windows NT\\DNSClient";
inline constexpr wchar_t kSmartNameValue[] = L"DisableSmartNameResolution";
inline constexpr wchar_t kDnscacheParametersKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\Dnscache\\Parameters";
inline constexpr wchar_t kParallelValue[] = L"DisableParallelAandAAAA";

// The two resolver switches as they were before the tunnel.
struct ResolverPolicyState {
  bool applied = false;
  bool had_smart_name_value = false;
  uint32_t smart_name_value = 0;
  bool had_parallel_value = false;
  uint32_t parallel_value = 0;
};

// The process-wide record.
ResolverPolicyState ResolverPolicy();

// Switches off smart multi-homed name resolution and parallel A/AAAA queries, remembering the
// values they had.
void DisableSmartResolution();
// Puts them back (or deletes them when there were none); nothing without an earlier disable.
void RestoreSmartResolution();
// The two values as the state holds them; true when both are so afterwards.
bool RestoreResolverPolicy(const ResolverPolicyState& state);

}  // namespace tavrel
