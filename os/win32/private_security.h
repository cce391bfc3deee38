#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tavrel::os::win32 {

// The SID of the account this process runs as (the token's user).
bool CurrentUserSid(std::vector<BYTE>* sid);
// Whether that account is LocalSystem, as the service's is.
bool RunningAsSystem();

// A security descriptor owned by the current user whose protected DACL grants full access to that
// user and SYSTEM only; files and folders below inherit it.
class PrivateDescriptor {
 public:
  PrivateDescriptor();
  // Any other descriptor, from its SDDL text (the user's SID is still looked up).
  explicit PrivateDescriptor(const std::wstring& sddl);
  ~PrivateDescriptor();
  PrivateDescriptor(const PrivateDescriptor&) = delete;
  PrivateDescriptor& operator=(const PrivateDescriptor&) = delete;

  bool Valid() const { return descriptor_ != nullptr; }
  SECURITY_ATTRIBUTES* Attributes() { return Valid() ? &attributes_ : nullptr; }
  PACL Dacl() const;
  const std::vector<BYTE>& UserSid() const { return user_sid_; }

 private:
  std::vector<BYTE> user_sid_;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};

  void Build(const std::wstring& sddl);
};

// The log folder: SYSTEM and Administrators in full; other users may list it, read the logs, add a
// log and append to one, but neither delete, rename nor make folders or links in it.
inline constexpr wchar_t kLogFolderSddl[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;BU)(A;OIIO;0x12008d;;;BU)";

// The recovery journal's folder: SYSTEM and Administrators alone, in full.
inline constexpr wchar_t kAdminOnlyFolderSddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

}  // namespace tavrel::os::win32
