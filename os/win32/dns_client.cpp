#include "os/dns_client.h"

#include <windows.h>

namespace tavrel::os {

bool FlushResolverCache() {
  HMODULE module = ::LoadLibraryW(L"dnsapi.dll");
  if (!module) return false;
  using FlushFn = BOOL(WINAPI*)();
  // GetProcAddress hands back a generic function pointer; going through void(*)() keeps the cast honest.
  const auto flush = reinterpret_cast<FlushFn>(
      reinterpret_cast<void (*)()>(::GetProcAddress(module, "DnsFlushResolverCache")));
  if (flush) flush();
  ::FreeLibrary(module);
  return flush != nullptr;
}

}  // namespace tavrel::os
