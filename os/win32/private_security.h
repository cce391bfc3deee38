#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tavrel::os::win32 {

// The SID of the account this process runs as (the token's user).
bool CurrentUserSid(std::vector<BYTE>* sid);

// A security descriptor owned by the current user whose protected DACL grants full access to that
// user and SYSTEM only; files and folders below inherit it.
class PrivateDescriptor {
 public:
  PrivateDescriptor();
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
};

}  // namespace tavrel::os::win32
