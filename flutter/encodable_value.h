#pragma once

// A minimal stand-in for the value types of Flutter's C++ client wrapper (namespace flutter), with
// the same shape: a variant over the standard codec's types, lists and maps of values.
#include <algorithm>
#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace flutter {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

namespace internal {
using EncodableValueVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList, EncodableMap,
                 std::vector<float>>;
}  // namespace internal

class EncodableValue : public internal::EncodableValueVariant {
 public:
  using super = internal::EncodableValueVariant;
  using super::super;
  using super::operator=;

  EncodableValue() = default;
  // A string literal would otherwise pick the bool alternative.
  explicit EncodableValue(const char* s) : super(std::string(s)) {}
  EncodableValue& operator=(const char* s) {
    super::operator=(std::string(s));
    return *this;
  }

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }

  // An int32 or int64 value as int64; throws std::bad_variant_access for other types.
  int64_t LongValue() const {
    if (std::holds_alternative<int32_t>(*this)) return std::get<int32_t>(*this);
    return std::get<int64_t>(*this);
  }

  // Spelled out: the variant's own comparisons recurse into themselves through the list and map
  // alternatives, which clang rejects; those two compare their elements through Compare instead.
  friend std::weak_ordering operator<=>(const EncodableValue& a, const EncodableValue& b) { return Compare(a, b); }
  friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
    return a.index() == b.index() &&
           std::visit([&b](const auto& x) { return x == std::get<std::decay_t<decltype(x)>>(b.base()); },
                      a.base());
  }

 private:
  static std::weak_ordering Compare(const EncodableValue& a, const EncodableValue& b) {
    if (a.index() != b.index()) return a.index() <=> b.index();
    return std::visit(
        [&b](const auto& x) -> std::weak_ordering {
          using T = std::decay_t<decltype(x)>;
          const auto& y = std::get<T>(b.base());
          if constexpr (std::is_same_v<T, EncodableList>) {
            return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end(), Compare);
          } else if constexpr (std::is_same_v<T, EncodableMap>) {
            return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end(), ComparePair);
          } else {
            if (x < y) return std::weak_ordering::less;
            if (y < x) return std::weak_ordering::greater;
            return std::weak_ordering::equivalent;
          }
        },
        a.base());
  }
  static std::weak_ordering ComparePair(const EncodableMap::value_type& a, const EncodableMap::value_type& b) {
    const std::weak_ordering keys = Compare(a.first, b.first);
    return keys != 0 ? keys : Compare(a.second, b.second);
  }

  const super& base() const { return *this; }
};

}  // namespace flutter
