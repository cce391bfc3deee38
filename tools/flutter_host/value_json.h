#pragma once

// Channel values and JSON, both ways, for the host's lines.
#include <flutter/encodable_value.h>

#include <nlohmann/json.hpp>

namespace tavrel::flutter_host {

// Integers that fit 32 bits become int32, larger ones int64, as the application's side encodes them;
// an unsigned integer beyond int64 becomes a double. Object keys become string keys.
flutter::EncodableValue ValueFromJson(const nlohmann::ordered_json& json);

// Typed lists become arrays; a map key that is no string is written as its own JSON text.
nlohmann::ordered_json ValueToJson(const flutter::EncodableValue& value);

}  // namespace tavrel::flutter_host
