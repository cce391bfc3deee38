#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tavrel::test {

// Text surgery must keep a valid configuration valid.
inline bool IsValidJson(const std::string& text) {
  return nlohmann::json::accept(text);
}

inline nlohmann::json ParseJson(const std::string& text) {
  return nlohmann::json::parse(text);
}

}  // namespace tavrel::test
