#pragma once

#include <string>

#include "os/linux/simhost/fetch.h"

namespace tavrel::simhost {

// An application that follows the per-user proxy setting: when the setting sends target's host
// through the proxy, the fetch goes through its "socks=" server with SOCKS4 (the name resolved here,
// as Windows does) and proxy_text is set to the server text; otherwise it is a direct Fetch.
FetchResult FetchFollowingSystemProxy(const std::string& target, std::string* proxy_text);

}  // namespace tavrel::simhost
