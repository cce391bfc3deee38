// The per-user system proxy of the default connection: pointed at the core, and back to direct.
#include "engine/proxy/system_proxy_setting.h"
#include "engine/proxy/proxy_mode_session.h"
#include "engine/recovery/recovery_journal.h"
#include "os/system_proxy.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace {

// Local names, loopback and the private ranges 10.*, 172.16 to 172.31 and 192.168.* go direct, not
// through the SOCKS inbound.
constexpr char kBypassList[] =
    "localhost;127.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;172.24.*;"
    "172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;192.168.*";

// The refresh is announced only if the first announcement succeeds; callers ignore the result
// because the setting has already been written.
bool Announce() {
  return os::AnnounceInternetOption(os::kInternetOptionSettingsChanged) &&
         os::AnnounceInternetOption(os::kInternetOptionRefresh);
}

}  // namespace

bool SetSystemProxyDirect() {
  os::ConnectionProxyOptions options;
  options.flags = os::kProxyTypeDirect;
  if (!os::SetConnectionProxyOptions(options)) return false;
  Announce();
  // Marked undone only after the setting is written, so a failed restore keeps its journal record.
  JournalUndone(RecordKind::kSystemProxy);
  return true;
}

bool ProxyModeSession::SetSystemProxy(const std::string& host, uint16_t port) {
  try {
    // Journaled before the setting is written, so a crash between the two steps still leaves a
    // record to undo.
    JournalChange(PlainRecord(RecordKind::kSystemProxy));
    proxy_server_text_ = os::Utf8ToWide("socks=" + host + ":" + std::to_string(port));
    proxy_bypass_text_ = os::Utf8ToWide(kBypassList);
    os::ConnectionProxyOptions options;
    // Proxy together with direct: hosts on the bypass list skip the proxy.
    options.flags = os::kProxyTypeDirect | os::kProxyTypeProxy;
    options.server = proxy_server_text_;
    options.bypass = proxy_bypass_text_;
    if (!os::SetConnectionProxyOptions(options)) return false;
    Announce();
    return true;
  } catch (...) {
    return false;
  }
}

// Exceptions become false, the same as a setting that could not be written.
bool ProxyModeSession::RestoreSystemProxy() {
  try {
    return SetSystemProxyDirect();
  } catch (...) {
    return false;
  }
}

}  // namespace tavrel
