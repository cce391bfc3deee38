#pragma once

// The host's input and output lines: JSON, one object a line.
#include <flutter/encodable_value.h>

#include <nlohmann/json.hpp>

#include <string>

namespace tavrel::flutter_host {

// One input line: {"id": N, "method": "...", "arguments": ...} or {"wait": SECONDS}.
struct InputLine {
  enum class Kind { kCall, kWait, kBlank, kInvalid } kind = Kind::kInvalid;
  nlohmann::ordered_json id;  // echoed back as given
  std::string method;
  flutter::EncodableValue arguments;
  double wait_seconds = 0;
  std::string problem;  // why a line is invalid
};

InputLine ParseInputLine(const std::string& line);

// Reply lines: {"id", "method"} with "result", or "error": {"code", "message"[, "details"]}, or
// "notImplemented": true.
std::string SuccessLine(const nlohmann::ordered_json& id, const std::string& method, const flutter::EncodableValue* result);
std::string ErrorLine(const nlohmann::ordered_json& id, const std::string& method, const std::string& code,
                      const std::string& message, const flutter::EncodableValue* details);
std::string NotImplementedLine(const nlohmann::ordered_json& id, const std::string& method);

// Event lines: {"event": value}, {"eventError": {"code", "message"[, "details"]}}, {"endOfStream": true}.
std::string EventLine(const flutter::EncodableValue* event);
std::string EventErrorLine(const std::string& code, const std::string& message,
                           const flutter::EncodableValue* details);
std::string EndOfStreamLine();

}  // namespace tavrel::flutter_host
