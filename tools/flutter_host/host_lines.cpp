/*
 * Converts the host's JSON lines to and from channel values. ParseInputLine classifies one input
 * line as blank, invalid, a wait or a call. The line builders each produce one compact JSON object
 * per reply or event, and ordered_json keeps the keys in the order written. Values cross between
 * JSON and EncodableValue through ValueFromJson and ValueToJson.
 */
#include "tools/flutter_host/host_lines.h"

#include <cmath>

#include "tools/flutter_host/value_json.h"

namespace tavrel::flutter_host {
namespace {

// A carriage return counts as whitespace, so CRLF input and empty lines are both blank.
bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// kind already defaults to kInvalid, so only the reason is set.
InputLine Invalid(std::string problem) {
  InputLine parsed;
  parsed.problem = std::move(problem);
  return parsed;
}

nlohmann::ordered_json ErrorObject(const std::string& code, const std::string& message,
                           const flutter::EncodableValue* details) {
  nlohmann::ordered_json error = {{"code", code}, {"message", message}};
  // A null pointer or a null value leaves out "details" entirely.
  if (details && !details->IsNull()) error["details"] = ValueToJson(*details);
  return error;
}

}  // namespace

InputLine ParseInputLine(const std::string& line) {
  if (IsBlank(line)) {
    InputLine blank;
    blank.kind = InputLine::Kind::kBlank;
    return blank;
  }
  // With exceptions off, malformed text yields a discarded value instead of throwing.
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) return Invalid("not a JSON object");
  // "wait" takes precedence: {"wait": 1, "method": "x"} is a wait, not a call.
  if (json.contains("wait")) {
    const auto& seconds = json["wait"];
    // Integers pass too, since get<double> converts them. -1 and "2" are rejected.
    if (!seconds.is_number() || !std::isfinite(seconds.get<double>()) || seconds.get<double>() < 0) {
      return Invalid("\"wait\" takes a number of seconds, 0 or more");
    }
    InputLine wait;
    wait.kind = InputLine::Kind::kWait;
    wait.wait_seconds = seconds.get<double>();
    return wait;
  }
  if (!json.contains("method") || !json["method"].is_string()) return Invalid("a call needs \"method\", a string");
  InputLine call;
  call.kind = InputLine::Kind::kCall;
  // A missing id becomes JSON null; any JSON value is echoed unchanged.
  call.id = json.value("id", nlohmann::ordered_json());
  call.method = json["method"].get<std::string>();
  // Without "arguments", the call carries an empty (null) EncodableValue.
  if (json.contains("arguments")) call.arguments = ValueFromJson(json["arguments"]);
  return call;
}

std::string SuccessLine(const nlohmann::ordered_json& id, const std::string& method, const flutter::EncodableValue* result) {
  // A null result pointer is written as "result": null.
  return nlohmann::ordered_json{{"id", id}, {"method", method}, {"result", result ? ValueToJson(*result) : nullptr}}.dump();
}

std::string ErrorLine(const nlohmann::ordered_json& id, const std::string& method, const std::string& code,
                      const std::string& message, const flutter::EncodableValue* details) {
  return nlohmann::ordered_json{{"id", id}, {"method", method}, {"error", ErrorObject(code, message, details)}}.dump();
}

std::string NotImplementedLine(const nlohmann::ordered_json& id, const std::string& method) {
  return nlohmann::ordered_json{{"id", id}, {"method", method}, {"notImplemented", true}}.dump();
}

std::string EventLine(const flutter::EncodableValue* event) {
  return nlohmann::ordered_json{{"event", event ? ValueToJson(*event) : nullptr}}.dump();
}

std::string EventErrorLine(const std::string& code, const std::string& message,
                           const flutter::EncodableValue* details) {
  return nlohmann::ordered_json{{"eventError", ErrorObject(code, message, details)}}.dump();
}

std::string EndOfStreamLine() { return nlohmann::ordered_json{{"endOfStream", true}}.dump(); }

}  // namespace tavrel::flutter_host
