#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::os {

// CoInitializeEx(COINIT_MULTITHREADED) for the calling thread; undone when it succeeded.
class ComScope {
 public:
  ComScope();
  ~ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool uninitialize_ = false;
};

// One INetwork of the Network List Manager.
class NlmNetwork {
 public:
  struct Impl;
  NlmNetwork();
  ~NlmNetwork();
  NlmNetwork(NlmNetwork&&) noexcept;
  NlmNetwork& operator=(NlmNetwork&&) noexcept;
  explicit NlmNetwork(std::unique_ptr<Impl> impl);

  bool GetName(std::wstring* name) const;
  bool SetName(const std::wstring& name);

 private:
  std::unique_ptr<Impl> impl_;
};

// INetworkListManager::GetNetworks(NLM_ENUM_NETWORK_ALL); false when the manager cannot be made.
bool EnumerateNetworks(std::vector<NlmNetwork>* out);

}  // namespace tavrel::os
