#include "engine/config/redaction.h"

#include <algorithm>
#include <string_view>

#include "engine/config/json_outline.h"

namespace tavrel {

namespace {

bool IsCredentialKey(std::string_view key) {
  static constexpr std::string_view kKeys[] = {
      "id",   "uuid", "user",      "pass",      "password", "privateKey", "publicKey", "shortId", "psk",
      "preSharedKey", "secretKey", "seed",      "auth",     "token",      "shortIds",  "ids",     "passwords"};
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

}  // namespace

std::string RedactCredentials(const std::string& config) {
  // Whole values go: a string with its escapes, an array with everything nested in it, and a value
  // that never ends takes the rest of the text with it.
  const JsonOutline outline(config);
  std::string out;
  size_t copied = 0;
  for (const JsonMember& m : outline.Members()) {
    const JsonSpan& v = m.value;
    if (m.key_pos < copied || !IsCredentialKey(outline.Key(m)) || (v.first != '"' && v.first != '[')) continue;
    out.append(config, copied, v.begin - copied);
    out += v.first == '"' ? std::string("\"") + kRedacted + "\"" : std::string("[\"") + kRedacted + "\"]";
    copied = v.end == kNoPos ? config.size() : v.end;
  }
  out.append(config, copied, std::string::npos);
  return out;
}

}  // namespace tavrel
