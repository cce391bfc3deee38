/*
 * Loads wintun.dll at run time and calls three of its exports through function pointers kept in
 * Impl. The order is Load, then BindExports, then the adapter calls. OpenAdapter and CreateAdapter
 * fail with ERROR_INVALID_FUNCTION, and CloseAdapter does nothing, until binding succeeds. Unload
 * frees the module and resets every pointer, so the object reports itself unloaded and can be
 * loaded again.
 */
#include "os/wintun.h"

#include <windows.h>

namespace tavrel::os {

namespace {
using CreateFn = void*(WINAPI*)(LPCWSTR, LPCWSTR, const GUID*);
using OpenFn = void*(WINAPI*)(LPCWSTR);
using CloseFn = void(WINAPI*)(void*);

// GetProcAddress hands back a generic function pointer; going through void(*)() keeps the cast honest.
template <typename Fn>
Fn Bind(HMODULE module, const char* name) {
  // Null when the module has no export of that name.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}
}  // namespace

struct WintunLibrary::Impl {
  HMODULE module = nullptr;
  CreateFn create = nullptr;
  OpenFn open = nullptr;
  CloseFn close = nullptr;
};

WintunLibrary::WintunLibrary() : impl_(std::make_unique<Impl>()) {}
WintunLibrary::~WintunLibrary() {
  Unload();
}

uint32_t WintunLibrary::Load(const std::filesystem::path& dll) {
  // Only this file, by its full path; its own dependencies from its folder and System32, never from
  // the search path or the current directory.
  std::error_code ec;
  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR needs a fully qualified path, so a relative one is resolved
  // against the current directory first.
  const std::filesystem::path full = std::filesystem::absolute(dll, ec);
  if (ec) return ERROR_BAD_PATHNAME;
  impl_->module = ::LoadLibraryExW(full.c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  return impl_->module ? 0 : ::GetLastError();
}

bool WintunLibrary::Loaded() const {
  return impl_->module != nullptr;
}

bool WintunLibrary::BindExports() {
  if (!impl_->module) return false;
  impl_->create = Bind<CreateFn>(impl_->module, "WintunCreateAdapter");
  impl_->open = Bind<OpenFn>(impl_->module, "WintunOpenAdapter");
  impl_->close = Bind<CloseFn>(impl_->module, "WintunCloseAdapter");
  // All or none: a partial bind is cleared, so no adapter call reaches a missing export.
  if (impl_->create && impl_->open && impl_->close) return true;
  impl_->create = nullptr;
  impl_->open = nullptr;
  impl_->close = nullptr;
  return false;
}

void WintunLibrary::Unload() {
  // Resetting to Impl{} also clears the bound pointers, which would dangle once the module is
  // freed.
  if (impl_->module) ::FreeLibrary(impl_->module);
  *impl_ = Impl{};
}

WintunLibrary::AdapterHandle WintunLibrary::OpenAdapter(const std::wstring& name, uint32_t* error) {
  // The comma expression sets *error and then returns null.
  if (!impl_->open) return *error = ERROR_INVALID_FUNCTION, nullptr;
  void* a = impl_->open(name.c_str());
  *error = a ? 0 : ::GetLastError();
  return a;
}

WintunLibrary::AdapterHandle WintunLibrary::CreateAdapter(const std::wstring& name,
                                                          const std::wstring& tunnel_type, const Guid& guid,
                                                          uint32_t* error) {
  if (!impl_->create) return *error = ERROR_INVALID_FUNCTION, nullptr;
  // Data4 starts zeroed, then the loop copies the eight bytes of guid.data4.
  GUID g{guid.data1, guid.data2, guid.data3, {}};
  for (int i = 0; i < 8; ++i) g.Data4[i] = guid.data4[i];
  void* a = impl_->create(name.c_str(), tunnel_type.c_str(), &g);
  *error = a ? 0 : ::GetLastError();
  return a;
}

void WintunLibrary::CloseAdapter(AdapterHandle adapter) {
  // A null adapter or an unbound close is ignored.
  if (adapter && impl_->close) impl_->close(adapter);
}

}  // namespace tavrel::os
