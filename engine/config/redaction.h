#pragma once

#include <string>

namespace tavrel {

inline constexpr char kRedacted[] = "<redacted>";

// The configuration with the quoted values of credential keys ("id", "password", "privateKey",
// "publicKey", "shortId", "psk", ...) replaced by a placeholder, for diagnostics.
std::string RedactCredentials(const std::string& config);

}  // namespace tavrel
