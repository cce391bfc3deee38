/*
 * Status and start requests as text. FormatStatusText writes the status line that
 * ParseStatusResponse reads on the client side, and BuildStartPayload joins a mode byte and the
 * configuration that ParseStartPayload splits again.
 */
#include "ipc/status_text.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace tavrel::ipc {

std::string FormatStatusText(const StatusPayload& status) {
  return "OK running=" + std::string(status.running ? "1" : "0") + " tunnel=" + (status.tunnel ? "1" : "0") +
         " up=" + std::to_string(status.up) + " down=" + std::to_string(status.down);
}

namespace {

// Leading blanks and a sign accepted, digits up to the first other character; false when no digit.
bool ParseLeadingInt64(const std::string& text, int64_t* value) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  size_t digits = i;
  if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
  // A digit must follow the optional sign directly, so "-", "+x" or an empty value fail here
  // rather than reaching strtoll.
  if (digits >= text.size() || !std::isdigit(static_cast<unsigned char>(text[digits]))) return false;
  errno = 0;
  // strtoll starts after the blanks, so the sign is included, and it stops at the first non-digit:
  // "42abc" gives 42. A value beyond the 64-bit range sets ERANGE.
  const long long v = std::strtoll(text.c_str() + i, nullptr, 10);
  if (errno == ERANGE) return false;
  *value = v;
  return true;
}

}  // namespace

bool ParseStatusResponse(const std::string& response, StatusPayload* payload, std::string* error) {
  auto fail = [&] {
    if (error) *error = response;
    return false;
  };
  // compare also handles responses shorter than two characters: "O" or "" compare unequal and
  // fail.
  if (response.compare(0, 2, "OK") != 0) return fail();
  StatusPayload parsed;
  std::istringstream tokens(response.substr(2));
  for (std::string token; tokens >> token;) {
    const size_t eq = token.find('=');
    // Tokens without '=' and unknown keys are skipped. A repeated key takes its last value, and
    // running and tunnel are true only for exactly "1".
    if (eq == std::string::npos) continue;
    const std::string key = token.substr(0, eq), value = token.substr(eq + 1);
    if (key == "running") {
      parsed.running = value == "1";
    } else if (key == "tunnel") {
      parsed.tunnel = value == "1";
    } else if (key == "up" || key == "down") {
      if (!ParseLeadingInt64(value, key == "up" ? &parsed.up : &parsed.down)) return fail();
    }
  }
  if (payload) *payload = parsed;
  return true;
}

std::string BuildStartPayload(const std::string& config, bool proxy_only) {
  return std::string(proxy_only ? "1" : "0") + "\n" + config;
}

StartRequest ParseStartPayload(const std::string& payload) {
  StartRequest r;
  r.proxy_only = !payload.empty() && payload[0] == '1';
  // Skips the mode byte and one separator byte, whatever that byte is; "1\n" or a shorter payload
  // gives an empty configuration.
  if (payload.size() > 2) r.config = payload.substr(2);
  return r;
}

}  // namespace tavrel::ipc
