/*
 * Checks method-call arguments for the session and delay methods. Each reader needs a map and
 * returns a MethodError at the first missing or wrongly typed member. Outputs are written only
 * after every check has passed.
 */
#include "plugin/method_arguments.h"

namespace tavrel {

namespace {

// Null both when the key is absent and when its value is not text, so callers cannot tell the two
// apart.
const std::string* TextMember(const flutter::EncodableMap& map, const char* key) {
  const auto it = map.find(flutter::EncodableValue(key));
  return it == map.end() ? nullptr : std::get_if<std::string>(&it->second);
}

MethodError Invalid(const std::string& method) {
  return {kInvalidArguments, "Invalid arguments for " + method};
}

}  // namespace

std::optional<MethodError> ReadSessionArguments(const std::string& method, const flutter::EncodableValue* arguments,
                                                SessionArguments* out) {
  const auto* map = arguments ? std::get_if<flutter::EncodableMap>(arguments) : nullptr;
  if (!map) return Invalid(method);
  const std::string* remark = TextMember(*map, "remark");
  const std::string* config = TextMember(*map, "config");
  // remark is only checked for presence; it is never copied out.
  if (!remark || !config) return MethodError{kInvalidArguments, "Missing remark or config"};
  // Points into the caller's arguments and is valid only while they live.
  out->map = map;
  out->config = *config;
  const auto flag = map->find(flutter::EncodableValue("proxy_only"));
  const bool* proxy_only = flag == map->end() ? nullptr : std::get_if<bool>(&flag->second);
  // For example, "proxy_only" given as the text "true" gives false.
  out->proxy_only = proxy_only && *proxy_only;
  return std::nullopt;
}

std::optional<MethodError> ReadDelayArguments(const std::string& method, const flutter::EncodableValue* arguments,
                                              std::string* config, std::string* url) {
  const auto* map = arguments ? std::get_if<flutter::EncodableMap>(arguments) : nullptr;
  if (!map) return Invalid(method);
  const std::string* u = TextMember(*map, "url");
  if (!u) return Invalid(method);
  // Only getServerDelay needs config; any other method name reads url alone.
  if (method == "getServerDelay") {
    const std::string* c = TextMember(*map, "config");
    if (!c) return Invalid(method);
    *config = *c;
  }
  *url = *u;
  return std::nullopt;
}

}  // namespace tavrel
