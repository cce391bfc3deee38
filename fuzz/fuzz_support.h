#pragma once

// What every harness shares: a quiet, private environment, and the JSON checks the invariants use.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "os/paths.h"

namespace tavrel::fuzz {

using nlohmann::json;

inline std::string Input(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A broken invariant: say which, then abort so libFuzzer keeps the input.
inline void Check(bool ok, const char* what, const std::string& detail = std::string()) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.substr(0, 2000).c_str());
  std::abort();
}

inline bool IsValidJson(const std::string& text) {
  return json::accept(text);
}

// Valid JSON whose top level is an object: what a configuration is.
inline bool IsConfigObject(const std::string& text) {
  // The JSON reader stops at a NUL; the functions under test read the whole text.
  if (text.find('\0') != std::string::npos || !json::accept(text)) return false;
  return json::parse(text).is_object();
}

inline bool IsUtf8(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

// Whether some object repeats a key; the tree then holds only the last value, the text both.
inline bool HasDuplicateKeys(const std::string& text) {
  std::vector<std::set<std::string>> seen;
  bool duplicate = false;
  json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) seen.emplace_back();
    if (event == json::parse_event_t::object_end) seen.pop_back();
    if (event == json::parse_event_t::key && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  const json ignored = json::parse(text, cb, false);
  (void)ignored;
  return duplicate;
}

// Calls visit on every object of the tree.
template <typename F>
void ForEachObject(const json& j, F& visit) {
  if (j.is_object()) visit(j);
  if (j.is_structured())
    for (const auto& child : j) ForEachObject(child, visit);
}

}  // namespace tavrel::fuzz

// Each harness is one translation unit, so this header defines the start-up hook for all: the
// functions log and print progress, and both stay away from the terminal and the real machine.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavrel::os::SetEnv("TAVREL_SIMHOST", (tavrel::os::TempDirectory() / "tavrel-fuzz-simhost").string());
  std::cerr.setstate(std::ios::failbit);
  return 0;
}
