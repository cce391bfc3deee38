#pragma once

#include <string>

#include "ipc/command.h"

namespace tavrel::ipc {

// "OK running=R tunnel=T up=U down=D".
std::string FormatStatusText(const StatusPayload& status);

// The client's reading of a status response. A text that does not begin with "OK", or an up or
// down value that does not begin with a number, fails with the whole response in error.
bool ParseStatusResponse(const std::string& response, StatusPayload* payload, std::string* error);

// The start request's payload: "1" (proxy only) or "0", a line feed, the configuration.
std::string BuildStartPayload(const std::string& config, bool proxy_only);
struct StartRequest {
  bool proxy_only = false;
  std::string config;
};
// Any mode byte other than "1" is VPN mode; the separator is not looked at.
StartRequest ParseStartPayload(const std::string& payload);

}  // namespace tavrel::ipc
