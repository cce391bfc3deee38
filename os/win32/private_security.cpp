/*
 * Reads the user SID from the current process token and builds security descriptors from SDDL text
 * for objects only named accounts should reach. A PrivateDescriptor looks up that SID first; if
 * the lookup fails, no descriptor is built and Valid() is false. The default constructor makes its
 * SDDL from the user's SID, while the other takes SDDL as given.
 */
#include "os/win32/private_security.h"

#include <sddl.h>

#include "os/handle.h"

namespace tavrel::os::win32 {

bool CurrentUserSid(std::vector<BYTE>* sid) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const Handle token(reinterpret_cast<intptr_t>(raw));
  // The first GetTokenInformation call only reports the size it needs and fails by design, so its
  // result is ignored.
  DWORD size = 0;
  ::GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(raw, TokenUser, buffer.data(), size, &size)) return false;
  const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(user);
  // The SID is copied out because it points into buffer, which is freed on return.
  sid->assign(bytes, bytes + ::GetLengthSid(user));
  return true;
}

bool RunningAsSystem() {
  std::vector<BYTE> sid;
  return CurrentUserSid(&sid) && ::IsWellKnownSid(sid.data(), WinLocalSystemSid);
}

PrivateDescriptor::PrivateDescriptor() {
  if (!CurrentUserSid(&user_sid_)) return;
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(user_sid_.data(), &text)) return;
  const std::wstring user(text);
  ::LocalFree(text);
  // OICI passes each grant on to child files and folders, and P blocks entries inherited from the
  // parent.
  Build(L"O:" + user + L"D:P(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;SY)");
}

PrivateDescriptor::PrivateDescriptor(const std::wstring& sddl) {
  if (CurrentUserSid(&user_sid_)) Build(sddl);
}

void PrivateDescriptor::Build(const std::wstring& sddl) {
  // If the conversion fails, descriptor_ stays null, so Attributes() and Dacl() return null.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                              nullptr))
    descriptor_ = nullptr;
  attributes_.nLength = sizeof(attributes_);
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

PrivateDescriptor::~PrivateDescriptor() {
  if (descriptor_) ::LocalFree(descriptor_);
}

PACL PrivateDescriptor::Dacl() const {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!descriptor_ || !::GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted) || !present)
    return nullptr;
  return dacl;
}

}  // namespace tavrel::os::win32
