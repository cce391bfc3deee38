/*
 * Recognises the tunnel adapter's name among the numbered duplicates Windows makes ("Tavrel",
 * "Tavrel 2", ...) and picks one from a list. IsTunnelAdapterName checks the form,
 * TunnelAdapterNumber reads the suffix, and ChooseTunnelAdapter uses both: it prefers the exact
 * name, otherwise the lowest number.
 */
#include "engine/protection/tunnel_adapter_name.h"

#include <charconv>
#include <cstring>

namespace tavrel {

bool IsTunnelAdapterName(const std::string& name) {
  const size_t base = std::strlen(kTunnelAdapterName);
  if (name.compare(0, base, kTunnelAdapterName) != 0) return false;
  if (name.size() == base) return true;
  // A blank and at least one digit must follow, so "Tavrel " and "Tavrel2" are rejected.
  if (name.size() < base + 2 || name[base] != ' ') return false;
  for (size_t i = base + 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

std::optional<int> TunnelAdapterNumber(const std::string& name) {
  if (!IsTunnelAdapterName(name) || name == kTunnelAdapterName) return std::nullopt;
  const char* digits = name.data() + std::strlen(kTunnelAdapterName) + 1;
  int n = 0;
  // from_chars reports an error for a suffix too large for an int, such as "Tavrel 99999999999",
  // and the result is then empty.
  const auto r = std::from_chars(digits, name.data() + name.size(), n);
  if (r.ec != std::errc()) return std::nullopt;
  return n;
}

std::optional<size_t> ChooseTunnelAdapter(const std::vector<std::string>& names, ExactNamePick pick) {
  std::optional<size_t> numbered, exact;
  int smallest = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == kTunnelAdapterName) {
      if (pick == ExactNamePick::kFirst) return i;
      exact = i;
    }
    const auto n = TunnelAdapterNumber(names[i]);
    // Example: {"Tavrel 3", "Tavrel 2"} gives index 1. The strict < keeps the earlier of two equal
    // numbers, such as "Tavrel 02" before "Tavrel 2".
    if (n && (!numbered || *n < smallest)) {
      numbered = i;
      smallest = *n;
    }
  }
  return exact ? exact : numbered;
}

}  // namespace tavrel
