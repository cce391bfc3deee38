#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavrel {

inline constexpr int32_t kProxyApiPort = 10085;

// Local port probes, passed in so the rewrite stays free of sockets.
struct PortProbe {
  std::function<bool(int32_t)> is_free;
  std::function<uint16_t()> find_free;  // 0 when none could be found
};

struct ApiConfigInjection {
  std::string text;
  bool write_file = false;                 // the file must be written back with text
  std::optional<std::string> api_address;  // set when an API member was added
};

// The proxy-mode rewrite: busy ports moved to free ones, statistics and policy members at the top,
// an API member after the "log" object (or at the top) when the configuration has none.
ApiConfigInjection InjectApiConfigText(const std::string& config, const PortProbe& probe);

// The API address a configuration's "api" object names, if any.
std::optional<std::string> DetectApiAddressText(const std::string& config);

}  // namespace tavrel
