/*
 * Writes proxy settings for the default connection through WinINet's per-connection options. The
 * flags are always sent; server and bypass are sent only when present. AnnounceInternetOption
 * sends an option code with no buffer.
 */
#include "os/system_proxy.h"

#include <windows.h>
#include <wininet.h>

#include <vector>

namespace tavrel::os {

bool SetConnectionProxyOptions(const ConnectionProxyOptions& options) {
  // The texts are copied: the list holds writable pointers.
  std::wstring server = options.server.value_or(L""), bypass = options.bypass.value_or(L"");
  // One entry for the flags, plus one each for server and bypass, so dwOptionCount ranges from 1
  // to 3.
  std::vector<INTERNET_PER_CONN_OPTIONW> list;
  INTERNET_PER_CONN_OPTIONW flags{};
  flags.dwOption = INTERNET_PER_CONN_FLAGS;
  flags.Value.dwValue = options.flags;
  list.push_back(flags);
  if (options.server) {
    INTERNET_PER_CONN_OPTIONW o{};
    o.dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    // The pointer is into the local copy, which lives until InternetSetOptionW returns.
    o.Value.pszValue = server.data();
    list.push_back(o);
  }
  if (options.bypass) {
    INTERNET_PER_CONN_OPTIONW o{};
    o.dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    o.Value.pszValue = bypass.data();
    list.push_back(o);
  }
  INTERNET_PER_CONN_OPTION_LISTW all{};
  all.dwSize = sizeof(all);
  all.pszConnection = nullptr;  // the default (LAN) connection
  all.dwOptionCount = static_cast<DWORD>(list.size());
  all.pOptions = list.data();
  return ::InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &all, sizeof(all)) != FALSE;
}

bool AnnounceInternetOption(uint32_t option) {
  return ::InternetSetOptionW(nullptr, option, nullptr, 0) != FALSE;
}

}  // namespace tavrel::os
