// Redaction: a valid text stays valid, and every credential value is gone, whole.
#include <cstddef>
#include <cstdint>

#include "engine/config/redaction.h"
#include "fuzz/fuzz_support.h"

using namespace tavrel;
using namespace tavrel::fuzz;

namespace {

// The harness's own list of credential keys; the final check compares RedactCredentials against
// the tree this list produces, so any key that one redacts and the other does not breaks it.
bool IsCredentialKey(const std::string& key) {
  static const std::set<std::string> keys = {"id",        "uuid",  "user",      "pass",         "password",
                                             "privateKey", "publicKey", "shortId", "psk",       "preSharedKey",
                                             "secretKey", "seed",  "auth",      "token",        "shortIds",
                                             "ids",       "passwords"};
  return keys.count(key) != 0;
}

// Builds the expected output. A credential key's string becomes kRedacted, and its array becomes a
// one-element array, whatever its length: {"ids":["a","b"]} gives {"ids":[kRedacted]}. Other
// values, including a credential key's object, are walked recursively.
json Redacted(json j) {
  if (j.is_object()) {
    for (auto& [key, value] : j.items()) {
      if (IsCredentialKey(key) && value.is_string())
        value = kRedacted;
      else if (IsCredentialKey(key) && value.is_array())
        value = json::array({kRedacted});
      else
        value = Redacted(value);
    }
  } else if (j.is_array()) {
    for (auto& value : j) value = Redacted(value);
  }
  return j;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = Input(data, size);
  const std::string out = RedactCredentials(in);
  if (!IsValidJson(in)) return 0;
  Check(IsValidJson(out), "redaction keeps valid JSON valid", out);
  // With a repeated key the parsed tree keeps only the last value, while the text holds both, so
  // the tree comparison cannot judge the earlier one.
  if (HasDuplicateKeys(in)) return 0;
  Check(json::parse(out) == Redacted(json::parse(in)), "redaction takes every credential value whole", out);
  return 0;
}
