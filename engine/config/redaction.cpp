#include "engine/config/redaction.h"

#include "engine/text/regex.h"

namespace tavrel {

std::string RedactCredentials(const std::string& config) {
  static const Regex scalar(
      R"re("(id|uuid|user|pass|password|privateKey|publicKey|shortId|psk|preSharedKey|secretKey|seed|auth|token)"(\s*:\s*)"[^"]*")re");
  static const Regex list(R"re("(shortIds|ids|passwords)"(\s*:\s*)\[[^\]]*\])re");
  std::string error;
  std::string out = scalar.ReplaceAll(config, std::string("\"$1\"$2\"") + kRedacted + "\"", &error);
  out = list.ReplaceAll(out, std::string("\"$1\"$2[\"") + kRedacted + "\"]", &error);
  // A text too complex to redact is not shown at all.
  return error.empty() ? out : std::string(kRedacted);
}

}  // namespace tavrel
