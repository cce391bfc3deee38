/*
 * Converts recursively between nlohmann JSON and Flutter EncodableValue. ValueFromJson picks the
 * narrowest integer type and turns arrays and objects into lists and maps. ValueToJson visits the
 * value's variant, writing lists and maps as arrays and objects and handing the other alternatives
 * to nlohmann.
 */
#include "tools/flutter_host/value_json.h"

#include <cmath>
#include <limits>
#include <string>

namespace tavrel::flutter_host {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

EncodableValue ValueFromJson(const nlohmann::ordered_json& json) {
  switch (json.type()) {
    case nlohmann::ordered_json::value_t::boolean:
      return EncodableValue(json.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned: {
      // For example, 18446744073709551615 exceeds int64, so it becomes the double
      // 1.8446744073709552e19 and loses precision.
      if (json.is_number_unsigned() && json.get<uint64_t>() > uint64_t{std::numeric_limits<int64_t>::max()}) {
        return EncodableValue(json.get<double>());
      }
      const int64_t n = json.get<int64_t>();
      // 5 becomes int32; 3000000000 and -3000000000 fall outside and stay int64.
      if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) {
        return EncodableValue(static_cast<int32_t>(n));
      }
      return EncodableValue(n);
    }
    case nlohmann::ordered_json::value_t::number_float:
      return EncodableValue(json.get<double>());
    case nlohmann::ordered_json::value_t::string:
      return EncodableValue(json.get<std::string>());
    case nlohmann::ordered_json::value_t::array: {
      EncodableList list;
      for (const auto& item : json) list.push_back(ValueFromJson(item));
      return EncodableValue(std::move(list));
    }
    case nlohmann::ordered_json::value_t::object: {
      EncodableMap map;
      // Every key becomes a string EncodableValue; the resulting EncodableMap orders entries by
      // its own key comparison.
      for (const auto& [key, item] : json.items()) map[EncodableValue(key)] = ValueFromJson(item);
      return EncodableValue(std::move(map));
    }
    default:
      // Null and any other JSON type become the empty value.
      return EncodableValue();
  }
}

nlohmann::ordered_json ValueToJson(const EncodableValue& value) {
  return std::visit(
      [](const auto& v) -> nlohmann::ordered_json {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<V, EncodableList>) {
          nlohmann::ordered_json array = nlohmann::ordered_json::array();
          for (const EncodableValue& item : v) array.push_back(ValueToJson(item));
          return array;
        } else if constexpr (std::is_same_v<V, EncodableMap>) {
          nlohmann::ordered_json object = nlohmann::ordered_json::object();
          for (const auto& [key, item] : v) {
            const auto* text = std::get_if<std::string>(&key);
            // A key that is not a string is written as its JSON text, so the int key 7 becomes "7"
            // and a list key becomes "[1,2]".
            object[text ? *text : ValueToJson(key).dump()] = ValueToJson(item);
          }
          return object;
        } else if constexpr (std::is_same_v<V, double>) {
          // JSON has no NaN or infinity.
          return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
        } else {
          // This covers bool, int32, int64, string and the typed lists, which nlohmann writes as
          // numbers, strings or arrays.
          return nlohmann::ordered_json(v);
        }
      },
      static_cast<const flutter::internal::EncodableValueVariant&>(value));
}

}  // namespace tavrel::flutter_host
