#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

inline constexpr char kProxySharingRuleName[] = "Tavrel Proxy Sharing";

// "1080,8080": the ports in order, no blanks.
std::string JoinPorts(const std::vector<int32_t>& ports);

// Deletes the sharing rule by its name; silent when there is none.
void DeleteProxySharingRule();

}  // namespace tavrel
