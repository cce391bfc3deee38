/*
 * Reads an adapter's NameServer value under its Tcpip interface key to tell IPv4 DNS servers set
 * by hand from DHCP ones. The adapter GUID is checked for shape before it joins the registry path.
 */
#include "engine/protection/hand_set_dns.h"

#include <algorithm>
#include <cctype>

#include "os/registry.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace {

constexpr wchar_t kInterfacesKey[] = L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
constexpr uint32_t kNameServerBytes = 2048;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": nothing else becomes part of a registry path.
bool IsGuidText(const std::string& s) {
  // 38 characters: two braces, 32 hex digits and dashes at 9, 14, 19 and 24. Checking index 1 to
  // 36 therefore covers the groups of 8, 4, 4, 4 and 12 digits.
  if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

}  // namespace

std::optional<bool> DnsServersSetByHand(const std::string& adapter_guid) {
  if (!IsGuidText(adapter_guid)) return std::nullopt;
  os::RegistryKey key;
  if (os::RegistryKey::OpenLocalMachine(kInterfacesKey + os::Utf8ToWide(adapter_guid), os::RegistryKey::kRead,
                                        &key) != 0)
    return std::nullopt;
  os::RegistryValue value;
  // A missing or non-string value means no servers were set by hand. Only a bad GUID or a key that
  // cannot be opened gives an empty result.
  if (key.QueryValue(L"NameServer", kNameServerBytes, &value) != 0 || value.type != os::kRegSz) return false;
  return std::any_of(value.text.begin(), value.text.end(), [](wchar_t c) { return c != L' ' && c != L','; });
}

}  // namespace tavrel
