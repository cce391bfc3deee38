#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrel {

inline constexpr char kTunnelAdapterName[] = "Tavrel";

// "Tavrel", or "Tavrel", one blank and one or more decimal digits (how Windows numbers duplicates).
bool IsTunnelAdapterName(const std::string& name);

// The number of a numbered tunnel name; empty for "Tavrel", other names, and numbers beyond an int.
std::optional<int> TunnelAdapterNumber(const std::string& name);

// Which of the names is the tunnel adapter: exactly "Tavrel" wins (the first or the last of
// several, as asked), else the smallest number.
enum class ExactNamePick { kFirst, kLast };
std::optional<size_t> ChooseTunnelAdapter(const std::vector<std::string>& names,
                                          ExactNamePick pick = ExactNamePick::kFirst);

}  // namespace tavrel
