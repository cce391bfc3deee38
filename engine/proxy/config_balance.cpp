/*
 * Scans the text once, counting braces and brackets outside strings, with a backslash skipping the
 * next character. Braces and brackets are counted separately, so "{\"a\": \"}\"}" passes because
 * its inner brace sits inside a string, while "]{" fails at the first character.
 */
#include "engine/proxy/config_balance.h"

namespace tavrel {

bool IsConfigTextBalanced(const std::string& text) {
  int braces = 0, brackets = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The skip applies outside strings too, so an escaped quote never toggles in_string.
    if (c == '\\') {
      ++i;  // the escaped character, whatever it is
    } else if (c == '"') {
      in_string = !in_string;
    } else if (!in_string) {
      if (c == '{') ++braces;
      if (c == '[') ++brackets;
      // A closer with no open partner ends the check at once, even if a later opener would balance
      // the count.
      if (c == '}' && --braces < 0) return false;
      if (c == ']' && --brackets < 0) return false;
    }
  }
  return braces == 0 && brackets == 0 && !in_string;
}

}  // namespace tavrel
