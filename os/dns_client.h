#pragma once

namespace tavrel::os {

// LoadLibraryW("dnsapi.dll"), DnsFlushResolverCache looked up by name and called, FreeLibrary.
// False when the module or the export is missing.
bool FlushResolverCache();

}  // namespace tavrel::os
