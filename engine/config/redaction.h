#pragma once

#include <string>

namespace tavrel {

inline constexpr char kRedacted[] = "<redacted>";

// The configuration with the values of credential keys ("id", "password", "privateKey", "publicKey",
// "shortId", "psk", "shortIds", ...) replaced by a placeholder, for diagnostics: a string value by
// "<redacted>", an array by ["<redacted>"]. Other values are kept.
std::string RedactCredentials(const std::string& config);

}  // namespace tavrel
