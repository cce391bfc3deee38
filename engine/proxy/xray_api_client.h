#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/proxy/api_config_injection.h"

namespace tavrel {

class ProxyModeSession;

// Runs the core's API commands for one proxy session, with the session's xray.exe. A client
// without a session runs nothing.
class XrayApiClient {
 public:
  // output: what the command printed; true once it ran, also when it was ended at the 3 s limit.
  bool RunXrayApiCommand(const std::string& arguments, std::string* output);
  // Every counter of the API at host_:port_, by name.
  bool QueryStats(std::map<std::string, int64_t>* counters);

 private:
  friend class ProxyModeSession;
  friend class ProxyModeSessionTestPeer;

  std::string host_;
  int32_t port_ = kProxyApiPort;
  ProxyModeSession* owner_ = nullptr;
};

}  // namespace tavrel
