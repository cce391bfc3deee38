#pragma once

#include <optional>
#include <string>

#include "flutter/encodable_value.h"

namespace tavrel {

inline constexpr char kInvalidArguments[] = "INVALID_ARGUMENTS";

struct MethodError {
  std::string code;
  std::string message;
};

// What "startVless" and "restartVless" carry. The configuration is as given (no embedding yet).
struct SessionArguments {
  const flutter::EncodableMap* map = nullptr;
  std::string config;
  bool proxy_only = false;
};

// method is "startVless" or "restartVless". "remark" and "config" must be present and text (one of
// another type counts as missing); "proxy_only" counts only as a bool that is true.
std::optional<MethodError> ReadSessionArguments(const std::string& method, const flutter::EncodableValue* arguments,
                                                SessionArguments* out);

// "getServerDelay" (config and url) and "getConnectedServerDelay" (url only; config stays empty).
std::optional<MethodError> ReadDelayArguments(const std::string& method, const flutter::EncodableValue* arguments,
                                              std::string* config, std::string* url);

}  // namespace tavrel
